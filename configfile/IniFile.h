// A configuration file held in memory: read whole when constructed, changed
// in memory, written whole by updateFile.
//
// Names of sections and keys match without regard to case. Where a section or
// key occurs more than once, the first occurrence is read and updated and all
// of them are written back. The file is rewritten in normal form (comments,
// blank lines and lines outside sections dropped) in the encoding it was read
// in; a file without a byte-order mark is written in the ANSI code page,
// unless that would lose characters, when it becomes UTF-8 with a mark.
// Errors are FileAccessError from FileAccess.h.
#pragma once

#include "configfile/IniDocument.h"
#include "configfile/TextEncoding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
public:
    // Reads the whole file; a missing file reads as empty.
    explicit IniFile(std::u16string_view fileName);

    // Parses bytes as if they were the content of `fileName`, without
    // touching the disk.
    static IniFile fromBytes(std::string_view bytes, std::u16string_view fileName = {});

    // The value's text; valid until the file next changes.
    std::optional<std::u16string_view> readString(std::u16string_view section, std::u16string_view key) const;
    // Decimal with an optional sign, or hexadecimal after "$", "0x" or "x";
    // anything else, or a value outside 32 bits, reads as nothing.
    std::optional<int> readInteger(std::u16string_view section, std::u16string_view key) const;

    bool hasSection(std::u16string_view section) const { return fDocument.hasSection(section); }
    // The lines of a section in file order (see IniDocument::entries).
    std::vector<IniDocument::Entry> entries(std::u16string_view section) const { return fDocument.entries(section); }
    // Empties a section, keeping its header: what is written to it next
    // replaces it whole.
    void clearSection(std::u16string_view section) { fDocument.clearSection(section); }

    void writeString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void writeInteger(std::u16string_view section, std::u16string_view key, int value);

    // Writes the whole file, replacing it atomically.
    void updateFile();

    // The bytes updateFile would write now.
    std::string toBytes() const;

    TextEncoding encoding() const { return fEncoding; }

private:
    IniFile(std::u16string_view fileName, const std::string_view* bytes);
    TextEncoder encode(TextEncoding& encoding) const;

    std::u16string fFileName;
    IniDocument fDocument;
    TextEncoding fEncoding = TextEncoding::Ansi;
};
