// A configuration file held in memory: read whole when constructed, changed
// in memory, written whole by UpdateFile. The program's QString face of the
// engine in configfile/IniFile.h, which says how files are read and written.
// Errors are EFileOpenError and EFileCreateError from FileError.h.
#pragma once

#include "platform/FileError.h"
#include "configfile/IniFile.h"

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

    QString FileName() const { return fFileName; }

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
    TMemIniFile(const QString& fileName, IniFile file);

    QString fFileName;
    IniFile fFile;
};
