// The compact line store under the log memo: lines split at breaks, edits
// that keep the other lines, and many mixed edits against a plain list.
#include "LogMemoSupport.h"
#include "TestRegistry.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace logmemotest;

// Checks the line store by comparing it with a QStringList that says what it should hold. Two
// data-driven tests feed rows of input and expected lines to a fresh store: one covers how
// appended values split into lines, the other single edits by index. A third test pins down the
// longest-line figure, and the last applies the same random edits to the store and to a plain
// list. Content is read back both line by line and as one joined text, so the line index and the
// joined form must agree.
class LogLinesTest : public QObject {
    Q_OBJECT
private slots:
    void appendSplitsAtLineBreaks_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing") << QStringList() << QStringList();
        QTest::newRow("one call") << QStringList{"WriteOutputBit(1, 5, -1);"}
                                  << QStringList{"WriteOutputBit(1, 5, -1);"};
        QTest::newRow("same value twice") << QStringList{"same", "same"} << QStringList{"same", "same"};
        QTest::newRow("empty value") << QStringList{""} << QStringList{""};
        QTest::newRow("LF inside") << QStringList{"a\nb"} << QStringList{"a", "b"};
        QTest::newRow("CRLF inside") << QStringList{"a\r\nb"} << QStringList{"a", "b"};
        QTest::newRow("lone CR") << QStringList{"a\rb"} << QStringList{"a", "b"};
        // The first CR is a break of its own and the CR LF after it is one more, so two breaks
        // give three empty lines.
        QTest::newRow("CR then CRLF") << QStringList{"\r\r\n"} << QStringList{"", "", ""};
        QTest::newRow("empty lines between") << QStringList{"a\n\nb", "", "c"} << QStringList{"a", "", "b", "", "c"};
        // A break at the end of a value opens an empty line that stays: "b" starts a line of its
        // own instead of filling it.
        QTest::newRow("trailing break") << QStringList{"a\n", "b"} << QStringList{"a", "", "b"};
        const QStringList beyondAscii{QStringLiteral("Grüße – 20 °C"), QStringLiteral("\U0001F600x")};
        QTest::newRow("beyond ASCII") << beyondAscii << beyondAscii;
    }
    void appendSplitsAtLineBreaks()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, lines);
        LogLines store;
        for (const QString& value : values)
            store.append(value);
        QCOMPARE(store.lineCount(), int(lines.size()));
        QCOMPARE(linesOf(store), lines);
        QCOMPARE(store.text(), lines.join(u'\n'));
        // Length is counted in UTF-16 units, as QString::size() does: the emoji plus "x" counts 3.
        // Starting from 0 also fixes what a store without lines must report.
        int longest = 0;
        for (const QString& line : lines)
            longest = std::max(longest, int(line.size()));
        QCOMPARE(store.maxLineLength(), longest);
        QCOMPARE(store.line(-1), QString());
        QCOMPARE(store.line(store.lineCount()), QString());
    }

    void editsKeepTheOtherLines_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("replace first, longer") << "replace" << 0 << "ZERO and more"
                                               << QStringList{"ZERO and more", "one", "two", "three"};
        QTest::newRow("replace middle, shorter") << "replace" << 2 << "2" << QStringList{"zero", "one", "2", "three"};
        QTest::newRow("replace newest") << "replace" << 3 << "THREE!" << QStringList{"zero", "one", "two", "THREE!"};
        QTest::newRow("replace with empty") << "replace" << 1 << "" << QStringList{"zero", "", "two", "three"};
        const QString one = QStringLiteral("ëins \U0001F600");
        QTest::newRow("replace beyond ASCII") << "replace" << 1 << one << QStringList{"zero", one, "two", "three"};
        // Index 4 is one past the last of the four lines, so nothing may change. The same index is
        // valid for an insert, where it means the end.
        QTest::newRow("replace past the end") << "replace" << 4 << "x" << QStringList{"zero", "one", "two", "three"};
        QTest::newRow("insert at top") << "insert" << 0 << "new" << QStringList{"new", "zero", "one", "two", "three"};
        QTest::newRow("insert in middle") << "insert" << 2 << "new"
                                          << QStringList{"zero", "one", "new", "two", "three"};
        QTest::newRow("insert at end") << "insert" << 4 << "new" << QStringList{"zero", "one", "two", "three", "new"};
        QTest::newRow("remove first") << "remove" << 0 << "" << QStringList{"one", "two", "three"};
        QTest::newRow("remove middle") << "remove" << 1 << "" << QStringList{"zero", "two", "three"};
        QTest::newRow("remove newest") << "remove" << 3 << "" << QStringList{"zero", "one", "two"};
        QTest::newRow("remove before the start") << "remove" << -1 << "" << QStringList{"zero", "one", "two", "three"};
    }
    void editsKeepTheOtherLines()
    {
        QFETCH(QString, operation);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        LogLines store;
        store.append(QStringLiteral("zero\none\ntwo"));
        store.append(QStringLiteral("three"));
        if (operation == u"replace")
            store.replaceLine(index, text);
        else if (operation == u"insert")
            store.insertLine(index, text);
        else
            store.removeLine(index);
        QCOMPARE(linesOf(store), lines);
        QCOMPARE(store.text(), lines.join(u'\n'));
        // What comes after lands behind the rest, whatever the edit did to
        // the buffer's end.
        store.append(QStringLiteral("four"));
        QCOMPARE(linesOf(store), lines + QStringList{"four"});
    }

    void longestLineOnlyGrows()
    {
        LogLines store;
        store.append(QStringLiteral("abc\nabcdefgh"));
        QCOMPARE(store.maxLineLength(), 8);
        // After these two edits only "x" is left, yet the longest length must still read 8: it is
        // a high-water mark, not the current maximum.
        store.replaceLine(1, QStringLiteral("x"));
        store.removeLine(0);
        QCOMPARE(store.maxLineLength(), 8);
        store.insertLine(0, QStringLiteral("0123456789"));
        QCOMPARE(store.maxLineLength(), 10);
    }

    // Mixed edits on many lines, checked against a plain list. Enough of
    // them that old bytes pile up and get dropped more than once.
    void manyEditsKeepEveryLine()
    {
        LogLines store;
        QStringList model;
        for (int i = 0; i < 300; ++i) {
            const QString line = QStringLiteral("line %1 ÄÖÜ").arg(i);
            store.append(line);
            model.append(line);
        }
        // The fixed seed repeats the same edits on each run, so a failing step can be reproduced.
        QRandomGenerator random(20240601);
        for (int step = 0; step < 30000; ++step) {
            const int i = int(random.bounded(model.size()));
            // The upper bound is exclusive, so the text is repeated one to five times and
            // replacements turn out both longer and shorter than the line they replace.
            const QString text = QStringLiteral("edit %1 ").arg(step).repeated(int(random.bounded(1, 6)));
            switch (random.bounded(5)) {
            case 0:
            case 1:
                store.replaceLine(i, text);
                model[i] = text;
                break;
            case 2: {
                // The middle line is empty and the last one ends beyond ASCII, so one call covers
                // lines of quite different stored sizes.
                const QStringList more{text, QString(), text + u'\u00e9'};
                store.insertLines(i, more);
                for (int k = 0; k < more.size(); ++k)
                    model.insert(i + k, more[k]);
                break;
            }
            case 3: {
                // Near the end fewer than three lines are left: with 100 lines and i at 98, the
                // count is 2.
                const int count = int(std::min<qsizetype>(3, model.size() - i));
                // Keeping at least 50 lines means the random index above has a range to draw from.
                // The break leaves only the switch, so the step ends without an edit.
                if (model.size() - count < 50)
                    break;
                store.removeLines(i, count);
                model.remove(i, count);
                break;
            }
            default:
                store.append(text);
                model.append(text);
                break;
            }
            // Comparing the whole list is costly, so it happens at steps 0, 5000 and so on up to
            // 25000, and once more after the loop.
            if (step % 5000 == 0)
                QCOMPARE(linesOf(store), model);
        }
        QCOMPARE(linesOf(store), model);
        QCOMPARE(store.text(), model.join(u'\n'));
    }
};

VORNALIS_TEST(LogLinesTest);
#include "tst_loglines.moc"
