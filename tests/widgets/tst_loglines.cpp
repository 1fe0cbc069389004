// The compact line store under the log memo: lines split at breaks, edits
// that keep the other lines, and many mixed edits against a plain list.
#include "LogMemoSupport.h"
#include "TestRegistry.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace logmemotest;

// Drives a LogLines store through appends, edits and line limits, and compares what it then holds
// with an expected list. Qt Test pairs a slot with its _data twin by name and runs the slot once
// per row, the row's columns arriving through QFETCH. Contents are read back line by line with
// linesOf and, in most tests, as one joined text too. The last two tests make many random edits
// and keep a QStringList beside the store that must undergo the same changes in the same order.
// Their generators have fixed seeds, so a failing run repeats exactly.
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
        // An empty value is still one line. text() is empty here as in the "nothing" row, so only
        // the line count tells the two apart.
        QTest::newRow("empty value") << QStringList{""} << QStringList{""};
        QTest::newRow("LF inside") << QStringList{"a\nb"} << QStringList{"a", "b"};
        QTest::newRow("CRLF inside") << QStringList{"a\r\nb"} << QStringList{"a", "b"};
        QTest::newRow("lone CR") << QStringList{"a\rb"} << QStringList{"a", "b"};
        // The lone CR ends the first line and the CRLF pair ends the second, which leaves an empty
        // third line. Taking CR and LF as separate breaks would give four.
        QTest::newRow("CR then CRLF") << QStringList{"\r\r\n"} << QStringList{"", "", ""};
        QTest::newRow("empty lines between") << QStringList{"a\n\nb", "", "c"} << QStringList{"a", "", "b", "", "c"};
        // A trailing break opens an empty line, and the next append starts a line of its own
        // rather than filling that one: "a\n" then "b" gives three lines.
        QTest::newRow("trailing break") << QStringList{"a\n", "b"} << QStringList{"a", "", "b"};
        // The first string is 13 UTF-16 units but 18 bytes in UTF-8, and it is the longer of the
        // two, so the length check below passes only if lengths are counted as QString counts
        // them.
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
        // Lines come back joined by LF whatever break they arrived with, so "a\r\nb" is read back
        // as "a\nb".
        QCOMPARE(store.text(), lines.join(u'\n'));
        int longest = 0;
        for (const QString& line : lines)
            longest = std::max(longest, int(line.size()));
        QCOMPARE(store.maxLineLength(), longest);
        // An index just outside the range gives an empty string. With no lines at all, -1 and 0
        // are both outside.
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
        QTest::newRow("replace past the end") << "replace" << 4 << "x" << QStringList{"zero", "one", "two", "three"};
        QTest::newRow("insert at top") << "insert" << 0 << "new" << QStringList{"new", "zero", "one", "two", "three"};
        QTest::newRow("insert in middle") << "insert" << 2 << "new"
                                          << QStringList{"zero", "one", "new", "two", "three"};
        // Unlike a replace, an insert accepts the line count itself as its index and then acts as
        // an append.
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
        // Three lines come from one call and the fourth from another, so the edits meet lines
        // stored in both ways.
        store.append(QStringLiteral("zero\none\ntwo"));
        store.append(QStringLiteral("three"));
        // Only "replace" and "insert" are looked at by name. Every other operation removes a line
        // and ignores the text column.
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

    // The maximum length is a high-water mark, not the length of the longest line now held. After
    // the replace and the remove only "x" is left, yet 8 still stands; the ten characters inserted
    // next raise it to 10.
    void longestLineOnlyGrows()
    {
        LogLines store;
        store.append(QStringLiteral("abc\nabcdefgh"));
        QCOMPARE(store.maxLineLength(), 8);
        store.replaceLine(1, QStringLiteral("x"));
        store.removeLine(0);
        QCOMPARE(store.maxLineLength(), 8);
        store.insertLine(0, QStringLiteral("0123456789"));
        QCOMPARE(store.maxLineLength(), 10);
    }

    // Beyond the maximum the oldest lines go, whatever added the new ones.
    void keepsTheNewestLines_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("lines");
        // Counts the lines dropped by the final step alone, not the sum over the steps.
        QTest::addColumn<int>("droppedLast");
        QTest::newRow("up to the maximum nothing goes")
            << 3 << QStringList{"append a", "append b", "append c"} << QStringList{"a", "b", "c"} << 0;
        QTest::newRow("one over drops the oldest")
            << 3 << QStringList{"append a", "append b", "append c", "append d"} << QStringList{"b", "c", "d"} << 1;
        QTest::newRow("a value of several lines")
            << 3 << QStringList{"append a", "append b", "append c\nd\ne"} << QStringList{"c", "d", "e"} << 2;
        // With a maximum of 2, the second append makes four lines, so "a" goes and so does "b",
        // which came in the same call. Both count as dropped.
        QTest::newRow("more lines at once than kept")
            << 2 << QStringList{"append a", "append b\nc\nd"} << QStringList{"c", "d"} << 2;
        // The insert first gives a, x, b, c, and then "a" goes, so the new line ends at index 0
        // although it was inserted at 1.
        QTest::newRow("an insert in the middle")
            << 3 << QStringList{"append a", "append b", "append c", "insert 1 x"} << QStringList{"x", "b", "c"} << 1;
        QTest::newRow("a lower maximum drops at once")
            << 5 << QStringList{"append a", "append b", "append c", "maximum 2"} << QStringList{"b", "c"} << 1;
        // Indexes count from the oldest line still held: after "a" is dropped, index 0 is "b". The
        // count ends at 0 because the last append fits, even though an earlier one dropped a line.
        QTest::newRow("edits after dropping")
            << 2 << QStringList{"append a", "append b", "append c", "replace 0 B", "remove 1", "append d"}
            << QStringList{"B", "d"} << 0;
        // Raising the maximum makes room for later lines but does not bring back "a", which was
        // already dropped.
        QTest::newRow("a raised maximum keeps more")
            << 2 << QStringList{"append a", "append b", "append c", "maximum 4", "append d", "append e"}
            << QStringList{"b", "c", "d", "e"} << 0;
        // A maximum of 0 works as 1, so the newest line always stays.
        QTest::newRow("at least one line")
            << 0 << QStringList{"append a", "append b"} << QStringList{"b"} << 1;
    }
    void keepsTheNewestLines()
    {
        QFETCH(int, maximum);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, lines);
        QFETCH(int, droppedLast);
        LogLines store;
        // This is the default of a new store, so it has to be read before the row sets its own
        // maximum.
        QCOMPARE(store.maximumLineCount(), 1000000);
        store.setMaximumLineCount(maximum);
        for (const QString& step : steps) {
            // A step is an operation, an index where one is needed, and a text, parted by single
            // spaces. The text is the last word, so it may hold line breaks but no spaces.
            const QStringList words = step.split(u' ');
            const QString text = words.last();
            if (words[0] == u"append")
                store.append(text);
            else if (words[0] == u"insert")
                store.insertLine(words[1].toInt(), text);
            else if (words[0] == u"replace")
                store.replaceLine(words[1].toInt(), text);
            else if (words[0] == u"remove")
                store.removeLine(words[1].toInt());
            else
                store.setMaximumLineCount(words[1].toInt());
        }
        QCOMPARE(linesOf(store), lines);
        QCOMPARE(store.text(), lines.join(u'\n'));
        QCOMPARE(store.droppedByLastChange(), droppedLast);
    }

    // A full log reuses the room of the lines it dropped: many times its
    // maximum appended, lines of varying length and the newest edited now
    // and then, it holds no more memory than when it first became full.
    void fullLogKeepsItsMemory()
    {
        constexpr int kKept = 2000;
        LogLines store;
        store.setMaximumLineCount(kKept);
        QRandomGenerator random(7);
        // Adds 0 to 29 extra characters, so a dropped line seldom leaves a gap of just the size
        // the next one needs. The generator is captured by reference so that its sequence moves on
        // from call to call.
        const auto lineNumber = [&random](int i) {
            return QStringLiteral("ReadInputBit(4294967293, %1, ...); ").arg(i) + QString(int(random.bounded(30)), u'x');
        };
        for (int i = 0; i < kKept; ++i)
            store.append(lineNumber(i));
        // Taken when the store holds exactly its maximum and has dropped nothing yet, which makes
        // it the measure for the 118000 appends that follow.
        const qsizetype whenFull = store.memoryReserved();
        QStringList newest;
        for (int i = kKept; i < 60 * kKept; ++i) {
            const QString line = lineNumber(i);
            store.append(line);
            newest.append(line);
            if (i % 1000 == 0) {
                // The store is full from here on, so the line just appended is always at index
                // 1999. The list gets the same edit at its own end.
                store.replaceLine(kKept - 1, line + QStringLiteral(" edited"));
                newest.last() += QStringLiteral(" edited");
            }
        }
        // The list keeps each line appended since the store became full, so its last 2000 entries
        // are what the store should hold.
        QCOMPARE(linesOf(store), newest.mid(newest.size() - kKept));
        // One percent of slack is allowed over the first full size. Keeping room for dropped lines
        // would go far past that after 59 further fillings.
        QVERIFY2(store.memoryReserved() <= whenFull + whenFull / 100,
                 qPrintable(QStringLiteral("%1 bytes when full, %2 after").arg(whenFull).arg(store.memoryReserved())));
    }

    // Mixed edits on many lines, checked against a plain list. Enough of
    // them that old bytes pile up and get dropped more than once; with a
    // maximum, the list keeps only its newest lines too.
    void manyEditsKeepEveryLine_data()
    {
        QTest::addColumn<int>("maximum");
        // The steps below add at most three lines each to the first 300, so at most 90300 lines
        // exist and this limit is never reached.
        QTest::newRow("unbounded") << 1000000;
        // Lower than the 300 lines appended at the start, so lines are already being dropped
        // before the random edits begin.
        QTest::newRow("bounded") << 280;
    }
    void manyEditsKeepEveryLine()
    {
        QFETCH(int, maximum);
        LogLines store;
        store.setMaximumLineCount(maximum);
        QStringList model;
        // Repeats on the list what the store does by itself after lines are added. Replacing and
        // removing cannot exceed the maximum, so those cases do not call it.
        const auto keepNewest = [&model, maximum] {
            if (model.size() > maximum)
                model.remove(0, model.size() - maximum);
        };
        for (int i = 0; i < 300; ++i) {
            const QString line = QStringLiteral("line %1 ÄÖÜ").arg(i);
            store.append(line);
            model.append(line);
            keepNewest();
        }
        QRandomGenerator random(20240601);
        for (int step = 0; step < 30000; ++step) {
            // The index is valid for both store and list as long as they agree. bounded() needs a
            // limit above zero, which the floor of 50 lines in the remove case guarantees.
            const int i = int(random.bounded(model.size()));
            // The upper bound is exclusive, so the text is repeated one to five times and a
            // replacement can be shorter or longer than the line it replaces.
            const QString text = QStringLiteral("edit %1 ").arg(step).repeated(int(random.bounded(1, 6)));
            // Two of the five outcomes replace a line; inserting, removing and appending have one
            // each.
            switch (random.bounded(5)) {
            case 0:
            case 1:
                store.replaceLine(i, text);
                model[i] = text;
                break;
            case 2: {
                const QStringList more{text, QString(), text + u'\u00e9'};
                store.insertLines(i, more);
                for (int k = 0; k < more.size(); ++k)
                    model.insert(i + k, more[k]);
                // Trimming waits until all three lines are in. Done between the inserts, it would
                // shift the list and make i + k point at the wrong place.
                keepNewest();
                break;
            }
            case 3: {
                // Near the end fewer than three lines may be left: with 280 lines and i at 279 the
                // count is 1.
                const int count = int(std::min<qsizetype>(3, model.size() - i));
                // Leaves the step without any change to store or list, so neither falls below 50
                // lines.
                if (model.size() - count < 50)
                    break;
                store.removeLines(i, count);
                model.remove(i, count);
                break;
            }
            default:
                store.append(text);
                model.append(text);
                keepNewest();
                break;
            }
            // Compares in full at steps 0, 5000 and so on up to 25000, which narrows a difference
            // down to a stretch of steps without reading back every line each time.
            if (step % 5000 == 0)
                QCOMPARE(linesOf(store), model);
        }
        QCOMPARE(linesOf(store), model);
        QCOMPARE(store.text(), model.join(u'\n'));
    }
};

VORNALIS_TEST(LogLinesTest);
#include "tst_loglines.moc"
