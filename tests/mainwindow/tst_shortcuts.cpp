// Ctrl+S and Ctrl+O do what the Save and Load buttons do, except while a
// label is being renamed: then the keys are the rename box's.
#include "MainWindowFixture.h"
#include "TestRegistry.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Counts the key presses that reach an object.
class KeyCounter : public QObject {
public:
    QList<QKeyCombination> presses;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            presses.append(static_cast<QKeyEvent*>(event)->keyCombination());
        return false;
    }
};

}  // namespace

using namespace testsupport;

class ShortcutsTest : public QObject {
    Q_OBJECT
private slots:
    void ctrlKeysDoWhatTheButtonsDo_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("saves");
        QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << true;
        QTest::newRow("Ctrl+O loads") << int(Qt::Key_O) << false;
    }

    void ctrlKeysDoWhatTheButtonsDo()
    {
        QFETCH(int, key);
        QFETCH(bool, saves);

        MainWindowFixture f;
        const QString file = f.path(QStringLiteral("bench.RFSwitchConfig"));
        if (!saves) {
            QFile existing(file);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("[Relay 3]\r\nRelayLabel=Loaded\r\nSelPosition=2\r\n");
        }
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form));

        f.dialogs->fileAnswers.push_back(file);
        QTest::keyClick(f.form, Qt::Key(key), Qt::ControlModifier);

        // One file dialog, with the configuration files' filter, as from the button.
        QCOMPARE(f.dialogs->fileFilters,
                 QStringList{QStringLiteral("Vornalis Configuration File|*.RFSwitchConfig")});
        QCOMPARE(f.form->CurrentConfigFilePath(), file);
        if (saves) {
            QVERIFY(QFile::exists(file));
        } else {
            QCOMPARE(f.relay(2)->SelPosition, 2);
        }

        // The key without Ctrl does nothing of the kind.
        QTest::keyClick(f.form, Qt::Key(key));
        QCOMPARE(f.dialogs->fileFilters.size(), 1);
    }

    void ctrlKeysBelongToTheRenameBoxWhileEditing()
    {
        MainWindowFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form));
        RotatableLabel* label = f.relay(2)->TopLabel;
        f.relay(2)->RenameableLabelClick(label);
        QLineEdit* box = f.form->Edit1->lineEdit();
        KeyCounter counter;
        box->installEventFilter(&counter);

        // Typed as a person types: into the panel, which holds the box.
        QTest::keyClick(f.form->RelayPanel, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(f.form->RelayPanel, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClicks(f.form->RelayPanel, QStringLiteral("Mixer"));
        QVERIFY(f.dialogs->fileFilters.isEmpty());
        QVERIFY(f.form->inEditMode);
        QCOMPARE(box->text(), QStringLiteral("Mixer"));
        const qsizetype s = counter.presses.indexOf(QKeyCombination(Qt::ControlModifier, Qt::Key_S));
        const qsizetype o = counter.presses.indexOf(QKeyCombination(Qt::ControlModifier, Qt::Key_O));
        QVERIFY2(s >= 0 && o > s, "Ctrl+S and Ctrl+O reach the box, in that order");

        // Once the edit is over, Ctrl+S saves again.
        QTest::keyClick(f.form->RelayPanel, Qt::Key_Return);
        QVERIFY(!f.form->inEditMode);
        QCOMPARE(label->text(), QStringLiteral("Mixer"));
        f.dialogs->fileAnswers.push_back(f.path(QStringLiteral("after.RFSwitchConfig")));
        QTest::keyClick(f.form->RelayPanel, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.dialogs->fileFilters.size(), 1);
        QVERIFY(QFile::exists(f.path(QStringLiteral("after.RFSwitchConfig"))));
    }
};

VORNALIS_TEST(ShortcutsTest);
#include "tst_shortcuts.moc"
