// Whole-file reads and atomic whole-file replacement; the one place that
// talks to the operating system about files. File names are UTF-16, as the
// program holds them.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// A file could not be read (Open) or written (Create); what() is the
// system's reason in UTF-8, e.g. "Permission denied".
class FileAccessError : public std::runtime_error {
public:
    enum class Kind { Open, Create };
    FileAccessError(Kind kind, const std::string& reason) : std::runtime_error(reason), fKind(kind) {}
    Kind kind() const noexcept { return fKind; }

private:
    Kind fKind;
};

namespace FileAccess {

// Where readWholeFile hands the bytes: the expected size once, then the
// bytes in pieces, in order.
class ByteSink {
public:
    virtual void expect(std::size_t size) = 0;
    virtual void add(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

// Hands the file's bytes to `sink` through a small buffer, so that a large
// file is never held whole as bytes; false when it does not exist. Throws
// FileAccessError (Open) when it exists but cannot be read. The file is
// closed again on return.
bool readWholeFile(std::u16string_view fileName, ByteSink& sink);

// Replaces the file's content through a temporary file in the same folder,
// so that a failed or interrupted write leaves the old file whole. Follows a
// symbolic link to its target and keeps the target's permissions. A file
// without write permission is refused, even for an administrator. Throws
// FileAccessError (Create) and leaves no temporary file behind.
void replaceWholeFile(std::u16string_view fileName, std::string_view bytes);

}  // namespace FileAccess
