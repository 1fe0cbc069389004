// Bytes of any kind load through TMemIniFile, and what is written from them
// reads back and writes again to the very same bytes. The cases of every
// kind are the console test's (inifile_test.cpp); one here shows that the
// face passes NUL characters in names and values through unchanged.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/TMemIniFile.h"

#include <QTemporaryDir>
#include <QTest>

class TestIniFileBadInput : public QObject {
    Q_OBJECT

private slots:
    void nulBytesWriteStably()
    {
        const QByteArray input =
            QByteArray(65536, '\0') + QByteArray("\r\n[\0]\r\n\0=\0\r\n", 12) + QByteArray(65536, '\0');
        const QString nul(QChar(0));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("bad.RFSwitchConfig");
        QVERIFY(testsupport::writeFileBytes(path, input));

        TMemIniFile first(path);
        QCOMPARE(first.ReadString(nul, nul, "<missing>"), nul);
        first.UpdateFile();
        const QByteArray written = testsupport::readFileBytes(path);

        TMemIniFile second(path);
        QCOMPARE(second.ReadString(nul, nul, "<missing>"), nul);
        second.UpdateFile();
        QVERIFY(testsupport::readFileBytes(path) == written);  // QCOMPARE would print kilobytes
    }
};

VORNALIS_TEST(TestIniFileBadInput);

#include "tst_inifilebadinput.moc"
