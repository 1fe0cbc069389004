// The log window's setLog/getLog: every call kept, line breaks and all.
#include "TestRegistry.h"

#include "app/logFormUnit.h"
#include "widgets/LogMemo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

// Drives one real log form from construction to close: its starting properties first, then three
// calls to setLog, then show and close. The steps share the form and build on one another, so each
// expected text and line count includes what earlier calls added.
class LogWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    void logWindowKeepsEveryCall()
    {
        TLogForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form.size(), QSize(331, 480));
        QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(form.Memo1->objectName(), QStringLiteral("Memo1"));
        QCOMPARE(form.Memo1->parentWidget(), &form);
        QVERIFY(!form.Memo1->isReadOnly());
        QVERIFY(form.getLog().isEmpty());

        // The same text goes in twice on purpose: a log that merged repeats would give one line
        // here, not two.
        form.setLog(QStringLiteral("same"));
        form.setLog(QStringLiteral("same"));
        QCOMPARE(form.Memo1->lineCount(), 2);
        QCOMPARE(form.getLog(), QStringLiteral("same\nsame"));
        // One call may add several lines: 2 present plus 2 from this text makes 4, and getLog
        // gives the "\r\n" back as "\n".
        form.setLog(QStringLiteral("two\r\nlines"));
        QCOMPARE(form.Memo1->lineCount(), 4);
        QCOMPARE(form.getLog(), QStringLiteral("same\nsame\ntwo\nlines"));

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.Memo1->geometry(), form.rect());
        form.close();
        QVERIFY(!form.isVisible());
        QCOMPARE(form.getLog(), QStringLiteral("same\nsame\ntwo\nlines"));
    }
};

VORNALIS_TEST(LogWindowTest);
#include "tst_logwindow.moc"
