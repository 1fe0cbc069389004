// How configuration files meet the disk: missing and unreadable files,
// refused writes that leave everything as it was, links, permissions, and
// the replacement of the whole file at once. These are POSIX files (modes,
// owners, links, the system's error texts); on Windows the console test in
// portable/ covers the disk, under wine.
#ifndef _WIN32

#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/TMemIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both texts are in the form that UpdateFile writes, closing blank line included, so changing the
// one label from OLD to NEW must turn the first into the second byte for byte.
const QByteArray kOldContent = "[Relay 1]\r\nRelayLabel=OLD\r\n\r\n";
const QByteArray kNewContent = "[Relay 1]\r\nRelayLabel=NEW\r\n\r\n";

// The system's own text for an errno value, decoded from the local 8-bit encoding, so the expected
// messages follow the locale the tests run in.
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Both texts go in through one arg call, so a "%2" inside the path is not taken for a place
// marker.
QString openMessage(const QString& path, int error)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason(error));
}

QString createMessage(const QString& path, int error)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason(error));
}

// Everything in a folder, hidden files and dangling links included.
QStringList entries(const QString& folder)
{
    // QDir::System is what makes a dangling link show up, and sorting by name gives the
    // comparisons a fixed order. A folder that does not exist gives an empty list, which the
    // "missing folder" row of the refused writes relies on.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Permission bits of the file behind any links, with the set-id and sticky bits but without the
// file type. On failure the result is mode_t(-1), which cannot equal a value masked with 07777.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The target is stored as given and need not exist. A relative one counts from the folder that
// holds the link, not from the current folder.
bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// The text inside the link, without following it; a null string when it cannot be read. readlink
// does not end its result with a NUL, so the length has to be passed on.
QString storedLinkTarget(const QString& link)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

// Puts the old content in `path` with the given mode; returns `path`.
QString oldFile(const QString& path, mode_t mode)
{
    // The mode is set once the content is in, because a file that is already 0444 would refuse the
    // write.
    testsupport::writeFileBytes(path, kOldContent);
    setMode(path, mode);
    return path;
}

// Sets up the failure for one row inside `dir`; returns the file to write.
using Setup = std::function<QString(const QString& dir)>;

}  // namespace

// Qt Test keeps column values in QVariant, which needs the function type registered, and the macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Setup)

