// The QString face of the configuration engine: TMemIniFile hands names,
// values and integers to the engine and back, through the disk. The text
// form itself, its encodings and the reading of integers are the console
// test's (inifile_test.cpp); here one case of each kind shows that the face
// passes them through.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/TMemIniFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <climits>

namespace {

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

}  // namespace

Q_DECLARE_METATYPE(IniOp)

class TestIniFileFormat : public QObject {
    Q_OBJECT

private slots:
    void passedThrough_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<IniOps>("ops");
        QTest::addColumn<QByteArray>("expected");
        const QString A = QStringLiteral("A");

        QTest::newRow("names match without case, file spelling kept")
            << QByteArray("[Relay 1]\r\nRelayLabel=X\r\n")
            << IniOps{expect("RELAY 1", "relaylabel", "X"), write("relay 1", "RELAYLABEL", "Y"),
                      expect("Relay 1", "RelayLabel", "Y"), expect("Relay 1", "other", kMissing)}
            << QByteArray("[Relay 1]\r\nRelayLabel=Y\r\n\r\n");
        QTest::newRow("text beyond ASCII, UTF-8 mark kept")
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n\r\n")
            << IniOps{expect(A, "k", QString::fromUtf8("\xC3\xA9")),
                      write(A, "n", QString::fromUtf8("\xE2\x82\xAC\xCE\xA9\xF0\x9F\x98\x80"))}
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xE2\x82\xAC\xCE\xA9\xF0\x9F\x98\x80\r\n\r\n");
        QTest::newRow("WriteInteger writes decimal")
            << QByteArray()
            << IniOps{writeInteger(A, "n", -42), writeInteger(A, "max", INT_MAX),
                      writeInteger(A, "min", INT_MIN), expect(A, "n", "-42")}
            << QByteArray("[A]\r\nn=-42\r\nmax=2147483647\r\nmin=-2147483648\r\n\r\n");
    }
    // Loads `input` from disk (no file when it is null), applies the steps,
    // writes the file and compares its bytes with `expected`.
    void passedThrough()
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

    // Which values are integers is the console test's; here the defaults
    // and ReadBool, which only the face has.
    void integerDefaultsAndBools_data()
    {
        QTest::addColumn<QByteArray>("value");  // null: no such key
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << QByteArray("0") << true << 0;
        QTest::newRow("dollar hex") << QByteArray("$1F") << true << 31;
        QTest::newRow("hex all ones is -1") << QByteArray("$FFFFFFFF") << true << -1;
        QTest::newRow("word") << QByteArray("abc") << false << 0;
        QTest::newRow("no such key") << QByteArray() << false << 0;
    }
    void integerDefaultsAndBools()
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
