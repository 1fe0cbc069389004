#include "journal/JournalExport.h"

#include "journal/JournalCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vornalis::journal {

namespace {

constexpr int kRowsAPage = 2000;

// Whether two names lead to one file: links, relative names and another
// spelling of a folder included.
bool sameFile(const QString& a, const QString& b)
{
#if defined(_WIN32)
    const auto identity = [](const QString& path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE handle = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(handle, info);
        CloseHandle(handle);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x{};
    struct stat y{};
    return ::stat(QFile::encodeName(a).constData(), &x) == 0 && ::stat(QFile::encodeName(b).constData(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

// Where a name leads: links followed (a dangling one too), folders spelled
// canonically; for a file that does not exist, its canonical folder and name.
QString resolvedPath(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

// The reason not to write the CSV file over target; empty when none.
QString refusal(const QString& journalPath, const QString& target)
{
    // The journal and the files SQLite keeps beside it (beside the file the
    // links lead to), whether they exist now or not: by identity where they
    // do, by resolved name where they do not.
    const QString journal = resolvedPath(journalPath);
    const QString wanted = resolvedPath(target);
    for (const QString& base : {journal, QFileInfo(journalPath).absoluteFilePath()}) {
        for (const QString& part : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
            const QString name = base + part;
            if (sameFile(name, target) || resolvedPath(name) == wanted)
                return QStringLiteral("%1 is the journal itself or one of its files; the CSV file needs a name of its own")
                    .arg(target);
        }
    }
    QFile existing(target);
    if (existing.open(QIODevice::ReadOnly) && existing.read(16) == QByteArray("SQLite format 3", 16))
        return QStringLiteral("%1 is an SQLite database; it is not replaced by a CSV file").arg(target);
    return {};
}

}  // namespace

ExportOutcome exportJournalCsv(const QString& journalPath, const QString& csvPath, std::optional<qint64> since,
                               QString* error)
{
    if (const QString why = refusal(journalPath, csvPath); !why.isEmpty()) {
        *error = why;
        return ExportOutcome::Refused;
    }
    JournalCsvPages pages(journalPath, QStringLiteral("vornalis-journal-export"),
                          since.value_or(std::numeric_limits<qint64>::min()));
    if (!pages.isOpen()) {
        *error = pages.error();
        return ExportOutcome::Failed;
    }
    QSaveFile file(csvPath);
    // Lines end in LF on every system: the same journal exports to the same bytes.
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(csvPath, file.errorString());
        return ExportOutcome::Failed;
    }
    bool written = file.write(JournalCsvPages::header()) >= 0;
    while (written && !pages.atEnd())
        written = file.write(pages.next(kRowsAPage)) >= 0;
    if (!pages.error().isEmpty()) {
        *error = pages.error();
        return ExportOutcome::Failed;
    }
    if (!written || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(csvPath, file.errorString());
        return ExportOutcome::Failed;
    }
    return ExportOutcome::Written;
}

}  // namespace vornalis::journal
