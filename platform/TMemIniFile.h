// A configuration file held in memory: read whole when constructed, changed
// in memory, written whole by UpdateFile.
//
// Names of sections and keys match without regard to case. Where a section or
// key occurs more than once, the first occurrence is read and updated and all
// of them are written back. The file is rewritten in normal form (comments,
// blank lines and lines outside sections dropped) in the encoding it was read
// in; a file without a byte-order mark is written in the ANSI code page,
// unless that would lose characters, when it becomes UTF-8 with a mark.
// Errors are EFileOpenError and EFileCreateError from FileError.h.
#pragma once

#include "platform/FileError.h"
#include "platform/IniDocument.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QString>

class TMemIniFile {
public:
    // Reads the whole file; a missing file reads as empty. Throws
    // EFileOpenError when the file exists but cannot be read.
    explicit TMemIniFile(const QString& fileName);

    // Parses bytes as if they were the content of `fileName`, without
    // touching the disk.
    static TMemIniFile FromBytes(const QByteArray& bytes, const QString& fileName = QString());

    QString FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal with an optional sign, or hexadecimal after "$", "0x" or "x";
    // anything else, or a value outside 32 bits, reads as `def`.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // An integer as ReadInteger reads it, nonzero meaning true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    // Writes the whole file, replacing it atomically. Throws EFileCreateError.
    void UpdateFile();

    // The bytes UpdateFile would write now.
    QByteArray ToBytes() const;

private:
    TMemIniFile(const QString& fileName, const QByteArray* bytes);
    QByteArray encode(TextEncoding& encoding) const;

    QString fileName_;
    IniDocument document_;
    TextEncoding encoding_ = TextEncoding::Ansi;
};
