// Names and files through the real bank and its files: whatever ROUTe:LABel
// and ROUTe:PATH:DEFine accept comes back identical from MMEMory:STORe and
// LOAD, whatever they refuse changes nothing, and a store never replaces a
// file that is no configuration.
#include "TestRegistry.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include "bank/Station.h"
#include "remote/BankAccess.h"
#include "remote/ScpiSession.h"

#include <QFile>
#include <QTest>

#include <string>

using namespace testsupport;
using vornalis::remote::BankAccess;
using vornalis::remote::ScpiSession;

namespace {

// A SCPI string of any bytes: quotes doubled.
std::string quotedText(const QByteArray& text)
{
    std::string out = "\"";
    // Goes byte by byte and doubles only the quote, so a NUL or a backslash travels as it is: the
    // four bytes a, backslash, quote, b become the quoted text "a\""b".
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

// A session over the program's own bank and files, its folder the fixture's.
struct Bench {
    // The order of these members matters: access is built from the fixture's station and folder,
    // and session from access. C++ initialises them in declaration order and destroys them in
    // reverse.
    MainWindowFixture f;
    BankAccess access{f.windows->station().bank, f.windows->station().files, f.workDir.path(), "SIM", "test"};
    ScpiSession session{access};

    // The whole answer line without its LF.
    QByteArray ask(const std::string& message)
    {
        QByteArray reply = QByteArray::fromStdString(session.execute(message));
        if (reply.endsWith('\n'))
            reply.chop(1);
        return reply;
    }
    // The next error's code, 0 when none.
    int errorCode() { return ask("SYST:ERR?").split(',').front().toInt(); }
    // A file that cannot be opened reads as an empty array, just as an empty file does.
    QByteArray readFile(const QString& name) const
    {
        QFile file(f.path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}

}  // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus _data. Each run
// builds its own Bench, so no label, route or queued error carries over from one row to the next.
class RemoteNamesTest : public QObject {
    Q_OBJECT
private slots:
    void whatIsAcceptedComesBackFromAFile_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("label");  // the label's answer, quoted; empty when refused
        QTest::addColumn<int>("labelError");
        QTest::addColumn<QByteArray>("route");  // the route catalog's answer; empty when refused
        QTest::addColumn<int>("routeError");

        const QByteArray k1000 = repeated('k', 1000);
        const QByteArray r100 = repeated('r', 100);
        // The length is given because the array would otherwise end at the NUL and the row would
        // test a plain "a".
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray() << -224 << QByteArray() << -224;
        QTest::newRow("vertical tab") << QByteArray("a\vb") << QByteArray() << -224 << QByteArray() << -224;
        QTest::newRow("form feed") << QByteArray("\fab") << QByteArray() << -224 << QByteArray() << -224;
        // C2 85 is the UTF-8 form of U+0085, so the refusal has to look at characters, not only at
        // bytes below 0x20.
        QTest::newRow("C1") << QByteArray("a\xC2\x85") << QByteArray() << -224 << QByteArray() << -224;
        // The literal is split because a hex escape takes every hex digit that follows; unsplit,
        // the a and b would be read as part of \xBF.
        QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBF" "ab") << QByteArray("\"\xEF\xBB\xBF" "ab\"")
                                               << 0 << QByteArray("\"\xEF\xBB\xBF" "ab\"") << 0;
        QTest::newRow("byte-order mark inside")
            << QByteArray("a\xEF\xBB\xBF" "b") << QByteArray("\"a\xEF\xBB\xBF" "b\"") << 0
            << QByteArray("\"a\xEF\xBB\xBF" "b\"") << 0;
        QTest::newRow("[") << QByteArray("[ab") << QByteArray("\"[ab\"") << 0 << QByteArray("\"[ab\"") << 0;
        QTest::newRow("a section's name") << QByteArray("[Relay 1]") << QByteArray("\"[Relay 1]\"") << 0
                                          << QByteArray("\"[Relay 1]\"") << 0;
        QTest::newRow(";") << QByteArray(";ab") << QByteArray("\";ab\"") << 0 << QByteArray() << -224;
        // The leading blank is dropped from the label, and it does not hide the semicolon from the
        // route's check.
        QTest::newRow("; after a blank") << QByteArray(" ;ab") << QByteArray("\";ab\"") << 0 << QByteArray() << -224;
        QTest::newRow("=") << QByteArray("a=b") << QByteArray("\"a=b\"") << 0 << QByteArray() << -224;
        QTest::newRow("blanks at either end") << QByteArray("  a b  ") << QByteArray("\"a b\"") << 0
                                              << QByteArray("\"a b\"") << 0;
        // CR LF counts as one line break and becomes a single blank, as a lone CR or LF does. A
        // label is accepted in that form; a route name is refused.
        QTest::newRow("CR LF, CR, LF") << QByteArray("a\r\nb\rc\nd") << QByteArray("\"a b c d\"") << 0 << QByteArray()
                                       << -224;
        // The answer doubles the backslash as well as the quote, while quotedText sends the
        // backslash single.
        QTest::newRow("backslash and quote") << QByteArray("a\\\"b") << QByteArray("\"a\\\\\"\"b\"") << 0
                                             << QByteArray("\"a\\\\\"\"b\"") << 0;
        QTest::newRow("beyond the code page") << QByteArray("\xCE\xA9 \xC3\xA9") << QByteArray("\"\xCE\xA9 \xC3\xA9\"")
                                              << 0 << QByteArray("\"\xCE\xA9 \xC3\xA9\"") << 0;
        QTest::newRow("100 characters") << r100 << '"' + r100 + '"' << 0 << '"' + r100 + '"' << 0;
        // The two limits differ: a route name ends at 100 characters, a label at 1000. Being too
        // long gives -223, where forbidden content gives -224.
        QTest::newRow("101 characters") << r100 + 'r' << '"' + r100 + "r\"" << 0 << QByteArray() << -223;
        QTest::newRow("1000 characters") << k1000 << '"' + k1000 + '"' << 0 << QByteArray() << -223;
        QTest::newRow("1001 characters") << k1000 + 'k' << QByteArray() << -223 << QByteArray() << -223;
    }

    void whatIsAcceptedComesBackFromAFile()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, label);
        QFETCH(int, labelError);
        QFETCH(QByteArray, route);
        QFETCH(int, routeError);
        Bench b;
        // A file of the labels as they were, and no routes.
        b.ask("MMEM:STOR:STAT \"before\"");
        QCOMPARE(b.errorCode(), 0);
        const QByteArray labelBefore = b.ask("ROUT:LAB:REL? 2");
        QCOMPARE(b.ask("ROUT:PATH:CAT?"), QByteArray("\"\""));

