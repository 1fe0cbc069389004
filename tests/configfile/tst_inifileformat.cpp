// The text form of configuration files: what is read from given bytes and
// exactly which bytes are written back.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/TMemIniFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <climits>

namespace {

// Keeps embedded NUL bytes, which a plain const char* would cut off.
template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out = bigEndian ? bytes("\xFE\xFF") : bytes("\xFF\xFE");
    for (const QChar ch : text) {
        const char hi = char(ch.unicode() >> 8);
        const char lo = char(ch.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

const QString kMissing = QStringLiteral("<missing>");

// One step applied to a loaded file: a write, or a read and the value it
// must give (kMissing when the key must not be found).
struct IniOp {
    enum Kind { Write, WriteInteger, Expect } kind;
    QString section;
    QString key;
    QString text;
    int number = 0;
};
using IniOps = QList<IniOp>;

IniOp write(const QString& section, const QString& key, const QString& value)
{
    return {IniOp::Write, section, key, value};
}
IniOp writeInteger(const QString& section, const QString& key, int value)
{
    return {IniOp::WriteInteger, section, key, {}, value};
}
IniOp expect(const QString& section, const QString& key, const QString& value)
{
    return {IniOp::Expect, section, key, value};
}
IniOp missing(const QString& section, const QString& key)
{
    return expect(section, key, kMissing);
}

}  // namespace

Q_DECLARE_METATYPE(IniOp)

class TestIniFileFormat : public QObject {
    Q_OBJECT

private:
    // Loads `input` from disk (no file when it is null), applies the steps,
    // writes the file and compares its bytes with `expected`.
    void runCase()
    {
        QFETCH(QByteArray, input);
        QFETCH(IniOps, ops);
        QFETCH(QByteArray, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("case.RFSwitchConfig"));
        if (!input.isNull())
            QVERIFY(testsupport::writeFileBytes(path, input));

        TMemIniFile ini(path);
        for (const IniOp& op : ops) {
            switch (op.kind) {
            case IniOp::Write:
                ini.WriteString(op.section, op.key, op.text);
                break;
            case IniOp::WriteInteger:
                ini.WriteInteger(op.section, op.key, op.number);
                break;
            case IniOp::Expect:
                QCOMPARE(ini.ReadString(op.section, op.key, kMissing), op.text);
                break;
            }
        }
        QCOMPARE(ini.ToBytes(), expected);
        ini.UpdateFile();
        QCOMPARE(testsupport::readFileBytes(path), expected);
    }

    void addColumns()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<IniOps>("ops");
        QTest::addColumn<QByteArray>("expected");
    }

private slots:
    void textForm_data()
    {
        addColumns();
        const QString A = QStringLiteral("A");

        QTest::newRow("empty file") << bytes("") << IniOps{missing(A, "k")} << bytes("");
        QTest::newRow("no file") << QByteArray() << IniOps{missing(A, "k")} << bytes("");
        QTest::newRow("normal form kept")
            << bytes("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\ny=\r\n\r\n")
            << IniOps{expect(A, "k", "v"), expect("B", "x", "1"), expect("B", "y", "")}
            << bytes("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\ny=\r\n\r\n");
        QTest::newRow("blanks around lines, names and values")
            << bytes("  [ A ]\t \r\n\t k \t=\t v  w \v\f\r\n")
            << IniOps{expect(A, "k", "v  w")} << bytes("[A]\r\nk=v  w\r\n\r\n");
        QTest::newRow("CR LF, LF and CR all end lines")
            << bytes("[A]\nk=1\rl=2\r\nm=3\n\r\n[B]")
            << IniOps{expect(A, "k", "1"), expect(A, "l", "2"), expect(A, "m", "3")}
            << bytes("[A]\r\nk=1\r\nl=2\r\nm=3\r\n\r\n[B]\r\n\r\n");
        QTest::newRow("comments and blank lines dropped")
            << bytes("; top\r\n[A]\r\n\r\n;k=1\r\n  ; note\r\nk=2\r\n\r\n\r\n")
            << IniOps{expect(A, "k", "2"), missing(A, ";k")} << bytes("[A]\r\nk=2\r\n\r\n");
        QTest::newRow("lines before the first section dropped")
            << bytes("k=0\r\nstray\r\n[A]\r\nk=1") << IniOps{expect(A, "k", "1")}
            << bytes("[A]\r\nk=1\r\n\r\n");
        QTest::newRow("line without = kept but no key")
            << bytes("[A]\r\n  free text  \r\nk=1\r\n[x\r\nx]\r\n")
            << IniOps{missing(A, "free text"), expect(A, "k", "1")}
            << bytes("[A]\r\nfree text\r\nk=1\r\n[x\r\nx]\r\n\r\n");
        QTest::newRow("first = splits key from value")
            << bytes("[A]\r\nk = a = b\r\n==\r\n")
            << IniOps{expect(A, "k", "a = b"), expect(A, "", "=")}
            << bytes("[A]\r\nk=a = b\r\n==\r\n\r\n");
        QTest::newRow("empty value is a value")
            << bytes("[A]\r\nk=\r\n=v\r\n") << IniOps{expect(A, "k", ""), expect(A, "", "v")}
            << bytes("[A]\r\nk=\r\n=v\r\n\r\n");
        QTest::newRow("names match without case, file spelling kept")
            << bytes("[Relay 1]\r\nRelayLabel=X\r\n")
            << IniOps{expect("RELAY 1", "relaylabel", "X"), write("relay 1", "RELAYLABEL", "Y"),
                      expect("Relay 1", "RelayLabel", "Y")}
            << bytes("[Relay 1]\r\nRelayLabel=Y\r\n\r\n");
        QTest::newRow("non-ASCII names match without case")
            << bytes("[\xC3\x84rger]\r\n\xC3\x89tat=1\r\n\r\n")
            << IniOps{expect(QString::fromUtf8("\xC3\xA4RGER"), QString::fromUtf8("\xC3\xA9tat"), "1")}
            << bytes("[\xC3\x84rger]\r\n\xC3\x89tat=1\r\n\r\n");
        QTest::newRow("duplicate key: first read and updated, both kept")
            << bytes("[A]\r\nk=1\r\nK=2\r\n")
            << IniOps{expect(A, "k", "1"), write(A, "K", "3"), expect(A, "k", "3")}
            << bytes("[A]\r\nk=3\r\nK=2\r\n\r\n");
        QTest::newRow("duplicate section: first read and extended, both kept")
            << bytes("[A]\r\nk=1\r\n[B]\r\nb=1\r\n[a]\r\nk=2\r\nn=5\r\n")
            << IniOps{expect(A, "k", "1"), missing(A, "n"), write(A, "m", "x"), write("a", "k", "9")}
            << bytes("[A]\r\nk=9\r\nm=x\r\n\r\n[B]\r\nb=1\r\n\r\n[a]\r\nk=2\r\nn=5\r\n\r\n");
        QTest::newRow("new key goes to the end of its section")
            << bytes("[A]\r\nk=1\r\n[B]\r\nb=1\r\n")
            << IniOps{write(A, "new", "v"), expect(A, "new", "v"), missing("B", "new")}
            << bytes("[A]\r\nk=1\r\nnew=v\r\n\r\n[B]\r\nb=1\r\n\r\n");
        QTest::newRow("new section goes to the end")
            << bytes("[A]\r\nk=1\r\n") << IniOps{write("C", "k", "v"), write("C", "l", "w")}
            << bytes("[A]\r\nk=1\r\n\r\n[C]\r\nk=v\r\nl=w\r\n\r\n");
        QTest::newRow("repeated updates stay in place")
            << bytes("[A]\r\na=1\r\nb=2\r\nc=3")
            << IniOps{write(A, "b", "20"), write(A, "b", "21"), expect(A, "b", "21")}
            << bytes("[A]\r\na=1\r\nb=21\r\nc=3\r\n\r\n");
        QTest::newRow("odd section names")
            << bytes("[]\r\nk=1\r\n[ ]\r\n[a]b]\r\n[A] x\r\n")
            << IniOps{expect("", "k", "1"), write("a]b", "z", "2"), expect("A]B", "z", "2")}
            << bytes("[]\r\nk=1\r\n\r\n[]\r\n\r\n[a]b]\r\n[A] x\r\nz=2\r\n\r\n");
        QTest::newRow("empty section kept")
            << bytes("[A]\r\n[B]\r\nk=1") << IniOps{missing(A, "k")}
            << bytes("[A]\r\n\r\n[B]\r\nk=1\r\n\r\n");
        // Long sections are looked up through an index rather than line by
        // line; both ways must give the same answers.
        QByteArray longSection = "[Long]\r\n";
        QByteArray longSectionOut = "[Long]\r\n";
        for (int i = 0; i < 40; ++i) {
            longSection += "Key" + QByteArray::number(i) + " = " + QByteArray::number(i) + "\r\n";
            longSectionOut += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i == 30 ? 300 : i) + "\r\n";
            if (i == 20) {
                longSection += "KEY5=dup\r\nplain line\r\n";
                longSectionOut += "KEY5=dup\r\nplain line\r\n";
            }
        }
        QTest::newRow("long section")
            << longSection
            << IniOps{expect("LONG", "key5", "5"), expect("long", "KEY39", "39"), missing("Long", "plain line"),
                      missing("Long", "Key40"), write("long", "key30", "300"), write("Long", "New", "n"),
                      expect("Long", "KEY30", "300"), expect("Long", "new", "n")}
            << longSectionOut + "New=n\r\n\r\n";
        IniOps growing;
        QByteArray grownOut = "[A]\r\n";
        for (int i = 0; i < 20; ++i) {
            growing << write(A, QStringLiteral("k%1").arg(i), QString::number(i));
            grownOut += "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
        }
        for (int i = 0; i < 20; ++i)
            growing << expect(A, QStringLiteral("K%1").arg(i), QString::number(i));
        growing << write(A, "K3", "three") << expect(A, "k3", "three");
        grownOut.replace("k3=3\r\n", "k3=three\r\n");
        QTest::newRow("section growing long by writes") << QByteArray() << growing << grownOut + "\r\n";
        QTest::newRow("WriteInteger writes decimal")
            << QByteArray()
            << IniOps{writeInteger(A, "n", -42), writeInteger(A, "max", INT_MAX),
                      writeInteger(A, "min", INT_MIN), expect(A, "n", "-42")}
            << bytes("[A]\r\nn=-42\r\nmax=2147483647\r\nmin=-2147483648\r\n\r\n");
        QTest::newRow("NUL bytes are text")
            << bytes("[A]\r\nk=a\0b\r\n\0\r\n") << IniOps{expect(A, "k", QStringView(u"a\0b", 3).toString())}
            << bytes("[A]\r\nk=a\0b\r\n\0\r\n\r\n");
        QTest::newRow("written value kept as given")
            << QByteArray() << IniOps{write(A, "k", " padded "), expect(A, "k", " padded ")}
            << bytes("[A]\r\nk= padded \r\n\r\n");
    }
    void textForm() { runCase(); }

