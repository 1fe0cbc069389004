// Saving and loading configurations, and the questions that guard renamed
// labels that were not saved.
#include "MainWindowFixture.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/FileError.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTest>

using namespace testsupport;

namespace {

// Load asks this only when a rename is unsaved. Yes goes on to the file dialog, and No stops
// before that dialog opens.
const QString kLoadQuestion = QStringLiteral(
    "You have unsaved changes to the names of your signals. Do you wish to load a config file and lose your changes?");
// Here No does not mean stay: it leads to a save, and the window closes only if that save
// succeeds. Cancel is the answer that simply stays.
const QString kExitQuestion = QStringLiteral(
    "You have unsaved changes to the names of your signals. Do you wish to exit and lose your changes?");

// The exact bytes a save writes for one switch whose labels were never renamed. Each arg call
// replaces every occurrence of its marker, so n fills the section header and the three numbered
// texts. The key order matters, because the result is compared byte for byte.
QByteArray freshSection(int n, int selPosition = 0)
{
    return QStringLiteral("[Relay %1]\r\nInputBankLabel=INPUT BANK %1\r\nRelayLabel=RELAY %1\r\nOutputLabel=LABEL\r\n"
                          "OutputNameLabel=OUTPUT %1\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
                          "RightLabel=LABEL\r\nSelPosition=%2\r\n\r\n")
        .arg(n)
        .arg(selPosition)
        .toLatin1();
}

// Renames a label the way a user does: the click on its frame opens the shared edit box, the text
// goes in, and the submit accepts it. Only the submit makes the rename count as an unsaved change.
// The cast relies on the label being a direct child of its TRelayFrame.
void rename(MainWindowFixture& f, RotatableLabel* label, const QString& text)
{
    static_cast<TRelayFrame*>(label->parentItem())->RenameableLabelClick(label);
    f.form->Edit1->lineEdit()->setText(text);
    f.form->EditSubmit(false);
}

// The answer must be queued before the click, because the handler asks for the file name while it
// runs.
void save(MainWindowFixture& f, const QString& chosen)
{
    f.dialogs->fileAnswers.push_back(chosen);
    f.form->SaveConfigButtonClick(f.form->SaveConfigButton);
}

// Queues the file name only. If a rename is unsaved, the caller must first queue an answer to the
// load question as well.
void load(MainWindowFixture& f, const QString& chosen)
{
    f.dialogs->fileAnswers.push_back(chosen);
    f.form->LoadConfigButtonClick(f.form->LoadConfigButton);
}

// Starts from true, so a false result can only come from the handler.
bool closeQuery(MainWindowFixture& f)
{
    bool canClose = true;
    f.form->FormCloseQuery(f.form, canClose);
    return canClose;
}

}  // namespace

