// Names that are not regular files are refused at once, never waited on, and
// a save that is killed half way leaves no file behind. POSIX only: pipes,
// devices and unnamed temporary files.
#ifndef _WIN32

#include "TestRegistry.h"

#include "platform/FileError.h"
#include "platform/TMemIniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the step in a child process that an alarm ends after a few seconds,
// so that a step that blocks fails the test instead of hanging it. The exit
// code is 0 when the step threw the expected error, 1 when it did not.
int runGuarded(const std::function<bool()>& step)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

template <typename Error>
bool throws(const std::function<void()>& action, const QString& reason)
{
    try {
        action();
    } catch (const Error& e) {
        return QString::fromUtf8(e.what()).endsWith(reason);
    } catch (...) {
    }
    return false;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

class NonRegularFilesTest : public QObject {
    Q_OBJECT
private slots:
    void notRegularFilesAreRefusedWithoutWaiting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << QStringLiteral("fifo");
        QTest::newRow("device") << QStringLiteral("/dev/zero");
    }
    void notRegularFilesAreRefusedWithoutWaiting()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QString name = kind;
        if (kind == QLatin1String("fifo")) {
            name = folder.filePath(QStringLiteral("pipe.RFSwitchConfig"));
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        }
        const QString reason = QStringLiteral("Not a regular file");
        // Loading reads it, and so does a save, which merges into what is there.
        QCOMPARE(runGuarded([&] {
                     return throws<EFileOpenError>([&] { TMemIniFile ini(name); }, reason);
                 }),
                 0);
    }

    void aKilledSaveLeavesNothingBehind()
    {
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("big.RFSwitchConfig"));
        const pid_t child = ::fork();
        if (child == 0) {
            // A file size limit below the file's size: the system kills the
            // writer in the middle of its write, as a crash or a kill would.
            const struct rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TMemIniFile ini(target);
            const QString value(4096, QLatin1Char('v'));
            for (int i = 0; i < 1000; ++i)
                ini.WriteString(QStringLiteral("Relay 1"), QStringLiteral("Key%1").arg(i), value);
            ini.UpdateFile();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
        QCOMPARE(entriesOf(folder.path()), QStringList());
    }
};

VORNALIS_TEST(NonRegularFilesTest);
#include "tst_nonregularfiles.moc"

#endif
