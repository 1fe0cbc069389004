/*
 * Builds the file exceptions' messages from an action, a file name and a reason.
 */
#include "platform/FileError.h"

#include <QDir>

namespace {

QString describe(const char* what, const QString& fileName, const QString& reason)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(fileName), reason);
}

}  // namespace

// The UTF-8 copy is kept because what() returns a pointer into it, valid while the exception
// lives.
EFileError::EFileError(const QString& message) : message_(message), utf8_(message.toUtf8()) {}

EFileOpenError::EFileOpenError(const QString& fileName, const QString& reason)
    : EFileError(describe("open", fileName, reason))
{
}

EFileCreateError::EFileCreateError(const QString& fileName, const QString& reason)
    : EFileError(describe("create", fileName, reason))
{
}