    void encodings_data()
    {
        addColumns();
        const QString A = QStringLiteral("A");
        const QString eAcuteEuro = QString::fromUtf8("\xC3\xA9\xE2\x82\xAC");
        const QString omega = QString::fromUtf8("\xCE\xA9");

        QTest::newRow("UTF-8 mark kept")
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n\r\n")
            << IniOps{expect(A, "k", QString::fromUtf8("\xC3\xA9")), write(A, "n", QString::fromUtf8("\xE2\x82\xAC\xCE\xA9"))}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xE2\x82\xAC\xCE\xA9\r\n\r\n");
        QTest::newRow("UTF-16 LE bytes")
            << bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20\r\0\n\0\r\0\n\0")
            << IniOps{expect(A, "k", eAcuteEuro)}
            << bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20\r\0\n\0\r\0\n\0");
        QTest::newRow("UTF-16 BE bytes")
            << bytes("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\0\xE9\x20\xAC\0\r\0\n\0\r\0\n")
            << IniOps{expect(A, "k", eAcuteEuro)}
            << bytes("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\0\xE9\x20\xAC\0\r\0\n\0\r\0\n");
        for (const bool bigEndian : {false, true}) {
            QTest::addRow("UTF-16 %s mark kept", bigEndian ? "BE" : "LE")
                << utf16(QStringLiteral("[A]\nk=") + eAcuteEuro, bigEndian)
                << IniOps{write(A, "n", omega), expect(A, "k", eAcuteEuro)}
                << utf16(QStringLiteral("[A]\r\nk=") + eAcuteEuro + QStringLiteral("\r\nn=") + omega
                             + QStringLiteral("\r\n\r\n"),
                         bigEndian);
        }
        QTest::newRow("UTF-16 unpaired surrogate kept")
            << bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x00\xD8\r\0\n\0\r\0\n\0")
            << IniOps{expect(A, "k", QString(QChar(0xD800)))}
            << bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x00\xD8\r\0\n\0\r\0\n\0");
        QTest::newRow("UTF-16 odd last byte")
            << bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0x")
            << IniOps{expect(A, "k", QStringLiteral("v\uFFFD"))}
            << utf16(QStringLiteral("[A]\r\nk=v\uFFFD\r\n\r\n"), false);
        QTest::newRow("ANSI")
            << bytes("[A]\r\nk=\xE9\x80\r\nt=\x8A\x9F\xFF\r\n\r\n")
            << IniOps{expect(A, "k", eAcuteEuro), expect(A, "t", QString::fromUtf8("\xC5\xA0\xC5\xB8\xC3\xBF")),
                      write(A, "n", QString::fromUtf8("\xC3\xBC\xE2\x80\xB0"))}
            << bytes("[A]\r\nk=\xE9\x80\r\nt=\x8A\x9F\xFF\r\nn=\xFC\x89\r\n\r\n");
        QTest::newRow("ANSI undefined bytes survive")
            << bytes("[A]\r\nk=\x81\x8D\x8F\x90\x9D\r\n\r\n")
            << IniOps{expect(A, "k", QStringLiteral("\u0081\u008D\u008F\u0090\u009D"))}
            << bytes("[A]\r\nk=\x81\x8D\x8F\x90\x9D\r\n\r\n");
        QByteArray everyHighByte = bytes("[A]\r\nk=");
        for (int b = 0x80; b <= 0xFF; ++b)
            everyHighByte += char(b);
        everyHighByte += bytes("\r\n\r\n");
        QTest::newRow("ANSI every high byte survives") << everyHighByte << IniOps{} << everyHighByte;
        QTest::newRow("ASCII file is ANSI")
            << bytes("[A]\r\nk=v\r\n") << IniOps{write(A, "n", QStringLiteral("\u20AC"))}
            << bytes("[A]\r\nk=v\r\nn=\x80\r\n\r\n");
        QTest::newRow("UTF-8 without mark stays so")
            << bytes("[A]\r\nk=\xC3\xA9\r\n\r\n")
            << IniOps{expect(A, "k", QString::fromUtf8("\xC3\xA9")), write(A, "n", QStringLiteral("\u20AC") + omega)}
            << bytes("[A]\r\nk=\xC3\xA9\r\nn=\xE2\x82\xAC\xCE\xA9\r\n\r\n");
        QTest::newRow("character outside ANSI makes UTF-8 with mark")
            << bytes("[A]\r\nk=\xE9\r\n") << IniOps{write(A, "n", omega)}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xCE\xA9\r\n\r\n");
        QTest::newRow("C1 control outside ANSI makes UTF-8 with mark")
            << bytes("[A]\r\nk=\x80\r\n") << IniOps{write(A, "n", QStringLiteral("\u0080"))}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xE2\x82\xAC\r\nn=\xC2\x80\r\n\r\n");
        // Without the mark these bytes would read back as UTF-8, as an e acute.
        QTest::newRow("ANSI that would read as UTF-8 makes UTF-8 with mark")
            << QByteArray() << IniOps{write(A, "k", QStringLiteral("\u00C3\u00A9"))}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xC2\xA9\r\n\r\n");
        QTest::newRow("ANSI read, UTF-8 once the comment is gone")
            << bytes("[A]\r\nk=\xC3\xA9\r\n;\xFF\r\n") << IniOps{expect(A, "k", QStringLiteral("\u00C3\u00A9"))}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xC2\xA9\r\n\r\n");
        QTest::newRow("new file in ANSI")
            << QByteArray() << IniOps{write(A, "k", eAcuteEuro)} << bytes("[A]\r\nk=\xE9\x80\r\n\r\n");
        QTest::newRow("new file outside ANSI")
            << QByteArray() << IniOps{write(A, "k", QString::fromUtf8("\xE6\x97\xA5\xF0\x9F\x98\x80"))}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xE6\x97\xA5\xF0\x9F\x98\x80\r\n\r\n");
        QTest::newRow("invalid UTF-8 is ANSI")
            << bytes("[A]\r\nk=\xC3(\r\n") << IniOps{expect(A, "k", QString::fromUtf8("\xC3\x83("))}
            << bytes("[A]\r\nk=\xC3(\r\n\r\n");
        QTest::newRow("overlong UTF-8 is ANSI")
            << bytes("[A]\r\nk=\xC0\xAF\r\n") << IniOps{expect(A, "k", QString::fromUtf8("\xC3\x80\xC2\xAF"))}
            << bytes("[A]\r\nk=\xC0\xAF\r\n\r\n");
        QTest::newRow("overlong three-byte UTF-8 is ANSI")
            << bytes("[A]\r\nk=\xE0\x80\xAF\r\n") << IniOps{expect(A, "k", QStringLiteral("\u00E0\u20AC\u00AF"))}
            << bytes("[A]\r\nk=\xE0\x80\xAF\r\n\r\n");
        QTest::newRow("overlong four-byte UTF-8 is ANSI")
            << bytes("[A]\r\nk=\xF0\x8F\xBF\xBF\r\n") << IniOps{expect(A, "k", QStringLiteral("\u00F0\u008F\u00BF\u00BF"))}
            << bytes("[A]\r\nk=\xF0\x8F\xBF\xBF\r\n\r\n");
        QTest::newRow("UTF-8 beyond U+10FFFF is ANSI")
            << bytes("[A]\r\nk=\xF4\x90\x80\x80\r\n") << IniOps{expect(A, "k", QStringLiteral("\u00F4\u0090\u20AC\u20AC"))}
            << bytes("[A]\r\nk=\xF4\x90\x80\x80\r\n\r\n");
        QTest::newRow("four-byte UTF-8 without mark")
            << bytes("[A]\r\nk=\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\r\n") << IniOps{expect(A, "k", QStringLiteral("\U0001F600\U0010FFFF"))}
            << bytes("[A]\r\nk=\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\r\n\r\n");
        QTest::newRow("UTF-8 surrogate is ANSI")
            << bytes("[A]\r\nk=\xED\xA0\x80\r\n") << IniOps{expect(A, "k", QStringLiteral("\u00ED\u00A0\u20AC"))}
            << bytes("[A]\r\nk=\xED\xA0\x80\r\n\r\n");
        QTest::newRow("UTF-8 cut short is ANSI")
            << bytes("[A]\r\nk=\xE2\x82") << IniOps{expect(A, "k", QStringLiteral("\u00E2\u201A"))}
            << bytes("[A]\r\nk=\xE2\x82\r\n\r\n");
        QTest::newRow("invalid UTF-8 after the mark")
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xFF\r\n") << IniOps{expect(A, "k", QStringLiteral("\uFFFD"))}
            << bytes("\xEF\xBB\xBF[A]\r\nk=\xEF\xBF\xBD\r\n\r\n");
        QTest::newRow("lone UTF-8 mark") << bytes("\xEF\xBB\xBF") << IniOps{missing(A, "k")} << bytes("");
        QTest::newRow("lone UTF-8 mark, then a write")
            << bytes("\xEF\xBB\xBF") << IniOps{write(A, "k", "v")}
            << bytes("\xEF\xBB\xBF[A]\r\nk=v\r\n\r\n");
        QTest::newRow("lone UTF-16 mark, then a write")
            << bytes("\xFF\xFE") << IniOps{write(A, "k", "v")}
            << utf16(QStringLiteral("[A]\r\nk=v\r\n\r\n"), false);
        // Only ASCII blanks are stripped, so a rewritten file reads the same
        // whether its bytes are taken as UTF-8 or as ANSI.
        QTest::newRow("non-ASCII spaces are not blanks")
            << bytes("[A]\r\nk=\xE2\x80\x83v\xC2\xA0\r\n\r\n")
            << IniOps{expect(A, "k", QStringLiteral("\u2003v\u00A0"))}
            << bytes("[A]\r\nk=\xE2\x80\x83v\xC2\xA0\r\n\r\n");
    }
    void encodings() { runCase(); }

