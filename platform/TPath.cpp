/*
 * Passes QString paths to the PathNames functions as UTF-16 views and copies each result into a
 * new QString.
 */
#include "platform/TPath.h"

#include "platform/Utf16Text.h"
#include "configfile/PathNames.h"

QString TPath::ChangeExtension(const QString& path, const QString& ext)
{
    return toQString(PathNames::changeExtension(utf16View(path), utf16View(ext)));
}

QString TPath::GetFileNameWithoutExtension(const QString& path)
{
    return toQString(PathNames::fileNameWithoutExtension(utf16View(path)));
}
