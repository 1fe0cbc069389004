/*
 * Reads whole files and replaces them by writing a temporary file beside the target and renaming
 * it over the old one, once for Windows and once for POSIX systems. A replacement first resolves
 * links and checks for refusal, then writes, flushes to disk, and only then swaps the names. That
 * order means that a failure before the swap leaves the old content untouched. Errors leave as
 * exceptions carrying the name the caller gave, even when a link led elsewhere.
 */
#include "platform/FileAccess.h"

#include "platform/FileError.h"

#include <QFile>
#include <QRandomGenerator>

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

QString systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the text, so the buffer argument is really the address of our pointer.
    // Inserts are ignored because no arguments are supplied for them.
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                     nullptr);
    QString text = len ? QString::fromWCharArray(buffer, int(len)).trimmed()
                       : QStringLiteral("Error %1").arg(code);
    // Pairs with the allocation above. After a failed call the pointer is still null, which
    // LocalFree accepts.
    LocalFree(buffer);
    return text;
}

// The pointer belongs to the string, so use it only while that string lives unchanged.
const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

}  // namespace

namespace FileAccess {

std::optional<QByteArray> readWholeFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Asked only after a failed open: a missing file is an ordinary answer, while one that
        // exists but will not open is an error.
        if (!QFileInfo::exists(fileName))
            return std::nullopt;
        throw EFileOpenError(fileName, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so without this test a partial file would pass
    // as whole.
    if (file.error() != QFileDevice::NoError)
        throw EFileOpenError(fileName, file.errorString());
    return bytes;
}

void replaceWholeFile(const QString& fileName, QByteArrayView bytes)
{
    const QFileInfo link(fileName);
    // Works on the link's target, since replacing the link's own name would turn the link into an
    // ordinary file.
    const QString target = QDir::toNativeSeparators(
        link.isSymLink() ? link.symLinkTarget() : link.absoluteFilePath());
    const DWORD attributes = GetFileAttributesW(wide(target));
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        throw EFileCreateError(fileName, systemMessage(ERROR_ACCESS_DENIED));

    // In the target's own folder, hence normally on the same volume, where the swap needs no
    // copying.
    QTemporaryFile temp(QFileInfo(target).absolutePath() + QStringLiteral("/~XXXXXX.tmp"));
    if (!temp.open())
        throw EFileCreateError(fileName, temp.errorString());
    // flush hands Qt's buffer to the system, and FlushFileBuffers then sends it to the disk. The
    // reverse order would miss the buffered bytes.
    if (temp.write(bytes.data(), bytes.size()) != bytes.size() || !temp.flush()
        || !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(temp.handle())))) {
        throw EFileCreateError(fileName, temp.errorString());
    }
    temp.close();
    const QString tempName = QDir::toNativeSeparators(temp.fileName());
    // ReplaceFileW keeps the target's attributes and security settings.
    const BOOL done = exists ? ReplaceFileW(wide(target), wide(tempName), nullptr,
                                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                             : MoveFileExW(wide(tempName), wide(target),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done)
        throw EFileCreateError(fileName, systemMessage(GetLastError()));
    // The temporary name is gone after the swap. Until here automatic removal stays on, so that
    // every throw above cleans up.
    temp.setAutoRemove(false);
}

}  // namespace FileAccess

#else

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failCreate(const QString& fileName, int error)
{
    throw EFileCreateError(fileName, systemMessage(error));
}