    // A file written from scratch for five relays, byte for byte, and read
    // back and rewritten unchanged.
    void fiveRelaysFromScratch()
    {
        const QByteArray expected = bytes(
            "[Relay 1]\r\nInputBankLabel=INPUT BANK 1\r\nRelayLabel=RELAY 1\r\nOutputLabel=LABEL\r\n"
            "OutputNameLabel=OUTPUT 1\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
            "RightLabel=LABEL\r\nSelPosition=0\r\n\r\n"
            "[Relay 2]\r\nInputBankLabel=INPUT BANK 2\r\nRelayLabel=RELAY 2\r\nOutputLabel=LABEL\r\n"
            "OutputNameLabel=OUTPUT 2\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
            "RightLabel=LABEL\r\nSelPosition=0\r\n\r\n"
            "[Relay 3]\r\nInputBankLabel=INPUT BANK 3\r\nRelayLabel=RELAY 3\r\nOutputLabel=LABEL\r\n"
            "OutputNameLabel=OUTPUT 3\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
            "RightLabel=LABEL\r\nSelPosition=0\r\n\r\n"
            "[Relay 4]\r\nInputBankLabel=INPUT BANK 4\r\nRelayLabel=RELAY 4\r\nOutputLabel=LABEL\r\n"
            "OutputNameLabel=OUTPUT 4\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
            "RightLabel=LABEL\r\nSelPosition=0\r\n\r\n"
            "[Relay 5]\r\nInputBankLabel=INPUT BANK 5\r\nRelayLabel=RELAY 5\r\nOutputLabel=LABEL\r\n"
            "OutputNameLabel=OUTPUT 5\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
            "RightLabel=LABEL\r\nSelPosition=0\r\n\r\n");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Vornalis.RFSwitchConfig"));
        {
            TMemIniFile ini(path);
            for (int n = 1; n <= 5; ++n) {
                const QString section = QStringLiteral("Relay %1").arg(n);
                ini.WriteString(section, "InputBankLabel", QStringLiteral("INPUT BANK %1").arg(n));
                ini.WriteString(section, "RelayLabel", QStringLiteral("RELAY %1").arg(n));
                ini.WriteString(section, "OutputLabel", "LABEL");
                ini.WriteString(section, "OutputNameLabel", QStringLiteral("OUTPUT %1").arg(n));
                for (const char* side : {"BottomLabel", "LeftLabel", "TopLabel", "RightLabel"})
                    ini.WriteString(section, side, "LABEL");
                ini.WriteInteger(section, "SelPosition", 0);
            }
            ini.UpdateFile();
        }
        QCOMPARE(testsupport::readFileBytes(path), expected);

        TMemIniFile again(path);
        QCOMPARE(again.ReadString("Relay 3", "OutputNameLabel", kMissing), QStringLiteral("OUTPUT 3"));
        QCOMPARE(again.ReadInteger("Relay 5", "SelPosition", -1), 0);
        again.WriteInteger("Relay 2", "SelPosition", 0);
        again.UpdateFile();
        QCOMPARE(testsupport::readFileBytes(path), expected);
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("value");  // null: no such key
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expected");

        auto good = [](const char* name, const char* value, int expected) {
            QTest::newRow(name) << QByteArray(value) << true << expected;
        };
        auto bad = [](const char* name, const char* value) {
            QTest::newRow(name) << QByteArray(value) << false << 0;
        };
        good("zero", "0", 0);
        good("decimal", "42", 42);
        good("negative", "-42", -42);
        good("plus sign", "+42", 42);
        good("leading zeros", "0000000000000000000007", 7);
        good("largest", "2147483647", INT_MAX);
        good("smallest", "-2147483648", INT_MIN);
        good("blanks around", "  12\t", 12);
        good("dollar hex", "$1F", 31);
        good("dollar hex lower case", "$1f", 31);
        good("0x hex", "0x1F", 31);
        good("0X hex mixed case", "0X1f", 31);
        good("x hex", "x1F", 31);
        good("X hex", "X1f", 31);
        good("hex with leading zeros", "$00000000000000FF", 255);
        good("hex largest positive", "$7FFFFFFF", INT_MAX);
        good("hex high bit is negative", "0x80000000", INT_MIN);
        good("hex all ones is -1", "$FFFFFFFF", -1);
        bad("no such key", nullptr);
        bad("empty", "");
        bad("decimal too large", "2147483648");
        bad("decimal too small", "-2147483649");
        bad("far too large", "99999999999999999999999999");
        bad("hex beyond 32 bits", "$100000000");
        bad("word", "abc");
        bad("true is not an integer", "true");
        bad("fraction", "1.5");
        bad("trailing garbage", "12abc");
        bad("inner blank", "1 2");
        bad("sign alone", "-");
        bad("plus alone", "+");
        bad("double sign", "--1");
        bad("dollar alone", "$");
        bad("0x alone", "0x");
        bad("x alone", "x");
        bad("not a hex digit", "0x1G");
        bad("signed hex", "-$10");
        bad("non-ASCII digit", "\xD9\xA3");
        bad("full-width digit", "\xEF\xBC\x91");
    }
    void integers()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        QFETCH(int, expected);

        QByteArray content = "[S]\r\nother=5\r\n";
        if (!value.isNull())
            content += "k=" + value + "\r\n";
        const TMemIniFile ini = TMemIniFile::FromBytes(content, QStringLiteral("x.RFSwitchConfig"));
        for (const int def : {777, -555}) {
            QCOMPARE(ini.ReadInteger("S", "k", def), valid ? expected : def);
            QCOMPARE(ini.ReadInteger("s", "K", def), valid ? expected : def);
        }
        for (const bool def : {false, true})
            QCOMPARE(ini.ReadBool("S", "k", def), valid ? expected != 0 : def);
        QCOMPARE(ini.ReadInteger("missing section", "k", 9), 9);
    }
};

VORNALIS_TEST(TestIniFileFormat);

#include "tst_inifileformat.moc"
