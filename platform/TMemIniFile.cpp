/*
 * Adapts the UTF-16 engine held in fFile to QString callers. Arguments go in as views, text
 * results come back as new strings, and the engine's file errors become exceptions that carry the
 * file name. Reads and writes of keys work on fFile in memory until UpdateFile is called.
 */
#include "platform/TMemIniFile.h"

#include "platform/Utf16Text.h"
#include "configfile/FileAccess.h"


namespace {

// Runs while the public constructor's delegation arguments are evaluated, so a failed open throws
// before any member is built.
IniFile readFile(const QString& fileName)
{
    try {
        return IniFile(utf16View(fileName));
    } catch (const FileAccessError& e) {
        throw EFileOpenError(fileName, QString::fromUtf8(e.what()));
    }
}

}  // namespace

TMemIniFile::TMemIniFile(const QString& fileName) : TMemIniFile(fileName, readFile(fileName)) {}

TMemIniFile::TMemIniFile(const QString& fileName, IniFile file) : fFileName(fileName), fFile(std::move(file)) {}

TMemIniFile TMemIniFile::FromBytes(const QByteArray& bytes, const QString& fileName)
{
    return TMemIniFile(fileName, IniFile::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                                    utf16View(fileName)));
}

QString TMemIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const std::optional<std::u16string_view> value = fFile.readString(utf16View(section), utf16View(key));
    // Only an absent result gives def; a value that is present but empty is returned as empty
    // text.
    return value ? toQString(*value) : def;
}

int TMemIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    return fFile.readInteger(utf16View(section), utf16View(key)).value_or(def);
}

bool TMemIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const std::optional<int> number = fFile.readInteger(utf16View(section), utf16View(key));
    // 2 and -1 give true and 0 gives false, while the word "true" is no integer and gives def.
    return number ? *number != 0 : def;
}

void TMemIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    fFile.writeString(utf16View(section), utf16View(key), utf16View(value));
}

void TMemIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    fFile.writeInteger(utf16View(section), utf16View(key), value);
}

QByteArray TMemIniFile::ToBytes() const
{
    const std::string bytes = fFile.toBytes();
    // The explicit length keeps zero bytes, which UTF-16 output holds for ASCII characters.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void TMemIniFile::UpdateFile()
{
    try {
        fFile.updateFile();
    } catch (const FileAccessError& e) {
        throw EFileCreateError(fFileName, QString::fromUtf8(e.what()));
    }
}