class TestIniFileDisk : public QObject {
    Q_OBJECT

private slots:
    void missingFileReadsEmptyAndCreatesNothing_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing file") << QStringLiteral("a.RFSwitchConfig");
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/a.RFSwitchConfig");
    }
    void missingFileReadsEmptyAndCreatesNothing()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(relative);

        const TMemIniFile ini(path);
        QCOMPARE(ini.FileName(), path);
        QCOMPARE(ini.ReadString("Relay 1", "RelayLabel", "def"), QStringLiteral("def"));
        QCOMPARE(ini.ReadInteger("Relay 1", "SelPosition", 3), 3);
        QCOMPARE(ini.ToBytes(), QByteArray());
        // Neither loading nor reading defaults may leave a file behind, nor create the folders
        // leading to it.
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // A row carries a function instead of a path because the temporary folder does not exist until
    // the test itself runs. The accented letter in the names makes the error message carry text
    // beyond ASCII.
    void unreadableFileRaisesOpenError_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder") << Setup([](const QString& dir) {
            const QString path = dir + QStringLiteral("/Rel\u00E9.RFSwitchConfig");
            QDir().mkpath(path);
            return path;
        }) << EISDIR;
        // The two links name each other, so resolving the path never arrives at a file and the
        // system gives up with ELOOP.
        QTest::newRow("a loop of links") << Setup([](const QString& dir) {
            const QString path = dir + QStringLiteral("/Rel\u00E9.RFSwitchConfig");
            makeLink(QStringLiteral("other"), path);
            makeLink(QStringLiteral("Rel\u00E9.RFSwitchConfig"), dir + QStringLiteral("/other"));
            return path;
        }) << ELOOP;
        // Mode 0200 lets the owner write but not read.
        QTest::newRow("no read permission") << Setup([](const QString& dir) {
            return oldFile(dir + QStringLiteral("/Rel\u00E9.RFSwitchConfig"), 0200);
        }) << EACCES;
    }
    void unreadableFileRaisesOpenError()
    {
        QFETCH(Setup, setup);
        QFETCH(int, error);
        if (error == EACCES && ::geteuid() == 0)
            QSKIP("an administrator reads files whatever their permission bits");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = setup(dir.path());
        const QString expected = openMessage(path, error);
        try {
            TMemIniFile ini(path);
            QFAIL("no error raised");
        } catch (const EFileOpenError& e) {
            QCOMPARE(e.Message(), expected);
            // A handler that knows just std::exception must still get the whole message, as UTF-8.
            const std::exception& plain = e;
            QCOMPARE(QString::fromUtf8(plain.what()), expected);
        }
        setMode(path, 0600);
    }

    // Each refused write raises the create error before anything changes:
    // the old file keeps its bytes and no other file appears.
    void refusedWriteChangesNothing_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("error");
        // The folder is writable here, so renaming a new file over the old one would succeed. The
        // refusal therefore has to come from the old file's own mode.
        QTest::newRow("read-only file") << Setup([](const QString& dir) {
            return oldFile(dir + QStringLiteral("/a.RFSwitchConfig"), 0444);
        }) << EACCES;
        // The mode of the link's target decides, while the expected message names the link, since
        // that is the path the caller gave.
        QTest::newRow("read-only file behind a link") << Setup([](const QString& dir) {
            oldFile(dir + QStringLiteral("/target.RFSwitchConfig"), 0444);
            makeLink(QStringLiteral("target.RFSwitchConfig"), dir + QStringLiteral("/a.RFSwitchConfig"));
            return dir + QStringLiteral("/a.RFSwitchConfig");
        }) << EACCES;
        // The file itself could be written, but its folder takes no new entry, so a replacement
        // cannot be put beside it. The file must be made before the folder is locked.
        QTest::newRow("unwritable folder, existing file") << Setup([](const QString& dir) {
            QDir().mkdir(dir + QStringLiteral("/locked"));
            const QString path = oldFile(dir + QStringLiteral("/locked/a.RFSwitchConfig"), 0600);
            setMode(dir + QStringLiteral("/locked"), 0555);
            return path;
        }) << EACCES;
        QTest::newRow("unwritable folder, new file") << Setup([](const QString& dir) {
            QDir().mkdir(dir + QStringLiteral("/locked"));
            setMode(dir + QStringLiteral("/locked"), 0555);
            return dir + QStringLiteral("/locked/a.RFSwitchConfig");
        }) << EACCES;
        // A save does not create the folders on the way to its file.
        QTest::newRow("missing folder") << Setup([](const QString& dir) {
            return dir + QStringLiteral("/gone/a.RFSwitchConfig");
        }) << ENOENT;
        QTest::newRow("a folder in the way") << Setup([](const QString& dir) {
            const QString path = dir + QStringLiteral("/a.RFSwitchConfig");
            QDir().mkdir(path);
            return path;
        }) << EISDIR;
    }
    void refusedWriteChangesNothing()
    {
        QFETCH(Setup, setup);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = setup(dir.path());
        const QString folder = QFileInfo(path).absolutePath();
        const QByteArray before = testsupport::readFileBytes(path);
        const QStringList filesBefore = entries(folder);

        // Starting from bytes keeps load errors out of this test: loading the path would already
        // raise EFileOpenError in the row with a folder in the way.
        TMemIniFile ini = TMemIniFile::FromBytes(before, path);
        ini.WriteString("Relay 1", "RelayLabel", "NEW");
        try {
            ini.UpdateFile();
            QFAIL("no error raised");
        } catch (const EFileCreateError& e) {
            QCOMPARE(e.Message(), createMessage(path, error));
            QCOMPARE(QByteArray(e.what()), createMessage(path, error).toUtf8());
        }
        QCOMPARE(testsupport::readFileBytes(path), before);
        QCOMPARE(entries(folder), filesBefore);
        // A folder left at 0555 would keep QTemporaryDir from deleting the file inside it.
        setMode(folder, 0700);
    }

    void symbolicLinkIsFollowed_data()
    {
        QTest::addColumn<QString>("linkTarget");   // as stored in the link
        QTest::addColumn<QString>("realFile");     // relative to the folder
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("relative link") << "real/t.RFSwitchConfig" << "real/t.RFSwitchConfig" << true;
        // The "@" stands for the temporary folder's path, which is not known until the test runs.
        QTest::newRow("absolute link") << "@/real/t.RFSwitchConfig" << "real/t.RFSwitchConfig" << true;
        // The chain is a.RFSwitchConfig, real/hop, t.RFSwitchConfig. The second link is relative
        // to real/, so resolving it from the first link's folder would miss the file.
        QTest::newRow("link to a link") << "real/hop" << "real/t.RFSwitchConfig" << true;
        // The link reads as a missing file, and saving creates the file at the place it points to.
        QTest::newRow("dangling link") << "real/t.RFSwitchConfig" << "real/t.RFSwitchConfig" << false;
    }
    void symbolicLinkIsFollowed()
    {
        QFETCH(QString, linkTarget);
        QFETCH(QString, realFile);
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkdir(dir.filePath("real")));
        const QString real = dir.filePath(realFile);
        if (targetExists)
            QVERIFY(testsupport::writeFileBytes(real, kOldContent));
        // The second link is made for every row, used or not, so that the listing at the end is
        // the same for all.
        QVERIFY(makeLink(QStringLiteral("t.RFSwitchConfig"), dir.filePath("real/hop")));
        linkTarget.replace(QLatin1Char('@'), dir.path());
        const QString link = dir.filePath("a.RFSwitchConfig");
        QVERIFY(makeLink(linkTarget, link));

        TMemIniFile ini(link);
        QCOMPARE(ini.ReadString("Relay 1", "RelayLabel", "none"),
                 targetExists ? QStringLiteral("OLD") : QStringLiteral("none"));
        ini.WriteString("Relay 1", "RelayLabel", "NEW");
        ini.UpdateFile();

        // Renaming over the link's own name would turn it into a plain file, so the link has to
        // survive with its text unchanged, and neither folder may keep a temporary file.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(storedLinkTarget(link), linkTarget);
        QCOMPARE(testsupport::readFileBytes(real), kNewContent);
        QCOMPARE(entries(dir.path()), QStringList({"a.RFSwitchConfig", "real"}));
        QCOMPARE(entries(dir.filePath("real")), QStringList({"hop", "t.RFSwitchConfig"}));
    }

    void permissionsAreKept_data()
    {
        QTest::addColumn<int>("mode");
        // Modes such as 0664 have bits that a usual umask of 022 takes away from a new file,
        // giving 0644, so the replacement has to be given the old mode explicitly.
        for (const int mode : {0600, 0640, 0604, 0664, 0755, 0200})
            QTest::addRow("%o", mode) << mode;
    }
    void permissionsAreKept()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("a.RFSwitchConfig");
        QVERIFY(testsupport::writeFileBytes(path, kOldContent));
        QVERIFY(setMode(path, mode_t(mode)));

        // The content is given as bytes because the 0200 row has a file that its owner may not
        // read.
        TMemIniFile ini = TMemIniFile::FromBytes(kOldContent, path);
        ini.WriteString("Relay 1", "RelayLabel", "NEW");
        ini.UpdateFile();
        QCOMPARE(modeOf(path), mode_t(mode));
        // The mode has been compared by now, so it can be widened to let the 0200 row be read
        // back.
        QVERIFY(setMode(path, 0600));
        QCOMPARE(testsupport::readFileBytes(path), kNewContent);
    }

    // The new content goes to a new file that is renamed over the old one,
    // so a reader holding the old file sees it whole and unchanged.
    void oldFileIsReplacedNotOverwritten()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("a.RFSwitchConfig");
        const QString holder = dir.filePath("held-by-reader");
        QVERIFY(testsupport::writeFileBytes(path, kOldContent));
        // A second hard link stands in for the reader: it keeps the old file's data reachable.
        // Writing in place would change the content under both names, while a rename moves just
        // the first name to new data.
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(holder).constData()) == 0);

        TMemIniFile ini(path);
        ini.WriteString("Relay 1", "RelayLabel", "NEW");
        ini.UpdateFile();

        QCOMPARE(testsupport::readFileBytes(path), kNewContent);
        QCOMPARE(testsupport::readFileBytes(holder), kOldContent);
        QCOMPARE(entries(dir.path()), QStringList({"a.RFSwitchConfig", "held-by-reader"}));
    }

    void noFileStaysOpen()
    {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        if (!fds.exists())
            QSKIP("needs /proc/self/fd to count open files");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("a.RFSwitchConfig");
        QVERIFY(testsupport::writeFileBytes(path, kOldContent));
        QVERIFY(QDir().mkdir(dir.filePath("folder")));
        // Listing the folder opens a descriptor of its own, which is in both counts and so cancels
        // out. QDir::System is needed because pipes and sockets appear as links to names that do
        // not exist.
        const qsizetype before = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();

        {
            TMemIniFile ini(path);
            ini.WriteString("Relay 1", "RelayLabel", "NEW");
            ini.UpdateFile();
            // A refused save and a failed load follow, since the paths that leave by an exception
            // must close their files too.
            QVERIFY(setMode(path, 0444));
            QVERIFY_THROWS_EXCEPTION(EFileCreateError, ini.UpdateFile());
            QVERIFY_THROWS_EXCEPTION(EFileOpenError, TMemIniFile(dir.filePath("folder")));
            // Counted while the object is still alive, which shows that it holds no file open
            // between calls.
            QCOMPARE(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), before);
        }
        QCOMPARE(testsupport::readFileBytes(path), kNewContent);
    }
};

VORNALIS_TEST(TestIniFileDisk);

#include "tst_inifiledisk.moc"

#endif
