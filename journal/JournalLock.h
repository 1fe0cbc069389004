// The lock that makes one program the journal file's only writer. It is an
// operating system lock on the file itself, so that another name for the same
// file (a link, another path) finds it taken, and the system releases it when
// the holder dies, however it dies.
#pragma once

#include <QString>

#include <memory>

namespace vornalis::journal {

class JournalFileLock {
public:
    // Opens the file (creating it, empty, when missing) and takes the lock
    // without waiting. Null, with the reason in error, when another holds it
    // or the file cannot be opened. Nothing in the file is changed.
    static std::unique_ptr<JournalFileLock> acquire(const QString& path, QString* error);
    ~JournalFileLock();

    JournalFileLock(const JournalFileLock&) = delete;
    JournalFileLock& operator=(const JournalFileLock&) = delete;

private:
    JournalFileLock() = default;

#if defined(_WIN32)
    void* fHandle = nullptr;
#else
    int fFd = -1;
#endif
};

}  // namespace vornalis::journal
