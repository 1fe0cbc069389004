#include "widgets/LogLines.h"

#include <algorithm>
#include <limits>

namespace {

// Leftover bytes of edited lines are dropped once they outweigh the live
// text, but not before there are this many: small logs need no housekeeping.
constexpr qsizetype kWasteAllowance = 64 * 1024;

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

}  // namespace

QStringList LogLines::splitLines(const QString& text)
{
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i]))
            continue;
        parts.append(text.sliced(from, i - from));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    parts.append(text.sliced(from));
    return parts;
}

qint64 LogLines::store(QStringView text, qint32& length)
{
    const qint64 start = fBytes.size();
    QByteArray bytes = text.toUtf8();
    // A single line of 2 GiB is beyond anything the log sees; cut rather
    // than overflow the length.
    if (bytes.size() > std::numeric_limits<qint32>::max())
        bytes.truncate(std::numeric_limits<qint32>::max());
    fBytes.append(bytes);
    length = qint32(bytes.size());
    fLiveBytes += length;
    fMaxLineLength = int(std::min<qsizetype>(std::max<qsizetype>(fMaxLineLength, text.size()),
                                             std::numeric_limits<int>::max()));
    return start;
}

void LogLines::append(const QString& value)
{
    if (std::none_of(value.cbegin(), value.cend(), isBreak)) {
        qint32 length = 0;
        fStarts.append(store(value, length));
        fLengths.append(length);
        return;
    }
    insertLines(lineCount(), splitLines(value));
}

QString LogLines::line(int i) const
{
    if (i < 0 || i >= lineCount() || fLengths[i] == 0)
        return QString();
    return QString::fromUtf8(fBytes.constData() + fStarts[i], fLengths[i]);
}

void LogLines::replaceLine(int i, const QString& text)
{
    if (i < 0 || i >= lineCount())
        return;
    dropBytesOfLine(i);
    qint32 length = 0;
    fStarts[i] = store(text, length);
    fLengths[i] = length;
    compactIfWasteful();
}

void LogLines::insertLine(int i, const QString& text)
{
    insertLines(i, QStringList{text});
}

void LogLines::insertLines(int i, const QStringList& lines)
{
    i = std::clamp(i, 0, lineCount());
    const qsizetype n = lines.size();
    if (n == 0)
        return;
    fStarts.insert(i, n, 0);
    fLengths.insert(i, n, 0);
    for (qsizetype k = 0; k < n; ++k) {
        qint32 length = 0;
        fStarts[i + k] = store(lines[k], length);
        fLengths[i + k] = length;
    }
}

void LogLines::removeLine(int i)
{
    removeLines(i, 1);
}

void LogLines::removeLines(int i, int count)
{
    if (i < 0 || i >= lineCount() || count <= 0)
        return;
    count = std::min(count, lineCount() - i);
    // From the last one down, so that a run of lines at the end of the
    // buffer gives its bytes back.
    for (int k = i + count - 1; k >= i; --k)
        dropBytesOfLine(k);
    fStarts.remove(i, count);
    fLengths.remove(i, count);
    compactIfWasteful();
}

QString LogLines::text() const
{
    if (isEmpty())
        return QString();
    QByteArray joined;
    joined.reserve(fLiveBytes + lineCount() - 1);
    for (int i = 0; i < lineCount(); ++i) {
        if (i > 0)
            joined.append('\n');
        if (fLengths[i] > 0)
            joined.append(fBytes.constData() + fStarts[i], fLengths[i]);
    }
    return QString::fromUtf8(joined);
}

void LogLines::dropBytesOfLine(int i)
{
    const qint64 start = fStarts[i];
    const qint32 length = fLengths[i];
    fLiveBytes -= length;
    // The line most often edited is the newest one, whose bytes are the
    // last in the buffer: those can be taken back at once.
    if (length > 0 && start + length == fBytes.size())
        fBytes.truncate(start);
}

void LogLines::compactIfWasteful()
{
    const qsizetype waste = fBytes.size() - fLiveBytes;
    if (waste <= kWasteAllowance || waste <= fLiveBytes)
        return;
    QByteArray packed;
    packed.reserve(fLiveBytes);
    for (int i = 0; i < lineCount(); ++i) {
        const qint64 start = packed.size();
        if (fLengths[i] > 0)
            packed.append(fBytes.constData() + fStarts[i], fLengths[i]);
        fStarts[i] = start;
    }
    fBytes = std::move(packed);
}
