// Start-up and the application object: a start-up that fails ends the real
// program with exit code 1; an error in an event handler becomes an error
// box and the program goes on.
#include "ScriptedDialogs.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/BankSignals.h"
#include "app/ProgramWindows.h"
#include "bank/Station.h"
#include "app/RelayHealth.h"
#include "app/logFormUnit.h"
#include "health/HealthWindow.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/TApplication.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace testsupport;

namespace {

// Stands in for a faulty event handler. Only QEvent::User throws, and the counter goes up before
// the throw, so a test can tell that an event arrived even though its handling failed. Other
// events take the normal QObject path.
class ThrowingObject : public QObject {
public:
    int eventsSeen = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++eventsSeen;
            throw std::runtime_error("the handler failed");
        }
        return QObject::event(e);
    }
};

// Runs the real program in a folder; returns its exit code and stderr.
std::pair<int, QString> runProgram(const QString& folder)
{
    QProcess process;
    // The program looks for its starting configuration by a bare file name, so the working
    // directory decides which one it meets.
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child process run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VORNALIS_PROGRAM), {});
    // Waits at most 60 seconds. On a timeout the child is killed and waited for again, so that it
    // has ended before the QProcess is destroyed; -1 cannot be confused with the expected exit
    // code 1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    // After a crash exitCode() has no valid meaning, so -2 is returned instead and a crash cannot
    // pass for an orderly exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

// Covers the program from outside and from inside. The first test runs the built executable as a
// child process and judges it by exit code and stderr; the others work in the test process, where
// the shared TApplication receives scripted dialogs that record errors instead of opening boxes.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void unreadableStartingConfigurationEndsWithExitCode1()
    {
        QTemporaryDir folder;
        // A folder of that name cannot be read as a file, also not by root.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Default.RFSwitchConfig")));
        const auto [exitCode, stderrText] = runProgram(folder.path());
        QCOMPARE(exitCode, 1);
        QVERIFY2(stderrText.contains(QStringLiteral("Cannot open file \"Default.RFSwitchConfig\"")),
                 qPrintable(stderrText));
    }

    void errorInAnEventHandlerIsShownAndTheProgramGoesOn()
    {
        auto* app = qobject_cast<TApplication*>(qApp);
        QVERIFY(app);
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The plain pointer is taken before ownership moves to the application, so the test can
        // still read the recorded errors afterwards.
        ScriptedDialogs* dialogs = scripted.get();
        app->setDialogs(std::move(scripted));

        ThrowingObject target;
        QEvent first(QEvent::User);
        // sendEvent delivers at once, within this call, so the exception has already been dealt
        // with when it returns. The second event then shows that delivery still works after a
        // failure.
        QCoreApplication::sendEvent(&target, &first);
        QEvent second(QEvent::User);
        QCoreApplication::sendEvent(&target, &second);
        QCOMPARE(target.eventsSeen, 2);
        QCOMPARE(dialogs->errors, (QStringList{QStringLiteral("the handler failed"), QStringLiteral("the handler failed")}));
    }

    void failedSaveFromTheButtonShowsTheFileError()
    {
        auto* app = qobject_cast<TApplication*>(qApp);
        auto appDialogs = std::make_unique<ScriptedDialogs>();
        // Two sets of dialogs are in play: this one belongs to the application and collects the
        // error, while the one given to ProgramWindows below answers the file question.
        ScriptedDialogs* errors = appDialogs.get();
        app->setDialogs(std::move(appDialogs));

        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        {
            auto formDialogs = std::make_unique<ScriptedDialogs>();
            // The parent folder does not exist, so creating the file must fail. The answer "x" has
            // no extension; the message checked below names "x.RFSwitchConfig".
            formDialogs->fileAnswers.push_back(folder.filePath(QStringLiteral("no-such-folder/x")));
            ProgramWindows windows(std::move(formDialogs));
            TOstrelForm& form = *windows.mainWindow();
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
            QCOMPARE(errors->errors.size(), 1);
            // Only the start of the message, the end of the path and the closing punctuation are
            // compared.
            QVERIFY2(errors->errors[0].startsWith(QStringLiteral("Cannot create file \"")) &&
                         errors->errors[0].contains(QDir::toNativeSeparators(QStringLiteral("no-such-folder/x.RFSwitchConfig")) +
                                                   QStringLiteral("\". ")),
                     qPrintable(errors->errors[0]));
            QVERIFY(form.isVisible());
        }
        QDir::setCurrent(previous);
    }

    // Closing the main window ends the event loop, and with it the program,
    // also while the log and health windows are open.
    void closingTheMainWindowEndsTheProgram()
    {
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        {
            // Locals are destroyed in reverse order, so health goes before news, and news before
            // the windows whose bank it was given.
            ProgramWindows windows(std::make_unique<ScriptedDialogs>());
            BankSignals news(windows.station().bank);
            RelayHealth health(news, QString());
            windows.mainWindow()->show();
            windows.logWindow()->show();
            health.showHealthWindow();
            QVERIFY(QTest::qWaitForWindowExposed(health.healthWindow()));
            QVERIFY(QTest::qWaitForWindowExposed(windows.logWindow()));

            // The zero timer fires only once exec() is running; a close before that could not end
            // a loop that had not started.
            QTimer::singleShot(0, windows.mainWindow(), &QWidget::close);
            QTimer stillRunning;
            stillRunning.setSingleShot(true);
            // If closing fails to end the loop, this ends it after 10 seconds with code 3, so the
            // test fails on the comparison with 0 rather than hanging.
            connect(&stillRunning, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
            stillRunning.start(10000);
            const int exitCode = QCoreApplication::exec();
            stillRunning.stop();
            QCOMPARE(exitCode, 0);
            QVERIFY(!windows.mainWindow()->isVisible());
        }
        QDir::setCurrent(previous);
    }
};

VORNALIS_TEST(StartupTest);
#include "tst_startup.moc"