// Each test builds its own fixture, and so gets a fresh folder, card and window. It queues the
// dialog answers first, then calls the form's handlers directly, and checks the files, labels,
// positions and log they leave. Switches are counted from 0 in code and from 1 in files: relay(1)
// is [Relay 2]. The position values used here are 0 for ilNone, 1 for ilRight, 2 for ilBottom, 3
// for ilLeft and 4 for ilTop.
class ConfigFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Comparing the whole file also proves that a fresh save adds nothing besides the five
    // sections, not even an [Options] section. The single filter entry shows that one file dialog
    // was opened.
    void freshSaveWritesEveryLabelAndPosition()
    {
        MainWindowFixture f;
        save(f, f.path(QStringLiteral("bench")));
        QByteArray expected;
        for (int n = 1; n <= 5; ++n)
            expected += freshSection(n);
        QCOMPARE(readFileBytes(f.path(QStringLiteral("bench.RFSwitchConfig"))), expected);
        QCOMPARE(f.dialogs->fileFilters, QStringList{QStringLiteral("Vornalis Configuration File|*.RFSwitchConfig")});
    }

    void saveForcesTheExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("none") << "a" << "a.RFSwitchConfig";
        QTest::newRow("another") << "a.txt" << "a.RFSwitchConfig";
        QTest::newRow("already right") << "a.RFSwitchConfig" << "a.RFSwitchConfig";
        // Only the last suffix is replaced, so the inner dot of rack.2 stays part of the name.
        QTest::newRow("dots in the name") << "rack.2.ini" << "rack.2.RFSwitchConfig";
    }
    void saveForcesTheExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        MainWindowFixture f;
        save(f, f.path(chosen));
        QVERIFY(QFile::exists(f.path(written)));
        QCOMPARE(f.form->CurrentConfigFilePath(), f.path(written));
        // The name as typed must not appear as a second file. The row where both names are equal
        // has nothing to check here.
        if (chosen != written)
            QVERIFY(!QFile::exists(f.path(chosen)));
        // The hint shows the path without its extension. section(0, -2) drops the part after the
        // last dot, so rack.2.RFSwitchConfig is expected as rack.2.
        QVERIFY(f.form->SaveConfigButton->toolTip().endsWith(
            QStringLiteral("Current file: ") + written.section(QLatin1Char('.'), 0, -2) + QStringLiteral(" (.RFSwitchConfig)")));
    }

    // A save into an existing file changes only its own keys. Foreign sections and keys keep their
    // text and place, a known key is updated where it stands, and missing keys go to the end of
    // their section.
    void saveMergesIntoAnExistingFile()
    {
        MainWindowFixture f;
        const QString file = f.path(QStringLiteral("merge.RFSwitchConfig"));
        QVERIFY(writeFileBytes(file, "[Options]\r\nbAnimated=1\r\n\r\n[Relay 2]\r\nCustom=kept\r\nRightLabel=old\r\n\r\n"
                                     "[Calibration]\r\nOffset=3\r\n"));
        // Index 1 is [Relay 2], the section the file already has, and ilTop is stored as
        // SelPosition=4.
        f.clickPin(1, ilTop);
        rename(f, f.relay(1)->RightLabel, QStringLiteral("Spectrum analyser"));
        save(f, file);
        const QByteArray bytes = readFileBytes(file);
        // RightLabel keeps its old line, after Custom. InputBankLabel, the first key the section
        // lacked, follows it.
        QVERIFY(bytes.startsWith("[Options]\r\nbAnimated=1\r\n\r\n[Relay 2]\r\nCustom=kept\r\nRightLabel=Spectrum analyser\r\n"
                                 "InputBankLabel=INPUT BANK 2\r\n"));
        // [Relay 1] was not in the file, so it is added after the last section, with a blank line
        // between them.
        QVERIFY(bytes.contains("[Calibration]\r\nOffset=3\r\n\r\n[Relay 1]\r\n"));
        // In a fresh section RightLabel stands between these two keys. Here it was updated further
        // up, so SelPosition directly follows TopLabel.
        QVERIFY(bytes.contains("TopLabel=LABEL\r\nSelPosition=4\r\n\r\n[Calibration]"));
        QVERIFY(!f.form->labelsChanged());
    }

    // One load with hand-typed input: section and key names in another case, an empty value,
    // missing keys and missing sections. Missing labels fall back to a default text, while a
    // missing position leaves the switch undriven.
    void loadSetsLabelsOptionAndPositions()
    {
        MainWindowFixture f;
        const QString file = f.path(QStringLiteral("station.RFSwitchConfig"));
        QVERIFY(writeFileBytes(file, "; typed by hand\r\n[Options]\r\nbAnimated=1\r\n[relay 1]\r\nrightlabel=Antenna\r\n"
                                     "TopLabel=\r\nSelPosition=2\r\n[Relay 3]\r\nSelPosition=4\r\n[Relay 5]\r\n"
                                     "SelPosition=1\r\n"));
        // The unsaved rename is what makes the load ask. It also shows later that a label absent
        // from the file does not keep its old text.
        rename(f, f.relay(4)->LeftLabel, QStringLiteral("unsaved"));
        f.dialogs->questionAnswers.push_back(mrYes);
        load(f, file);
        QCOMPARE(f.dialogs->questions.size(), 1);
        QCOMPARE(f.dialogs->questions[0].text, kLoadQuestion);
        QCOMPARE(f.dialogs->questions[0].buttons, (QList<TModalResult>{mrYes, mrNo}));
        QCOMPARE(f.dialogs->questions[0].defaultButton, mrNo);
        QCOMPARE(f.dialogs->questions[0].type, TMsgDlgType::Confirmation);

        QVERIFY(f.form->bAnimated->isChecked());
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("Antenna"));
        QCOMPARE(f.relay(0)->TopLabel->text(), QString());  // an empty text loads as empty
        // A label the file lacks gets its component name, which counts switches from 0, and not
        // the LABEL text of a fresh window.
        QCOMPARE(f.relay(0)->BottomLabel->text(), QStringLiteral("RelayFrame0BottomLabel"));
        QCOMPARE(f.relay(4)->LeftLabel->text(), QStringLiteral("RelayFrame4LeftLabel"));
        QCOMPARE(f.relay(1)->InputBankLabel->text(), QStringLiteral("RelayFrame1InputBankLabel"));
        QVERIFY(!f.form->labelsChanged());

        QCOMPARE(f.relay(0)->SelPosition, ilBottom);
        QCOMPARE(f.relay(1)->SelPosition, ilNone);
        QCOMPARE(f.relay(2)->SelPosition, ilTop);
        QCOMPARE(f.relay(4)->SelPosition, ilRight);
        // The bit is 4 * index + position - 1. Switch 0 at 2 gives bit 1, switch 2 at 4 gives 11,
        // and switch 4 at 1 gives 16. The two switches without a stored position add no line.
        QCOMPARE(f.logLines(), (QStringList{QStringLiteral("WriteOutputBit(4294967293, 1, -1);"),
                                           QStringLiteral("WriteOutputBit(4294967293, 11, -1);"),
                                           QStringLiteral("WriteOutputBit(4294967293, 16, -1);")}));
        // Load never writes the file: the hand-typed comment survives.
        QVERIFY(readFileBytes(file).startsWith("; typed by hand\r\n"));
    }

    // What the screen shows right after a load is what a full repaint draws:
    // a text longer than its label's box is not left half old, half new.
    void aLoadRepaintsAtOnce()
    {
        MainWindowFixture f;
        f.form->ReadbackTimer->stop();  // no tick may do the repaint for the load
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        const QString file = f.path(QStringLiteral("long.RFSwitchConfig"));
        QVERIFY(writeFileBytes(file, "[Relay 1]\r\nRelayLabel=A much longer name than the box\r\n"));
        load(f, file);
        QTest::qWait(50);
        // The screen is read before grab() renders the window anew, so the second picture cannot
        // influence the first.
        const QImage shown = f.form->screen()->grabWindow(f.form->winId()).toImage();
        const QImage full = f.form->grab().toImage();
        const QRect panel = f.form->RelayPanel->geometry();
        // Only the panel is compared. Both pictures are brought to one pixel format first, so that
        // a format difference does not count as a drawing difference.
        QCOMPARE(shown.copy(panel).convertToFormat(QImage::Format_RGB32),
                 full.copy(panel).convertToFormat(QImage::Format_RGB32));
    }

    // The positions in the file equal the current ones, yet each switch is driven again: a load
    // does not skip a switch because it already stands right. Left is 3, so switch i uses bit 4 *
    // i + 2.
    void loadDrivesEverySwitchAgain()
    {
        MainWindowFixture f;
        for (int i = 0; i < 5; ++i)
            f.clickPin(i, ilLeft);
        save(f, f.path(QStringLiteral("same")));
        // The clicks logged lines of their own, and these are left out by counting from here.
        const int before = int(f.logLines().size());
        load(f, f.path(QStringLiteral("same.RFSwitchConfig")));
        const QStringList lines = f.logLines().mid(before);
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lines[i], QStringLiteral("WriteOutputBit(4294967293, %1, -1);").arg(4 * i + 2));
    }

    // Values from 0 to 4 are taken, and anything else leaves the switch where it was. Zero is a
    // real value that deselects the switch, not a missing one.
    void positionsOutsideTheSwitchCountAsMissing_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << QByteArray("0") << int(ilNone);
        QTest::newRow("4") << QByteArray("4") << int(ilTop);
        QTest::newRow("hex 3") << QByteArray("$3") << int(ilLeft);
        QTest::newRow("5, the output") << QByteArray("5") << int(ilBottom);
        QTest::newRow("6, the end marker") << QByteArray("6") << int(ilBottom);
        QTest::newRow("negative") << QByteArray("-1") << int(ilBottom);
        // 257 is 256 + 1, so cutting it to one byte before the range check would select ilRight.
        QTest::newRow("low byte would be 1") << QByteArray("257") << int(ilBottom);
        QTest::newRow("not a number") << QByteArray("left") << int(ilBottom);
    }
    void positionsOutsideTheSwitchCountAsMissing()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        MainWindowFixture f;
        // Starting at ilBottom tells a refused value from an accepted one, as no accepted row
        // expects that position. For switch 1, a value of 5 taken as a position would give bit 4,
        // which belongs to switch 2.
        f.clickPin(0, ilBottom);
        const QString file = f.path(QStringLiteral("odd.RFSwitchConfig"));
        QVERIFY(writeFileBytes(file, "[Relay 1]\r\nSelPosition=" + value + "\r\n"));
        load(f, file);
        QCOMPARE(int(f.relay(0)->SelPosition), expected);
        // Switch 2's first input (bit 4) is never touched by switch 1's value.
        QCOMPARE(HalvexSim_BitLevel(4), 0);
    }

    // When the chosen file has another extension, the labels are read from the file of the same
    // name with .RFSwitchConfig. The option and the positions still come from the chosen file:
    // position 3 (ilLeft) wins over the sibling's 1. The current file stays the chosen one.
    void labelsComeFromTheRFSwitchConfigSibling()
    {
        MainWindowFixture f;
        QVERIFY(writeFileBytes(f.path(QStringLiteral("rack.txt")),
                               "[Options]\r\nbAnimated=1\r\n[Relay 1]\r\nRightLabel=from txt\r\nSelPosition=3\r\n"));
        QVERIFY(writeFileBytes(f.path(QStringLiteral("rack.RFSwitchConfig")),
                               "[Relay 1]\r\nRightLabel=from sibling\r\nSelPosition=1\r\n"));
        load(f, f.path(QStringLiteral("rack.txt")));
        QCOMPARE(f.form->CurrentConfigFilePath(), f.path(QStringLiteral("rack.txt")));
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("from sibling"));
        QCOMPARE(f.relay(0)->SelPosition, ilLeft);
        QVERIFY(f.form->bAnimated->isChecked());
    }

    void loadingAMissingOrReadOnlyFile()
    {
        MainWindowFixture f;
        // The option and the switch are moved off their starting state, so that a load that reset
        // them before failing would show.
        f.form->bAnimated->setChecked(true);
        f.clickPin(3, ilTop);
        const QString before = f.form->CurrentConfigFilePath();
        // A missing file is no configuration: refused where it is first
        // opened, and nothing changed, the current file (Save's and Load's
        // hint) included.
        QVERIFY_THROWS_EXCEPTION(EFileError, load(f, f.path(QStringLiteral("absent.RFSwitchConfig"))));
        // The first call checked the exception type; this one checks the text, which names the
        // file without its folder. Each call to load queues its own answer.
        try {
            load(f, f.path(QStringLiteral("absent.RFSwitchConfig")));
        } catch (const EFileError& e) {
            QCOMPARE(e.Message(), QStringLiteral("absent.RFSwitchConfig is not a Vornalis configuration"));
        }
        QCOMPARE(f.form->CurrentConfigFilePath(), before);
        QVERIFY(f.form->bAnimated->isChecked());
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("LABEL"));
        QCOMPARE(f.relay(3)->SelPosition, ilTop);
        QVERIFY(!QFile::exists(f.path(QStringLiteral("absent.RFSwitchConfig"))));

        const QString readOnly = f.path(QStringLiteral("locked.RFSwitchConfig"));
        QVERIFY(writeFileBytes(readOnly, "[Relay 2]\r\nRightLabel=Locked\r\nSelPosition=2\r\n"));
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        load(f, readOnly);  // no error: nothing is written
        QCOMPARE(f.relay(1)->RightLabel->text(), QStringLiteral("Locked"));
        QCOMPARE(f.relay(1)->SelPosition, ilBottom);
    }

    // The load can stop at two points, at the question or at the file dialog. Both must leave the
    // renames and the current file as they were.
    void cancelledOrRefusedLoadChangesNothing()
    {
        MainWindowFixture f;
        QVERIFY(writeFileBytes(f.path(QStringLiteral("x.RFSwitchConfig")), "[Relay 1]\r\nRightLabel=X\r\n"));
        rename(f, f.relay(0)->RightLabel, QStringLiteral("mine"));
        f.dialogs->questionAnswers.push_back(mrNo);
        load(f, f.path(QStringLiteral("x.RFSwitchConfig")));
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("mine"));
        QCOMPARE(f.dialogs->fileFilters.size(), 0);  // no dialog after No

        // After No the queued file name was never used. It is removed here, or the next dialog
        // would receive it instead of being cancelled.
        f.dialogs->fileAnswers.clear();
        f.dialogs->questionAnswers.push_back(mrYes);
        f.form->LoadConfigButtonClick(f.form->LoadConfigButton);  // the open dialog is cancelled
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("mine"));
        // Yes alone does not give up the renames: they still count as unsaved until a file is
        // really loaded.
        QVERIFY(f.form->labelsChanged());
        QCOMPARE(f.form->CurrentConfigFilePath(), QStringLiteral("Default.RFSwitchConfig"));
    }

    void closeWithoutRenamesAsksNothing()
    {
        MainWindowFixture f;
        // An open edit with no accepted rename does not count.
        f.relay(0)->RenameableLabelClick(f.relay(0)->TopLabel);
        QVERIFY(closeQuery(f));
        QVERIFY(f.dialogs->questions.isEmpty());
    }

    // The columns are the answer given, whether a file is then chosen in the save dialog, and the
    // expected outcome. The two No rows differ only in that choice, and a cancelled save keeps the
    // window open.
    void closeQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveChosen");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("yes: lose the renames") << int(mrYes) << false << true << false;
        QTest::newRow("no: save, then close") << int(mrNo) << true << true << true;
        QTest::newRow("no, then cancel the save: stay") << int(mrNo) << false << false << false;
        QTest::newRow("cancel: stay") << int(mrCancel) << false << false << false;
    }
    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, saveChosen);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        MainWindowFixture f;
        rename(f, f.relay(2)->OutputLabel, QStringLiteral("To DUT"));
        f.dialogs->questionAnswers.push_back(TModalResult(answer));
        // Without a queued name the save dialog counts as cancelled.
        if (saveChosen)
            f.dialogs->fileAnswers.push_back(f.path(QStringLiteral("onexit")));
        QCOMPARE(closeQuery(f), closes);
        QCOMPARE(f.dialogs->questions.size(), 1);
        QCOMPARE(f.dialogs->questions[0].text, kExitQuestion);
        QCOMPARE(f.dialogs->questions[0].buttons, (QList<TModalResult>{mrYes, mrNo, mrCancel}));
        QCOMPARE(f.dialogs->questions[0].defaultButton, mrNo);
        QCOMPARE(QFile::exists(f.path(QStringLiteral("onexit.RFSwitchConfig"))), saved);
        // Only a save clears the unsaved mark. After Yes the window may close, but the mark stays
        // set.
        QCOMPARE(f.form->labelsChanged(), !saved);
        QCOMPARE(f.relay(2)->OutputLabel->text(), QStringLiteral("To DUT"));
        if (!closes) {
            // A later close asks again.
            f.dialogs->questionAnswers.push_back(mrCancel);
            QVERIFY(!closeQuery(f));
            QCOMPARE(f.dialogs->questions.size(), 2);
        }
    }

    // The two rows fail in different places: an existing file that may not be written, and a path
    // whose folder is missing and is not created by the save.
    void failedSaveKeepsTheRenames_data()
    {
        QTest::addColumn<bool>("readOnlyFile");
        QTest::newRow("read-only file") << true;
        QTest::newRow("folder that does not exist") << false;
    }
    void failedSaveKeepsTheRenames()
    {
        QFETCH(bool, readOnlyFile);
        MainWindowFixture f;
        QString target = f.path(QStringLiteral("missing-folder/a.RFSwitchConfig"));
        const QByteArray original = "[Relay 1]\r\nRightLabel=old\r\n\r\n";
        if (readOnlyFile) {
            target = f.path(QStringLiteral("ro.RFSwitchConfig"));
            QVERIFY(writeFileBytes(target, original));
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));
        }
        rename(f, f.relay(0)->RightLabel, QStringLiteral("new"));
        f.dialogs->fileAnswers.push_back(target);
        QVERIFY_THROWS_EXCEPTION(EFileCreateError, f.form->SaveConfigButtonClick(f.form->SaveConfigButton));
        // The mark may be cleared only after the file is written. Clearing it earlier would let
        // the next close lose the rename without a question.
        QVERIFY(f.form->labelsChanged());
        // A failed save must leave an existing file byte for byte as it was, and must not leave a
        // new one behind.
        if (readOnlyFile)
            QCOMPARE(readFileBytes(target), original);
        else
            QVERIFY(!QFile::exists(target));

        // Closing still asks; No tries to save again, fails, and the window stays.
        f.dialogs->questionAnswers.push_back(mrNo);
        f.dialogs->fileAnswers.push_back(target);
        // The exception leaves FormCloseQuery early, so the refusal must already be stored in
        // canClose before the save is tried. Starting from true makes a handler that sets it too
        // late fail here.
        bool canClose = true;
        QVERIFY_THROWS_EXCEPTION(EFileCreateError, f.form->FormCloseQuery(f.form, canClose));
        QVERIFY(!canClose);
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("new"));
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included after its
// definition, as the last line does.
VORNALIS_TEST(ConfigFilesTest);
#include "tst_configfiles.moc"
