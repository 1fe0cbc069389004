// Renaming labels in place: the edit box laid over the clicked label, and
// the states that Enter, Escape and clicks on other labels lead to.
#include "MainWindowFixture.h"
#include "TestRegistry.h"

#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QTest>

using namespace testsupport;

namespace {

// One step of a rename script:
//   "click F Name"  click label Name of frame F
//   "type TEXT"     replace the edit box's text
//   "enter", "escape", "other-key"
//   "pin F line"    click an input pin of frame F
void runStep(MainWindowFixture& f, const QString& step)
{
    // The split serves the verb and the single-word arguments. A text may hold spaces, so "type
    // Dummy load" gives three words here and its text is cut from the whole step below.
    const QStringList words = step.split(QLatin1Char(' '));
    const QString& verb = words[0];
    if (verb == QLatin1String("click")) {
        // Frame numbers in a script count from 0, so "click 2 TopLabel" reaches the frame that the
        // data columns call switch 3.
        TRelayFrame* frame = f.relay(words[1].toInt());
        RotatableLabel* label = nullptr;
        for (RotatableLabel* candidate : frame->labels())
            if (candidate->objectName() == words[2])
                label = candidate;
        // A misspelt label name fails here with the step as the message, before the null pointer
        // could be used.
        QVERIFY2(label, qPrintable(step));
        frame->RenameableLabelClick(label);
    } else if (verb == QLatin1String("type")) {
        // Skips the four letters of the verb and one space: "type Load" gives "Load", and "type "
        // with nothing after the space gives an empty text.
        f.form->Edit1->lineEdit()->setText(step.mid(5));
    } else if (verb == QLatin1String("enter") || verb == QLatin1String("escape") ||
               verb == QLatin1String("other-key")) {
        // The verb "other-key" stands for a key that neither accepts nor discards, here 65.
        quint16 key = verb == QLatin1String("enter") ? 13 : verb == QLatin1String("escape") ? 27 : 65;
        QChar keyChar;
        // The key goes in by reference because the handler answers through it.
        f.form->EditKeyDown(f.form->Edit1, key, keyChar, Qt::NoModifier);
        // The handler sets an Enter or Escape it has dealt with to 0 and leaves another key as it
        // was. The row that sends both keys without an open edit passes through here too, so they
        // must come back as 0 even then.
        QCOMPARE(key, verb == QLatin1String("other-key") ? quint16(65) : quint16(0));
    } else if (verb == QLatin1String("pin")) {
        f.clickPin(words[1].toInt(), static_cast<TLine>(words[2].toInt()));
    }
}

// Returns null when no label has that name. The callers use the result at once, so they must pass
// a name the frame has.
RotatableLabel* labelOf(MainWindowFixture& f, int frame, const QString& name)
{
    for (RotatableLabel* label : f.relay(frame)->labels())
        if (label->objectName() == name)
            return label;
    return nullptr;
}

}  // namespace

