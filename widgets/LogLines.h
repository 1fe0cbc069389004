// The lines of the log window, kept compactly: the log grows by one line for
// every driver call, so a station driven day and night would hold millions
// of lines; it keeps the newest maximumLineCount() and drops the oldest. All
// text lives in one UTF-8 buffer; each line is only its start offset and
// byte length in it. A line that is edited gets new bytes at the end of the
// buffer; its old bytes are dropped only once such leftovers outweigh the
// live text, so edits stay cheap and the buffer stays bounded. Once the log
// is full, the room of dropped lines is reused rather than the buffers
// grown, so its memory stays that of a full log.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class LogLines {
public:
    static constexpr int kDefaultMaximumLineCount = 1000000;

    // Adds the value as new last lines: a line break ("\n", "\r\n" or a lone
    // "\r") inside it starts a further line, so "a\nb" adds two lines and ""
    // adds one empty line.
    void append(const QString& value);

    // The newest lines kept; at least 1. Lowering it drops the oldest lines
    // at once.
    int maximumLineCount() const { return fMaximumLineCount; }
    void setMaximumLineCount(int count);
    // How many of the oldest lines were dropped by the last change (append,
    // insert or a lower maximum): line i before it is line i - n after.
    int droppedByLastChange() const { return fDroppedByLastChange; }

    int lineCount() const { return int(fStarts.size()) - fHead; }
    bool isEmpty() const { return lineCount() == 0; }
    QString line(int i) const;

    // These take the text of a single line; a line break in it is kept
    // inside that line. Use splitLines first for text that may hold several.
    void replaceLine(int i, const QString& text);
    void insertLine(int i, const QString& text);
    // Inserts the lines before line i; i == lineCount() adds them at the end.
    void insertLines(int i, const QStringList& lines);
    void removeLine(int i);
    void removeLines(int i, int count);

    // All lines joined by "\n".
    QString text() const;
    // The longest line seen so far in characters. It never shrinks: the
    // horizontal scroll range is taken from it, and finding the longest
    // remaining line after an edit would mean reading every line.
    int maxLineLength() const { return fMaxLineLength; }

    // The buffer's size including the bytes of replaced and removed lines.
    qsizetype bufferSize() const { return qsizetype(fBytes.size()); }
    // Bytes held for the text and the line table, with the room reserved.
    qsizetype memoryReserved() const;

    // Splits text at "\n", "\r\n" and lone "\r"; always at least one part.
    static QStringList splitLines(const QString& text);

private:
    // Stores the text's bytes at the end of the buffer; returns its start
    // and sets length to its byte count.
    qint64 store(QStringView text, qint32& length);
    void dropBytesOfLine(int i);
    void compactIfWasteful();
    // Packs the live lines' bytes to the buffer's start, keeping at least
    // the given capacity.
    void compact(std::size_t capacity);
    // Moves the live entries of the line table to its start.
    void compactHead();
    // Drops the oldest lines beyond the maximum.
    void keepNewest();
    // In a full log, makes room for more bytes or lines by reusing the room
    // of dropped ones, or else by a small step rather than by doubling.
    void roomForBytes(std::size_t count);
    void roomForLines(std::size_t count);

    // Standard vectors, whose capacity only changes when asked to. Two
    // parallel lists rather than one list of pairs: a pair would be padded
    // to 16 bytes a line, these take 12. The first fHead entries are dropped
    // lines whose room is not taken back yet.
    std::vector<char> fBytes;
    std::vector<qint64> fStarts;
    std::vector<qint32> fLengths;
    int fHead = 0;
    qsizetype fLiveBytes = 0;
    int fMaxLineLength = 0;
    int fMaximumLineCount = kDefaultMaximumLineCount;
    int fDroppedByLastChange = 0;
    // Set once a line was dropped: from then on the buffers grow by small
    // steps only.
    bool fFull = false;
};
