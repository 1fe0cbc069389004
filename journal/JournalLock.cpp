#include "journal/JournalLock.h"

#include <QDir>
#include <QFile>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vornalis::journal {

namespace {

constexpr const char* kInUse = "it is in use by another program (or another journal of this one)";

#if defined(_WIN32)
// SQLite locks a few bytes from 1 GiB up; ours lies far beyond anything a
// journal reaches, so the two never meet.
constexpr DWORD kLockOffsetHigh = 0x40000000;
#endif

}  // namespace

std::unique_ptr<JournalFileLock> JournalFileLock::acquire(const QString& path, QString* error)
{
    std::unique_ptr<JournalFileLock> lock(new JournalFileLock);
#if defined(_WIN32)
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("it cannot be opened (error %1)").arg(GetLastError());
        return nullptr;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(handle);
        *error = QString::fromLatin1(kInUse);
        return nullptr;
    }
    lock->fHandle = handle;
#else
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("it cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // flock, not fcntl: SQLite's own locks are fcntl locks, which this
    // process's closing of any descriptor of the file would drop, and which
    // do not keep a second connection in this same process out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        *error = why == EWOULDBLOCK ? QString::fromLatin1(kInUse)
                                    : QStringLiteral("it cannot be locked: %1")
                                          .arg(QString::fromLocal8Bit(std::strerror(why)));
        return nullptr;
    }
    lock->fFd = fd;
#endif
    return lock;
}

JournalFileLock::~JournalFileLock()
{
#if defined(_WIN32)
    if (fHandle) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        UnlockFileEx(fHandle, 0, 1, 0, &at);
        CloseHandle(fHandle);
    }
#else
    if (fFd >= 0)
        ::close(fFd);
#endif
}

}  // namespace vornalis::journal