// A signal can interrupt open, which is no real failure, so it is tried again. The mode matters
// only when the flags create a file.
int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Owns one descriptor and closes it once. Copying is forbidden because two owners would close the
// same number, which might by then belong to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false (errno set) when the close reports a failed write.
    bool close()
    {
        const int fd = fd_;
        // Forgotten before closing, so that the destructor does not close it again even when this
        // close fails.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    bool create(const QByteArray& folder, const QByteArray& baseName, mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The name starts with a dot and takes at most 64 bytes of the old one: 1 + 64 + 1 +
            // 16 hex digits + 4 for ".tmp" gives 86 bytes at most.
            QByteArray path = folder + "/." + baseName.left(64) + '.'
                + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
            // O_EXCL makes open fail on a name already in use instead of opening that file. Only
            // that case is tried again with a new number.
            const int fd = openRetrying(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                fd_ = std::make_unique<FileDescriptor>(fd);
                // Set only after success, so the destructor never unlinks a file that this object
                // did not create.
                path_ = std::move(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    // Valid only after create has returned true, as is close.
    int fd() const { return fd_->get(); }
    bool close() { return fd_->close(); }
    bool renameTo(const QByteArray& target)
    {
        if (::rename(path_.constData(), target.constData()) != 0)
            return false;
        // The file now has its final name, and an empty path tells the destructor to leave it.
        path_.clear();
        return true;
    }

private:
    QByteArray path_;
    std::unique_ptr<FileDescriptor> fd_;
};

QByteArray baseNameOf(const QByteArray& path)
{
    // Without a slash lastIndexOf gives -1, so the copy starts at 0 and takes the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

// "/x/a" gives "/x", "/a" gives "/", and a bare "a" gives ".".
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// 0 when we may write, else the reason. Permission bits are honoured even
// where the system would let us past them (as root), so that a file the user
// marked read-only is never overwritten.
int writeRefusal(const QByteArray& path, const struct stat& st, int how)
{
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return ::access(path.constData(), how) == 0 ? 0 : errno;
}

// The file a chain of symbolic links ends at, existing or not.
QByteArray followLinks(const QString& fileName, QByteArray path)
{
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // Up to 40 links are followed. One more is taken for a loop and refused.
        if (hops == 40)
            failCreate(fileName, ELOOP);
        QByteArray target(256, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                failCreate(fileName, errno);
            // readlink does not say when it cut the text short, so a full buffer counts as
            // possibly cut and is doubled, from 256 to 512 and on.
            if (n < target.size()) {
                target.truncate(n);
                break;
            }
            target.resize(target.size() * 2);
        }
        // A relative target counts from the link's folder, not the working directory: "/x/a"
        // pointing to "b" leads to "/x/b".
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, p, size_t(qMin<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void syncFolder(const QByteArray& folder)
{
    // Makes the rename itself durable; a folder that cannot be synced is no
    // reason to report the completed write as failed.
    const int fd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

namespace FileAccess {

std::optional<QByteArray> readWholeFile(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    FileDescriptor fd(openRetrying(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOTDIR means that part of the path is not a folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw EFileOpenError(fileName, systemMessage(errno));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw EFileOpenError(fileName, systemMessage(errno));
    if (S_ISDIR(st.st_mode))
        throw EFileOpenError(fileName, systemMessage(EISDIR));

    // The extra byte leaves room for the read that finds the end: 100 bytes get a buffer of 101,
    // which need not grow. Other kinds of file have no useful size and start at 65536.
    QByteArray bytes(S_ISREG(st.st_mode) ? qsizetype(st.st_size) + 1 : 65536, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        // A read into no space would return 0 and look like the end of the file, so a full buffer
        // grows first.
        if (size == bytes.size())
            bytes.resize(size * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + size, size_t(bytes.size() - size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EFileOpenError(fileName, systemMessage(errno));
        }
        if (n == 0)
            break;
        size += n;
    }
    bytes.truncate(size);
    return bytes;
}

void replaceWholeFile(const QString& fileName, QByteArrayView bytes)
{
    const QByteArray target = followLinks(fileName, QFile::encodeName(fileName));

    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    // Only a missing target may go on as a new file. Any other failure leaves its state unknown.
    if (!exists && errno != ENOENT)
        failCreate(fileName, errno);
    if (exists) {
        if (S_ISDIR(old.st_mode))
            failCreate(fileName, EISDIR);
        // The rename would put an ordinary file in place of a device or pipe.
        if (!S_ISREG(old.st_mode))
            failCreate(fileName, EINVAL);
        if (const int refusal = writeRefusal(target, old, W_OK))
            failCreate(fileName, refusal);
    }

    const QByteArray folder = folderOf(target);
    struct stat folderStat;
    if (::stat(folder.constData(), &folderStat) != 0)
        failCreate(fileName, errno);
    if (!S_ISDIR(folderStat.st_mode))
        failCreate(fileName, ENOTDIR);
    // The folder needs write and search permission because the new file is created and renamed
    // there.
    if (const int refusal = writeRefusal(folder, folderStat, W_OK | X_OK))
        failCreate(fileName, refusal);

    // A new file gets the usual 0666 less umask; an existing one is created
    // private and then given the old file's owner and mode.
    TemporaryFile temp;
    if (!temp.create(folder, baseNameOf(target), exists ? 0600 : 0666))
        failCreate(fileName, errno);
    if (exists) {
        if (::fchown(temp.fd(), old.st_uid, old.st_gid) != 0) {
            // Only an administrator may give a file away; we then own it.
        }
        // Comes after fchown, which may clear the set-user-ID and set-group-ID bits.
        if (::fchmod(temp.fd(), old.st_mode & 07777) != 0)
            failCreate(fileName, errno);
    }
    if (!writeAll(temp.fd(), bytes))
        failCreate(fileName, errno);
    // The content must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file. EINVAL means that this kind of file cannot be synced.
    if (::fsync(temp.fd()) != 0 && errno != EINVAL)
        failCreate(fileName, errno);
    // Checked because some file systems report a failed write only at close.
    if (!temp.close())
        failCreate(fileName, errno);
    if (!temp.renameTo(target))
        failCreate(fileName, errno);
    syncFolder(folder);
}

}  // namespace FileAccess

#endif