        // The same text is tried as a label and as a route name, with the error read after each,
        // so that each code belongs to its own command.
        b.ask("ROUT:LAB:REL " + quotedText(written) + ",(@2)");
        QCOMPARE(b.errorCode(), labelError);
        b.ask("ROUT:PATH:DEF " + quotedText(written) + ",(@12)");
        QCOMPARE(b.errorCode(), routeError);
        const QByteArray labelNow = b.ask("ROUT:LAB:REL? 2");
        const QByteArray routeNow = b.ask("ROUT:PATH:CAT?");
        // An empty expectation stands for a refusal, and then the label read before the attempt
        // must still be there.
        QCOMPARE(labelNow, label.isEmpty() ? labelBefore : label);
        QCOMPARE(routeNow, route.isEmpty() ? QByteArray("\"\"") : route);
        // Refused both ways: nothing is even marked unsaved.
        QCOMPARE(b.f.windows->station().bank.labelsChanged(), !label.isEmpty() || !route.isEmpty());

        // Stored, the earlier file loaded over it, then it loaded again.
        b.ask("MMEM:STOR:STAT \"names\"");
        QCOMPARE(b.errorCode(), 0);
        // Without this step the last comparisons would pass even if a load did nothing, since the
        // bank would still hold the new names.
        b.ask("MMEM:LOAD:STAT \"before\"");
        QCOMPARE(b.errorCode(), 0);
        QCOMPARE(b.ask("ROUT:LAB:REL? 2"), labelBefore);
        b.ask("MMEM:LOAD:STAT \"names\"");
        QCOMPARE(b.errorCode(), 0);
        QCOMPARE(b.ask("ROUT:LAB:REL? 2"), labelNow);
        QCOMPARE(b.ask("ROUT:PATH:CAT?"), routeNow);
        // The route is asked for by the text as first written, so the lookup must tidy it as the
        // definition did: "  a b  " has to find the route listed as "a b".
        if (!route.isEmpty())
            QCOMPARE(b.ask("ROUT:PATH:DEF? " + quotedText(written)), QByteArray("(@12)"));
    }

    // A store under a name whose file is no configuration leaves it byte
    // for byte, with the words a load of it gets; a configuration is replaced.
    void aStoreReplacesOnlyAConfiguration_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("notes") << QByteArray("shopping list\nmilk\n") << false;
        // Seven bytes are counted out because the content holds a NUL, and the literal is split so
        // that the E is not read as a hex digit of \x7F.
        QTest::newRow("binary") << QByteArray("\x7F" "ELF\x00\x01\x02", 7) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("another section only") << QByteArray("[Notes]\r\nRelayLabel=x\r\n") << false;
        QTest::newRow("a switch's section") << QByteArray("[Relay 3]\r\nTopLabel=old\r\n") << true;
    }

    void aStoreReplacesOnlyAConfiguration()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, replaced);
        Bench b;
        {
            // The inner block closes the file, which flushes the content to disk before the
            // session looks at it.
            QFile file(b.f.path(QStringLiteral("other.RFSwitchConfig")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        b.ask("MMEM:STOR:STAT \"other\"");
        // The whole answer is kept, not just its code, because the load further down must give the
        // same words.
        const QByteArray stored = b.ask("SYST:ERR?");
        if (replaced) {
            QCOMPARE(stored, QByteArray("0,\"No error\""));
            // The old content had only [Relay 3], so a [Relay 5] section can only come from the
            // store.
            QVERIFY(b.readFile(QStringLiteral("other.RFSwitchConfig")).contains("[Relay 5]"));
            return;
        }
        QVERIFY2(stored.startsWith("-250,"), stored.constData());
        QCOMPARE(b.readFile(QStringLiteral("other.RFSwitchConfig")), content);
        b.ask("MMEM:LOAD:STAT \"other\"");
        QCOMPARE(b.ask("SYST:ERR?"), stored);
    }
};

VORNALIS_TEST(RemoteNamesTest);
#include "tst_remotenames.moc"
