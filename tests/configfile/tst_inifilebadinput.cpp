// Any bytes at all load without crash or hang, and what is written from
// them reads back and writes again to the very same bytes.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/TMemIniFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(random.bounded(256));
    return out;
}

// Sections of relay settings, repeated until the file reaches `size` bytes.
QByteArray relaySections(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 512);
    for (int n = 1; out.size() < size; ++n) {
        const QByteArray num = QByteArray::number(n);
        out += "[Relay " + num + "]\r\nInputBankLabel=INPUT BANK " + num + "\r\nRelayLabel=RELAY " + num
            + "\r\nOutputLabel=LABEL\r\nOutputNameLabel=OUTPUT " + num
            + "\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\nRightLabel=LABEL\r\nSelPosition="
            + QByteArray::number(n % 8) + "\r\n\r\n";
    }
    return out;
}

}  // namespace

class TestIniFileBadInput : public QObject {
    Q_OBJECT

private slots:
    void loadsAndWritesStably_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("section");  // a value that must be found
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        const QByteArray fiftyMb = relaySections(50 << 20);
        QTest::newRow("50 MB of settings") << fiftyMb << "RELAY 200000" << "relaylabel" << "RELAY 200000";
        QTest::newRow("random bytes") << randomBytes(1 << 20, 1) << "" << "" << "";
        QTest::newRow("random bytes after a UTF-16 mark")
            << QByteArray("\xFF\xFE") + randomBytes((1 << 20) + 1, 2) << "" << "" << "";
        QTest::newRow("random bytes after a UTF-8 mark")
            << QByteArray("\xEF\xBB\xBF") + randomBytes(1 << 20, 3) << "" << "" << "";
        QByteArray lines;
        for (int i = 0; i < 20000; ++i)
            lines += (i % 3 ? "k" : "[s") + QByteArray::number(i % 97) + (i % 5 ? "]=" : "= ") + randomBytes(i % 40, quint32(i)) + "\n";
        QTest::newRow("random short lines") << lines << "" << "" << "";
        QTest::newRow("NUL bytes")
            << QByteArray(65536, '\0') + QByteArray("\r\n[\0]\r\n\0=\0\r\n", 12) + QByteArray(65536, '\0')
            << QString(QChar(0)) << QString(QChar(0)) << QString(QChar(0));
        QTest::newRow("1 MB line")
            << "[A]\r\nk=" + QByteArray(1 << 20, 'v') + "\r\n" + QByteArray(1 << 20, 'w') + "\r\n[" + QByteArray(1 << 20, 'n') + "]\r\nz=1\r\n"
            << "A" << "k" << QString(1 << 20, QLatin1Char('v'));
        QByteArray manySections;
        for (int i = 0; i < 10000; ++i)
            manySections += "[Section " + QByteArray::number(i) + "]\r\nkey=" + QByteArray::number(i) + "\r\n";
        QTest::newRow("ten thousand sections") << manySections << "section 9999" << "KEY" << "9999";
        QTest::newRow("line breaks only") << QByteArray(1 << 20, '\r') + QByteArray(1 << 20, '\n') << "" << "" << "";
        QTest::newRow("brackets only") << QByteArray(1 << 19, '[') + QByteArray(1 << 19, ']') << "" << "" << "";
        QTest::newRow("one equals sign") << QByteArray("[A]\r\n=") << "A" << "" << "";
    }
    void loadsAndWritesStably()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("bad.RFSwitchConfig");
        QVERIFY(testsupport::writeFileBytes(path, input));

        TMemIniFile first(path);
        if (!section.isEmpty() || !key.isEmpty())
            QCOMPARE(first.ReadString(section, key, "<missing>"), value);
        first.UpdateFile();
        const QByteArray written = testsupport::readFileBytes(path);

        TMemIniFile second(path);
        if (!section.isEmpty() || !key.isEmpty())
            QCOMPARE(second.ReadString(section, key, "<missing>"), value);
        second.UpdateFile();
        QVERIFY(testsupport::readFileBytes(path) == written);  // QCOMPARE would print megabytes
    }
};

VORNALIS_TEST(TestIniFileBadInput);

#include "tst_inifilebadinput.moc"
