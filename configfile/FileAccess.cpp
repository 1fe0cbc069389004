#include "configfile/FileAccess.h"

#include "configfile/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>

namespace {

const char* const kNotARegularFile = "Not a regular file";
// Small enough for the stack and the cache, large enough that a big file
// takes few system calls.
constexpr std::size_t kReadPiece = std::size_t(64) << 10;

[[noreturn]] void failOpen(const std::string& reason)
{
    throw FileAccessError(FileAccessError::Kind::Open, reason);
}

[[noreturn]] void failCreate(const std::string& reason)
{
    throw FileAccessError(FileAccessError::Kind::Create, reason);
}

// A name part for temporary files that another writer is unlikely to pick.
std::string randomTag()
{
    static const char kDigits[] = "0123456789abcdef";
    std::random_device source;
    std::uint64_t value = (std::uint64_t(source()) << 32) ^ source();
    std::string tag;
    for (int i = 0; i < 16; ++i, value >>= 4)
        tag += kDigits[value & 0xF];
    return tag;
}

}  // namespace

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

std::string systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text(reinterpret_cast<const char16_t*>(buffer), len);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '
                             || text.back() == u'.'))
        text.pop_back();
    if (text.empty())
        return "Error " + std::to_string(code);
    return Utf8::encode(text);
}

[[noreturn]] void failCreate(DWORD code)
{
    failCreate(systemMessage(code));
}

// A NUL-terminated copy for the wide Win32 calls.
std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

class Handle {
public:
    explicit Handle(HANDLE h) : fH(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return fH != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return fH; }
    void close()
    {
        if (valid())
            CloseHandle(fH);
        fH = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE fH;
};

// The file a name ends at once links are followed: the final path of an
// existing file, else the full path of the name.
std::wstring resolveTarget(const std::wstring& name)
{
    Handle file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.valid()) {
        const DWORD len = GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
        std::wstring path(len, L'\0');
        const DWORD got = GetFinalPathNameByHandleW(file.get(), path.data(), len, FILE_NAME_NORMALIZED);
        if (got > 0 && got < len) {
            path.resize(got);
            return path;
        }
    }
    const DWORD len = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (len == 0)
        failCreate(GetLastError());
    std::wstring path(len, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), len, path.data(), nullptr);
    if (got == 0 || got >= len)
        failCreate(GetLastError());
    path.resize(got);
    return path;
}

std::wstring folderOf(const std::wstring& path)
{
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
}

// A temporary file that is removed unless it was moved into place.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        fHandle.reset();
        if (!fPath.empty())
            DeleteFileW(fPath.c_str());
    }
    bool create(const std::wstring& folder)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string tag = randomTag();
            std::wstring path = folder + L"\\~" + std::wstring(tag.begin(), tag.end()) + L".tmp";
            HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                fHandle = std::make_unique<Handle>(h);
                fPath = std::move(path);
                return true;
            }
            if (GetLastError() != ERROR_FILE_EXISTS)
                return false;
        }
        return false;
    }
    HANDLE handle() const { return fHandle->get(); }
    void close() { fHandle->close(); }
    const std::wstring& path() const { return fPath; }
    void release() { fPath.clear(); }

private:
    std::wstring fPath;
    std::unique_ptr<Handle> fHandle;
};

bool writeAll(HANDLE h, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), std::size_t(1) << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

namespace FileAccess {

bool readWholeFile(std::u16string_view fileName, ByteSink& sink)
{
    const std::wstring name = wide(fileName);
    // Others may read the file while we do, but not write it: a half-written
    // file must never be read and merged back.
    Handle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return false;
        failOpen(systemMessage(code));
    }
    // A device or pipe would be read for ever, or wait for a writer.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        failOpen(kNotARegularFile);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size))
        failOpen(systemMessage(GetLastError()));
    sink.expect(std::size_t(size.QuadPart));
    char buffer[kReadPiece];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, DWORD(kReadPiece), &got, nullptr))
            failOpen(systemMessage(GetLastError()));
        if (got == 0)
            break;
        sink.add(std::string_view(buffer, got));
    }
    return true;
}

void replaceWholeFile(std::u16string_view fileName, std::string_view bytes)
{
    const std::wstring target = resolveTarget(wide(fileName));
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        failCreate(ERROR_ACCESS_DENIED);

    TemporaryFile temp;
    if (!temp.create(folderOf(target)))
        failCreate(GetLastError());
    if (!writeAll(temp.handle(), bytes) || !FlushFileBuffers(temp.handle()))
        failCreate(GetLastError());
    temp.close();
    // ReplaceFileW keeps the target's attributes and security settings.
    const BOOL done = exists ? ReplaceFileW(target.c_str(), temp.path().c_str(), nullptr,
                                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                             : MoveFileExW(temp.path().c_str(), target.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done)
        failCreate(GetLastError());
    temp.release();
}

}  // namespace FileAccess

#else

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemMessage(int error)
{
    return std::strerror(error);
}

[[noreturn]] void failCreate(int error)
{
    failCreate(systemMessage(error));
}

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fFd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fFd; }
    // Closes now; false (errno set) when the close reports a failed write.
    bool close()
    {
        const int fd = fFd;
        fFd = -1;
        return ::close(fd) == 0;
    }

