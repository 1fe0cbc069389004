// Ctrl+S and Ctrl+O do what the Save and Load buttons do.
#include "MainWindowFixture.h"
#include "TestRegistry.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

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
};

VORNALIS_TEST(ShortcutsTest);
#include "tst_shortcuts.moc"
