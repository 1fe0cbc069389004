// Feeds arbitrary bytes to the configuration file reader. Whatever it makes
// of them, writing, reading back and writing again must give the very same
// bytes, and a value written must read back unchanged.
#include "platform/TMemIniFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& a, const QByteArray& b)
{
    std::fprintf(stderr, "%s\n--- first (%lld bytes)\n%s\n--- second (%lld bytes)\n%s\n", what,
                 static_cast<long long>(a.size()), a.toHex(' ').constData(),
                 static_cast<long long>(b.size()), b.toHex(' ').constData());
    std::abort();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// A value that can stand on one line as written: no line breaks, no blanks
// at either end.
QString lineValue(const QByteArray& bytes)
{
    QString value = QString::fromLatin1(bytes);
    value.replace(u'\r', u'_').replace(u'\n', u'_');
    while (!value.isEmpty() && isBlank(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && isBlank(value.back()))
        value.chop(1);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString name = QStringLiteral("fuzz.RFSwitchConfig");
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QByteArray written = TMemIniFile::FromBytes(input, name).ToBytes();
    TMemIniFile reread = TMemIniFile::FromBytes(written, name);
    const QByteArray rewritten = reread.ToBytes();
    if (rewritten != written)
        fail("written form changed when read back and written again", written, rewritten);

    // Look-ups with names taken from the input.
    const qsizetype third = input.size() / 3;
    const QString section = QString::fromLatin1(input.first(third));
    const QString key = QString::fromLatin1(input.sliced(third, third));
    (void)reread.ReadString(section, key, QString());
    (void)reread.ReadInteger(section, key, 0);
    (void)reread.ReadBool(section, key, false);

    // A value written into whatever the input holds reads back unchanged.
    const QString value = lineValue(input.sliced(2 * third));
    reread.WriteString(QStringLiteral("Relay 1"), QStringLiteral("RelayLabel"), value);
    reread.WriteInteger(QStringLiteral("Relay 2"), QStringLiteral("SelPosition"), int(size));
    const QByteArray updated = reread.ToBytes();
    const TMemIniFile loaded = TMemIniFile::FromBytes(updated, name);
    if (loaded.ReadString(QStringLiteral("relay 1"), QStringLiteral("RELAYLABEL"), QStringLiteral("<none>")) != value
        || loaded.ReadInteger(QStringLiteral("Relay 2"), QStringLiteral("SelPosition"), -1) != int(size))
        fail("written values did not read back", value.toUtf8(), updated);
    if (loaded.ToBytes() != updated)
        fail("updated file changed when read back and written again", updated, loaded.ToBytes());
    return 0;
}