class RenameTest : public QObject {
    Q_OBJECT
private slots:
    // Each row is a script, then the state expected after its last step. The values must follow
    // the order of the columns; "LABEL" is the text a label has in a fresh window.
    void stateMachine_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("rightLabelOfSwitch1");
        QTest::addColumn<QString>("topLabelOfSwitch3");
        QTest::addColumn<bool>("changed");
        QTest::newRow("click opens the editor") << QStringList{"click 0 RightLabel"} << true << "LABEL" << "LABEL"
                                                << false;
        QTest::newRow("enter accepts") << QStringList{"click 0 RightLabel", "type Antenna", "enter"} << false
                                       << "Antenna" << "LABEL" << true;
        QTest::newRow("escape discards") << QStringList{"click 0 RightLabel", "type Antenna", "escape"} << false
                                         << "LABEL" << "LABEL" << false;
        // Accepting marks the labels as changed without comparing the texts, so the last column is
        // true although both labels still read "LABEL".
        QTest::newRow("enter on an unchanged text still counts")
            << QStringList{"click 0 RightLabel", "enter"} << false << "LABEL" << "LABEL" << true;
        // The second click does two things: it stores "Antenna" in the first label, then opens the
        // editor over the other one. Hence an edit is open and a change is already recorded.
        QTest::newRow("another label accepts the first")
            << QStringList{"click 0 RightLabel", "type Antenna", "click 2 TopLabel"} << true << "Antenna" << "LABEL"
            << true;
        // Escape drops "Load" alone. "Antenna" was stored by the click before it, and the change
        // it made stays recorded.
        QTest::newRow("then escape leaves the first accepted")
            << QStringList{"click 0 RightLabel", "type Antenna", "click 2 TopLabel", "type Load", "escape"} << false
            << "Antenna" << "LABEL" << true;
        // "Load" is still in the edit box and not yet in the label, so the label's text is the old
        // one and nothing counts as changed.
        QTest::newRow("a pin click leaves the edit open")
            << QStringList{"click 2 TopLabel", "type Load", "pin 1 2"} << true << "LABEL" << "LABEL" << false;
        QTest::newRow("other keys do not end the edit")
            << QStringList{"click 2 TopLabel", "other-key"} << true << "LABEL" << "LABEL" << false;
        QTest::newRow("an empty text is accepted")
            << QStringList{"click 2 TopLabel", "type ", "enter"} << false << "LABEL" << "" << true;
        // An emptied label must keep taking clicks, or its text could not be brought back.
        QTest::newRow("an empty label can be edited again")
            << QStringList{"click 2 TopLabel", "type ", "enter", "click 2 TopLabel", "type Dummy load", "enter"}
            << false << "LABEL" << "Dummy load" << true;
        // The one script that does not start with a click, so no label has been named for editing.
        QTest::newRow("keys without an edit do nothing") << QStringList{"enter", "escape"} << false << "LABEL"
                                                         << "LABEL" << false;
    }
    void stateMachine()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, editing);
        QFETCH(QString, rightLabelOfSwitch1);
        QFETCH(QString, topLabelOfSwitch3);
        QFETCH(bool, changed);
        // A new window for each row, so no edit or changed flag carries over from the row before.
        MainWindowFixture f;
        for (const QString& step : steps)
            runStep(f, step);
        QCOMPARE(f.form->inEditMode, editing);
        QCOMPARE(labelOf(f, 0, QStringLiteral("RightLabel"))->text(), rightLabelOfSwitch1);
        QCOMPARE(labelOf(f, 2, QStringLiteral("TopLabel"))->text(), topLabelOfSwitch3);
        QCOMPARE(f.form->labelsChanged(), changed);
        // Only the label under edit is hidden, and only while the editor shows.
        QCOMPARE(f.form->Edit1->isVisible(), editing);
        // With an edit open, exactly the label under it must be hidden. With none open the
        // condition is true for each label, even the one LabelBeingEdited still points to.
        for (int i = 0; i < 5; ++i)
            for (RotatableLabel* label : f.relay(i)->labels())
                QCOMPARE(label->isVisible(), !(editing && label == f.form->LabelBeingEdited));
        if (!steps.isEmpty() && steps.first().startsWith(QLatin1String("click")))
            QVERIFY(f.form->LabelBeingEdited);  // still names the last label after the edit
    }

    // Size and angle alone do not fix where the box lies, so its corners are compared in scene
    // coordinates as well.
    void editBoxLiesExactlyOverATurnedLabel()
    {
        MainWindowFixture f;
        RotatableLabel* label = f.relay(3)->LeftLabel;
        // Set before the click, because opening the editor copies the label's text into the box.
        label->setText(QStringLiteral("Signal generator"));
        f.relay(3)->RenameableLabelClick(label);
        RotatableEditBox* edit = f.form->Edit1;
        QCOMPARE(edit->size(), label->size());
        QCOMPARE(edit->rotation(), 45.0);
        const QSizeF s = label->size();
        // The sizes are equal, so the same local point is the same corner in both items. The small
        // tolerance allows for rounding in the two transforms.
        for (const QPointF& corner : {QPointF(0, 0), QPointF(s.width(), 0), QPointF(0, s.height()),
                                      QPointF(s.width(), s.height())}) {
            const QPointF expected = label->mapToScene(corner);
            const QPointF actual = edit->mapToScene(corner);
            QVERIFY2(QLineF(expected, actual).length() < 1e-6,
                     qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(expected.x()).arg(expected.y()).arg(actual.x()).arg(actual.y())));
        }
        QCOMPARE(edit->lineEdit()->text(), QStringLiteral("Signal generator"));
        // The whole text is selected, so the first key typed replaces it.
        QCOMPARE(edit->lineEdit()->selectedText(), QStringLiteral("Signal generator"));
        QCOMPARE(edit->lineEdit()->font(), label->font());
        QCOMPARE(edit->lineEdit()->alignment(), label->alignment());
        // The editor keeps its place under the frames.
        QVERIFY(edit->zValue() <= f.relay(0)->zValue());
        // Ascending order lists the lowest item first, so a smaller index means drawn beneath.
        // This settles the case the check above lets through, equal z values.
        QVERIFY(f.form->RelayPanel->scene()->items(Qt::AscendingOrder).indexOf(edit) <
                f.form->RelayPanel->scene()->items(Qt::AscendingOrder).indexOf(f.relay(0)));
    }

    void realClicksAndTypingGoThroughThePanel()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        f.form->activateWindow();
        RotatableLabel* label = f.relay(1)->TopLabel;
        // From the label's own coordinates to the scene, then to the viewport, which is the widget
        // that receives mouse events in a graphics view.
        const QPoint inView = f.form->RelayPanel->mapFromScene(label->mapToScene(QPointF(50, 8)));
        QTest::mouseClick(f.form->RelayPanel->viewport(), Qt::LeftButton, {}, inView);
        QVERIFY(f.form->inEditMode);
        QCOMPARE(f.form->LabelBeingEdited, label);
        QCOMPARE(f.relay(1)->SelPosition, ilNone);  // a label click is not a pin click
        // Keys are sent to the panel, not to the edit box, so they arrive only if the click gave
        // the box the focus in the scene. The result is "Mixer" and not "LABELMixer" because the
        // old text was selected.
        QTest::keyClicks(f.form->RelayPanel, QStringLiteral("Mixer"));
        QCOMPARE(f.form->Edit1->lineEdit()->text(), QStringLiteral("Mixer"));
        QTest::keyClick(f.form->RelayPanel, Qt::Key_Return);
        QVERIFY(!f.form->inEditMode);
        QCOMPARE(label->text(), QStringLiteral("Mixer"));
        QVERIFY(f.form->labelsChanged());
    }

    // Escape shows the label again at once, whole: a text wider than its
    // box reaches where only a repaint of the whole panel draws it.
    void escapeRepaintsTheLabelAtOnce()
    {
        MainWindowFixture f;
        f.form->ReadbackTimer->stop();  // no tick repaints meanwhile
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form));
        RotatableLabel* label = f.relay(1)->RightLabel;
        f.form->renameLabel(label, QStringLiteral("Spectrum analyser, rear panel input"));
        f.relay(1)->RenameableLabelClick(label);
        f.form->Invalidate();  // as a tick during the edit repaints everything
        // Lets the repaint with the label hidden reach the screen, so that Escape has something to
        // put right.
        QTest::qWait(50);
        QTest::keyClick(f.form->RelayPanel, Qt::Key_Escape);
        QVERIFY(!f.form->inEditMode);
        QTest::qWait(50);

        // What the window shows now against the window drawn afresh.
        const QImage shown = f.form->screen()->grabWindow(f.form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // grab() renders the widgets anew, while the screen image holds what earlier repaints left
        // there. A region that Escape failed to repaint shows up as a difference.
        const QImage drawn = f.form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), drawn.size());
        // Counts the pixels instead of stopping at the first, so a failure tells how large the
        // stale region is.
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
        QCOMPARE(differing, 0);
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output must be included below, after the
// class.
VORNALIS_TEST(RenameTest);
#include "tst_rename.moc"
