#include "configfile/IniFile.h"

#include "configfile/FileAccess.h"

#include <cstdint>

namespace {

std::optional<int> parseHex(std::u16string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char16_t c : digits) {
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

std::optional<int> parseDecimal(std::u16string_view text)
{
    const bool negative = text.starts_with(u'-');
    if (negative || text.starts_with(u'+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

std::u16string formatInteger(int value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The integer forms configuration files hold; nothing for anything else.
std::optional<int> parseInteger(std::u16string_view text)
{
    if (text.starts_with(u'$'))
        return parseHex(text.substr(1));
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        return parseHex(text.substr(2));
    if (text.starts_with(u'x') || text.starts_with(u'X'))
        return parseHex(text.substr(1));
    return parseDecimal(text);
}

}  // namespace

IniFile::IniFile(std::u16string_view fileName) : IniFile(fileName, nullptr) {}

namespace {

class DecodingSink final : public FileAccess::ByteSink {
public:
    void expect(std::size_t size) override { fDecoder = TextDecoder(size); }
    void add(std::string_view bytes) override { fDecoder.add(bytes); }
    DecodedText finish() { return fDecoder.finish(); }

private:
    TextDecoder fDecoder;
};

}  // namespace

IniFile::IniFile(std::u16string_view fileName, const std::string_view* bytes) : fFileName(fileName)
{
    DecodedText decoded;
    if (bytes) {
        decoded = decodeText(*bytes);
    } else {
        // Decoded as it is read, so that a big file's bytes are never held whole.
        DecodingSink sink;
        if (!FileAccess::readWholeFile(fileName, sink))
            return;
        decoded = sink.finish();
    }
    fDocument = IniDocument(std::move(decoded.text), decoded.lineFeeds);
    fEncoding = decoded.encoding;
}

IniFile IniFile::fromBytes(std::string_view bytes, std::u16string_view fileName)
{
    return IniFile(fileName, &bytes);
}

std::optional<std::u16string_view> IniFile::readString(std::u16string_view section, std::u16string_view key) const
{
    return fDocument.value(section, key);
}

std::optional<int> IniFile::readInteger(std::u16string_view section, std::u16string_view key) const
{
    const std::optional<std::u16string_view> value = fDocument.value(section, key);
    return value ? parseInteger(*value) : std::nullopt;
}

void IniFile::writeString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    fDocument.setValue(section, key, value);
}

void IniFile::writeInteger(std::u16string_view section, std::u16string_view key, int value)
{
    fDocument.setValue(section, key, formatInteger(value));
}

TextEncoder IniFile::encode(TextEncoding& encoding) const
{
    for (;;) {
        // No sections means no content at all, not even a byte-order mark.
        TextEncoder encoder(fDocument.isEmpty() ? TextEncoding::Ansi : encoding, fDocument.writtenLength());
        bool complete = true;
        fDocument.write([&](std::u16string_view piece) { complete = encoder.add(piece); });
        if (complete && (encoding != TextEncoding::Ansi || !encoder.readsAsUtf8()))
            return encoder;
        // ANSI cannot hold some character, or its bytes would read back as
        // UTF-8 and so as other characters. Rather than lose characters,
        // use an encoding that holds them all and that readers know by its
        // mark.
        encoding = TextEncoding::Utf8WithBom;
    }
}

std::string IniFile::toBytes() const
{
    TextEncoding encoding = fEncoding;
    return std::string(encode(encoding).bytes());
}

void IniFile::updateFile()
{
    TextEncoding encoding = fEncoding;
    const TextEncoder encoded = encode(encoding);
    FileAccess::replaceWholeFile(fFileName, encoded.bytes());
    // A file that had to change to UTF-8 stays so, as it would when read back.
    fEncoding = encoding;
}
