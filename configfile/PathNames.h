// File-name arithmetic on path strings; the disk is not consulted. "/"
// separates folders everywhere, and "\" does too on Windows; elsewhere a
// backslash is an ordinary character of a name.
//
// A file name's extension starts at its last dot; a trailing dot is an empty
// extension.
#pragma once

#include <string>
#include <string_view>

namespace PathNames {

// Replaces the extension of the path's file name with `ext` (a leading dot
// is added when missing), or appends it when there is none. An empty `ext`
// removes the extension. A path without a file name (empty, or ending in a
// separator) is returned unchanged.
std::u16string changeExtension(std::u16string_view path, std::u16string_view ext);

// The file name without folders and extension.
std::u16string_view fileNameWithoutExtension(std::u16string_view path);

}  // namespace PathNames
