// The lines of the log window, kept compactly: the log grows by one line for
// every driver call and is never trimmed, so after weeks it holds millions of
// lines. All text lives in one growing UTF-8 buffer; each line is only its
// start offset and byte length in it. A line that is edited gets new bytes at
// the end of the buffer; its old bytes are dropped only once such leftovers
// outweigh the live text, so edits stay cheap and the buffer stays bounded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class LogLines {
public:
    // Adds the value as new last lines: a line break ("\n", "\r\n" or a lone
    // "\r") inside it starts a further line, so "a\nb" adds two lines and ""
    // adds one empty line.
    void append(const QString& value);

    int lineCount() const { return int(fStarts.size()); }
    bool isEmpty() const { return fStarts.isEmpty(); }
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
    qsizetype bufferSize() const { return fBytes.size(); }

    // Splits text at "\n", "\r\n" and lone "\r"; always at least one part.
    static QStringList splitLines(const QString& text);

private:
    // Stores the text's bytes at the end of the buffer; returns its start
    // and sets length to its byte count.
    qint64 store(QStringView text, qint32& length);
    void dropBytesOfLine(int i);
    void compactIfWasteful();

    QByteArray fBytes;
    // Two parallel lists rather than one list of pairs: a pair would be
    // padded to 16 bytes a line, these take 12.
    QList<qint64> fStarts;
    QList<qint32> fLengths;
    qsizetype fLiveBytes = 0;
    int fMaxLineLength = 0;
};
