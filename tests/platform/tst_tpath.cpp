// File-name arithmetic: changing the extension and taking the bare name.
#include "TestRegistry.h"

#include "platform/TPath.h"

#include <QTest>

// Runs one table of paths through two TPath functions. Qt Test pairs names with names_data by the
// _data suffix and calls names once for each row. Both functions get the same path, so a row fixes
// where the extension starts and what remains without folders and extension.
class TestTPath : public QObject {
    Q_OBJECT

private slots:
    void names_data()
    {
        // The column names and types must match the QFETCH lines in names, a mismatch shows only
        // at run time. Qt Test stores the plain literals as QString, which is why they fit these
        // columns.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("bareName");

        const QString cfg = QStringLiteral(".RFSwitchConfig");
        QTest::newRow("no extension") << "/home/u/Vornalis" << cfg << "/home/u/Vornalis.RFSwitchConfig" << "Vornalis";
        QTest::newRow("another extension") << "/opt/app/Vornalis.exe" << cfg << "/opt/app/Vornalis.RFSwitchConfig" << "Vornalis";
        QTest::newRow("already right") << "/a/b.RFSwitchConfig" << cfg << "/a/b.RFSwitchConfig" << "b";
        QTest::newRow("two extensions, last replaced") << "/a/b.tar.gz" << cfg << "/a/b.tar.RFSwitchConfig" << "b.tar";
        // The search for a dot has to stop at the last separator. Otherwise the dot in v1.2 would
        // count and the result would be /my.apps/v1.RFSwitchConfig.
        QTest::newRow("dots in folder names") << "/my.apps/v1.2/Vornalis" << cfg << "/my.apps/v1.2/Vornalis.RFSwitchConfig" << "Vornalis";
        QTest::newRow("dots in folders and name") << "/my.apps/v1.2/Vornalis.bin" << cfg << "/my.apps/v1.2/Vornalis.RFSwitchConfig" << "Vornalis";
#ifdef _WIN32
        QTest::newRow("Windows folders") << "C:\\Program Files\\my.dir\\Vornalis" << cfg << "C:\\Program Files\\my.dir\\Vornalis.RFSwitchConfig" << "Vornalis";
        // Either separator can end the folder part: here it is the backslash after x.y.
        QTest::newRow("mixed separators") << "C:/x.y\\Vornalis.exe" << cfg << "C:/x.y\\Vornalis.RFSwitchConfig" << "Vornalis";
#else
        QTest::newRow("a backslash is part of the name") << "/a/b\\c.txt" << cfg << "/a/b\\c.RFSwitchConfig" << "b\\c";
#endif
        // A final dot is an empty extension, so it is replaced and not doubled.
        QTest::newRow("trailing dot") << "/a/Vornalis." << cfg << "/a/Vornalis.RFSwitchConfig" << "Vornalis";
        // The last dot of the name starts the extension, also when it is the first character.
        QTest::newRow("leading dot") << "/home/u/.vornalis" << cfg << "/home/u/.RFSwitchConfig" << "";
        QTest::newRow("leading dot and an extension") << "/home/u/.vornalis.ini" << cfg << "/home/u/.vornalis.RFSwitchConfig" << ".vornalis";
        QTest::newRow("the extension alone") << "/a/.RFSwitchConfig" << cfg << "/a/.RFSwitchConfig" << "";
        QTest::newRow("no folder") << "Vornalis.exe" << cfg << "Vornalis.RFSwitchConfig" << "Vornalis";
        QTest::newRow("extension without its dot") << "/a/b.exe" << "RFSwitchConfig" << "/a/b.RFSwitchConfig" << "b";
        QTest::newRow("empty extension removes it") << "/a/b.exe" << "" << "/a/b" << "b";
        // With no name after the separator there is nothing to change, and the folder's .d stays.
        QTest::newRow("ends in a separator") << "/a/b.d/" << cfg << "/a/b.d/" << "";
        QTest::newRow("empty path") << "" << cfg << "" << "";
    }
    void names()
    {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(QString, changed);
        QFETCH(QString, bareName);
        // QCOMPARE leaves the function when it fails, so the bare name is then not compared for
        // that row.
        QCOMPARE(TPath::ChangeExtension(path, ext), changed);
        QCOMPARE(TPath::GetFileNameWithoutExtension(path), bareName);
    }
};

VORNALIS_TEST(TestTPath);

#include "tst_tpath.moc"
