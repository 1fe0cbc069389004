#include "platform/TMemIniFile.h"

#include "platform/FileAccess.h"

#include <QStringView>

#include <cstdint>
#include <optional>

namespace {

std::optional<int> parseHex(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar ch : digits) {
        const char16_t c = ch.unicode();
        std::uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        if (value > 0x0FFFFFFFu)
            return std::nullopt;
        value = value << 4 | digit;
    }
    // Up to FFFFFFFF is taken as the 32-bit pattern: $FFFFFFFF reads as -1.
    return static_cast<int>(value);
}

std::optional<int> parseDecimal(QStringView text)
{
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.sliced(1);
    if (text.isEmpty())
        return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

std::optional<int> parseInteger(QStringView text)
{
    if (text.startsWith(u'$'))
        return parseHex(text.sliced(1));
    if (text.startsWith(u"0x", Qt::CaseInsensitive))
        return parseHex(text.sliced(2));
    if (text.startsWith(u'x', Qt::CaseInsensitive))
        return parseHex(text.sliced(1));
    return parseDecimal(text);
}

}  // namespace

TMemIniFile::TMemIniFile(const QString& fileName) : TMemIniFile(fileName, nullptr) {}

TMemIniFile::TMemIniFile(const QString& fileName, const QByteArray* bytes) : fileName_(fileName)
{
    std::optional<QByteArray> read;
    if (!bytes) {
        read = FileAccess::readWholeFile(fileName);
        if (!read)
            return;
        bytes = &*read;
    }
    DecodedText decoded = decodeText(*bytes);
    read.reset();  // frees a big file's bytes before its text is parsed
    document_ = IniDocument(std::move(decoded.text));
    encoding_ = decoded.encoding;
}

TMemIniFile TMemIniFile::FromBytes(const QByteArray& bytes, const QString& fileName)
{
    return TMemIniFile(fileName, &bytes);
}

QString TMemIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const std::optional<QStringView> value = document_.value(section, key);
    return value ? value->toString() : def;
}

int TMemIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const std::optional<QStringView> value = document_.value(section, key);
    if (!value)
        return def;
    return parseInteger(*value).value_or(def);
}

bool TMemIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const std::optional<QStringView> value = document_.value(section, key);
    if (!value)
        return def;
    const std::optional<int> number = parseInteger(*value);
    return number ? *number != 0 : def;
}

void TMemIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    document_.setValue(section, key, value);
}

void TMemIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    document_.setValue(section, key, QString::number(value));
}

QByteArray TMemIniFile::encode(TextEncoding& encoding) const
{
    // No sections means no content at all, not even a byte-order mark.
    if (document_.isEmpty())
        return {};
    for (;;) {
        TextEncoder encoder(encoding, document_.writtenLength());
        bool complete = true;
        document_.write([&](QStringView piece) { complete = encoder.add(piece); });
        if (complete && (encoding != TextEncoding::Ansi || !encoder.readsAsUtf8()))
            return encoder.take();
        // ANSI cannot hold some character, or its bytes would read back as
        // UTF-8 and so as other characters. Rather than lose characters,
        // use an encoding that holds them all and that readers know by its
        // mark.
        encoding = TextEncoding::Utf8WithBom;
    }
}

QByteArray TMemIniFile::ToBytes() const
{
    TextEncoding encoding = encoding_;
    return encode(encoding);
}

void TMemIniFile::UpdateFile()
{
    TextEncoding encoding = encoding_;
    const QByteArray bytes = encode(encoding);
    FileAccess::replaceWholeFile(fileName_, bytes);
    // A file that had to change to UTF-8 stays so, as it would when read back.
    encoding_ = encoding;
}
