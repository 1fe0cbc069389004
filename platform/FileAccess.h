// Whole-file reads and atomic whole-file replacement; the one place that
// talks to the operating system about files.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace FileAccess {

// The file's bytes, or nothing when it does not exist. Throws EFileOpenError
// when it exists but cannot be read. The file is closed again on return.
std::optional<QByteArray> readWholeFile(const QString& fileName);

// Replaces the file's content through a temporary file in the same folder,
// so that a failed or interrupted write leaves the old file whole. Follows a
// symbolic link to its target and keeps the target's permissions. A file
// without write permission is refused, even for an administrator. Throws
// EFileCreateError and leaves no temporary file behind.
void replaceWholeFile(const QString& fileName, QByteArrayView bytes);

}  // namespace FileAccess
