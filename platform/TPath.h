// File-name arithmetic on path strings; the disk is not consulted. The
// program's QString face of configfile/PathNames.h, which gives the rules.
#pragma once

#include <QString>

class TPath {
public:
    // Replaces the extension of the path's file name with `ext` (a leading
    // dot is added when missing), or appends it when there is none. An empty
    // `ext` removes the extension. A path without a file name (empty, or
    // ending in a separator) is returned unchanged.
    static QString ChangeExtension(const QString& path, const QString& ext);
    // The file name without folders and extension.
    static QString GetFileNameWithoutExtension(const QString& path);
};