private:
    void reset()
    {
        if (fFd >= 0)
            ::close(fFd);
        fFd = -1;
    }
    int fFd;
};

// A temporary file that is removed unless it was renamed into place. On
// Linux it has no name until the write is complete, so a save that is killed
// leaves nothing behind; elsewhere (or on a file system without unnamed
// files) it is a hidden file beside the target.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        if (!fPath.empty())
            ::unlink(fPath.c_str());
    }
    bool create(const std::string& folder, const std::string& baseName, mode_t mode)
    {
        fFolder = folder;
        fBaseName = baseName.substr(0, 64);
#ifdef O_TMPFILE
        const int unnamed = openRetrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (unnamed >= 0) {
            fFd = std::make_unique<FileDescriptor>(unnamed);
            return true;
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = freshName();
            const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                fFd = std::make_unique<FileDescriptor>(fd);
                fPath = std::move(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    int fd() const { return fFd->get(); }
    // Gives an unnamed file its hidden name, just before the rename; the file
    // is complete and synced by then. Must come before close().
    bool name()
    {
        if (!fPath.empty())
            return true;
        const std::string proc = "/proc/self/fd/" + std::to_string(fFd->get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = freshName();
            // Through /proc as any user may; the descriptor itself where /proc
            // is missing and the process may link by descriptor.
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(fFd->get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)) {
                fPath = std::move(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    bool close() { return fFd->close(); }
    bool renameTo(const std::string& target)
    {
        if (::rename(fPath.c_str(), target.c_str()) != 0)
            return false;
        fPath.clear();
        return true;
    }

private:
    std::string freshName() const { return fFolder + "/." + fBaseName + '.' + randomTag() + ".tmp"; }

    std::string fFolder;
    std::string fBaseName;
    std::string fPath;
    std::unique_ptr<FileDescriptor> fFd;
};

std::string baseNameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);  // npos + 1 is 0
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// 0 when we may write, else the reason. Permission bits are honoured even
// where the system would let us past them (as root), so that a file the user
// marked read-only is never overwritten.
int writeRefusal(const std::string& path, const struct stat& st, int how)
{
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return ::access(path.c_str(), how) == 0 ? 0 : errno;
}

// The file a chain of symbolic links ends at, existing or not.
std::string followLinks(std::string path)
{
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        if (hops == 40)
            failCreate(ELOOP);
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                failCreate(errno);
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        path = target.starts_with('/') ? target : folderOf(path) + '/' + target;
    }
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void syncFolder(const std::string& folder)
{
    // Makes the rename itself durable; a folder that cannot be synced is no
    // reason to report the completed write as failed.
    const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

namespace FileAccess {

bool readWholeFile(std::u16string_view fileName, ByteSink& sink)
{
    const std::string path = Utf8::encode(fileName);
    // Non-blocking, so that opening a pipe never waits for a writer; reads of
    // a regular file are not affected by it.
    FileDescriptor fd(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        failOpen(systemMessage(errno));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        failOpen(systemMessage(errno));
    if (S_ISDIR(st.st_mode))
        failOpen(systemMessage(EISDIR));
    // A device or pipe could be read for ever or block the window.
    if (!S_ISREG(st.st_mode))
        failOpen(kNotARegularFile);

    sink.expect(std::size_t(st.st_size));
    char buffer[kReadPiece];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, kReadPiece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failOpen(systemMessage(errno));
        }
        if (n == 0)
            break;
        sink.add(std::string_view(buffer, std::size_t(n)));
    }
    return true;
}

void replaceWholeFile(std::u16string_view fileName, std::string_view bytes)
{
    const std::string target = followLinks(Utf8::encode(fileName));

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        failCreate(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode))
            failCreate(EISDIR);
        if (!S_ISREG(old.st_mode))
            failCreate(kNotARegularFile);
        if (const int refusal = writeRefusal(target, old, W_OK))
            failCreate(refusal);
    }

    const std::string folder = folderOf(target);
    struct stat folderStat;
    if (::stat(folder.c_str(), &folderStat) != 0)
        failCreate(errno);
    if (!S_ISDIR(folderStat.st_mode))
        failCreate(ENOTDIR);
    if (const int refusal = writeRefusal(folder, folderStat, W_OK | X_OK))
        failCreate(refusal);

    // A new file gets the usual 0666 less umask; an existing one is created
    // private and then given the old file's owner and mode.
    TemporaryFile temp;
    if (!temp.create(folder, baseNameOf(target), exists ? 0600 : 0666))
        failCreate(errno);
    if (exists) {
        if (::fchown(temp.fd(), old.st_uid, old.st_gid) != 0) {
            // Only an administrator may give a file away; we then own it.
        }
        if (::fchmod(temp.fd(), old.st_mode & 07777) != 0)
            failCreate(errno);
    }
    if (!writeAll(temp.fd(), bytes))
        failCreate(errno);
    if (::fsync(temp.fd()) != 0 && errno != EINVAL)
        failCreate(errno);
    if (!temp.name())
        failCreate(errno);
    if (!temp.close())
        failCreate(errno);
    if (!temp.renameTo(target))
        failCreate(errno);
    syncFolder(folder);
}

}  // namespace FileAccess

#endif
