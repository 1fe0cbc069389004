#include "widgets/LogLines.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Leftover bytes of edited lines are dropped once they outweigh the live
// text, but not before there are this many: small logs need no housekeeping.
constexpr std::size_t kWasteAllowance = 64 * 1024;

// In a full log a buffer grows by 1/kGrowthStep of its size when the room of
// dropped lines is too little to be worth reclaiming (under 1/kReclaimShare).
constexpr std::size_t kGrowthStep = 128;
constexpr std::size_t kReclaimShare = 512;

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

qsizetype LogLines::memoryReserved() const
{
    return qsizetype(fBytes.capacity() + fStarts.capacity() * sizeof(qint64) +
                     fLengths.capacity() * sizeof(qint32));
}

void LogLines::setMaximumLineCount(int count)
{
    fDroppedByLastChange = 0;
    fMaximumLineCount = std::max(1, count);
    // Room for more lines than it holds: the buffers grow freely until full.
    if (lineCount() < fMaximumLineCount) {
        fFull = false;
        compactHead();
    }
    keepNewest();
    if (fDroppedByLastChange > 0) {
        // A lower bound is a request for less memory: give the room back.
        compactHead();
        compact(std::size_t(fLiveBytes));
        fBytes.shrink_to_fit();
        fStarts.shrink_to_fit();
        fLengths.shrink_to_fit();
    }
}

qint64 LogLines::store(QStringView text, qint32& length)
{
    QByteArray bytes = text.toUtf8();
    // A single line of 2 GiB is beyond anything the log sees; cut rather
    // than overflow the length.
    if (bytes.size() > std::numeric_limits<qint32>::max())
        bytes.truncate(std::numeric_limits<qint32>::max());
    roomForBytes(std::size_t(bytes.size()));
    const qint64 start = qint64(fBytes.size());
    fBytes.insert(fBytes.end(), bytes.cbegin(), bytes.cend());
    length = qint32(bytes.size());
    fLiveBytes += length;
    fMaxLineLength = int(std::min<qsizetype>(std::max<qsizetype>(fMaxLineLength, text.size()),
                                             std::numeric_limits<int>::max()));
    return start;
}

void LogLines::append(const QString& value)
{
    if (std::none_of(value.cbegin(), value.cend(), isBreak)) {
        fDroppedByLastChange = 0;
        roomForLines(1);
        qint32 length = 0;
        const qint64 start = store(value, length);
        fStarts.push_back(start);
        fLengths.push_back(length);
        keepNewest();
        return;
    }
    insertLines(lineCount(), splitLines(value));
}

QString LogLines::line(int i) const
{
    if (i < 0 || i >= lineCount())
        return QString();
    const std::size_t at = std::size_t(fHead + i);
    if (fLengths[at] == 0)
        return QString();
    return QString::fromUtf8(fBytes.data() + fStarts[at], fLengths[at]);
}

void LogLines::replaceLine(int i, const QString& text)
{
    fDroppedByLastChange = 0;
    if (i < 0 || i >= lineCount())
        return;
    dropBytesOfLine(i);
    qint32 length = 0;
    const qint64 start = store(text, length);
    fStarts[std::size_t(fHead + i)] = start;
    fLengths[std::size_t(fHead + i)] = length;
    compactIfWasteful();
}

void LogLines::insertLine(int i, const QString& text)
{
    insertLines(i, QStringList{text});
}

void LogLines::insertLines(int i, const QStringList& lines)
{
    fDroppedByLastChange = 0;
    i = std::clamp(i, 0, lineCount());
    const qsizetype n = lines.size();
    if (n == 0)
        return;
    roomForLines(std::size_t(n));
    const auto at = std::ptrdiff_t(fHead + i);
    fStarts.insert(fStarts.begin() + at, std::size_t(n), 0);
    fLengths.insert(fLengths.begin() + at, std::size_t(n), 0);
    for (qsizetype k = 0; k < n; ++k) {
        qint32 length = 0;
        const qint64 start = store(lines[k], length);
        fStarts[std::size_t(at + k)] = start;
        fLengths[std::size_t(at + k)] = length;
    }
    keepNewest();
}

void LogLines::removeLine(int i)
{
    removeLines(i, 1);
}

void LogLines::removeLines(int i, int count)
{
    fDroppedByLastChange = 0;
    if (i < 0 || i >= lineCount() || count <= 0)
        return;
    count = std::min(count, lineCount() - i);
    // From the last one down, so that a run of lines at the end of the
    // buffer gives its bytes back.
    for (int k = i + count - 1; k >= i; --k)
        dropBytesOfLine(k);
    const auto from = std::ptrdiff_t(fHead + i);
    fStarts.erase(fStarts.begin() + from, fStarts.begin() + from + count);
    fLengths.erase(fLengths.begin() + from, fLengths.begin() + from + count);
    compactIfWasteful();
}

QString LogLines::text() const
{
    if (isEmpty())
        return QString();
    QByteArray joined;
    joined.reserve(fLiveBytes + lineCount() - 1);
    for (std::size_t i = std::size_t(fHead); i < fStarts.size(); ++i) {
        if (i > std::size_t(fHead))
            joined.append('\n');
        if (fLengths[i] > 0)
            joined.append(fBytes.data() + fStarts[i], fLengths[i]);
    }
    return QString::fromUtf8(joined);
}

void LogLines::dropBytesOfLine(int i)
{
    const std::size_t at = std::size_t(fHead + i);
    const qint64 start = fStarts[at];
    const qint32 length = fLengths[at];
    fLiveBytes -= length;
    // The line most often edited is the newest one, whose bytes are the
    // last in the buffer: those can be taken back at once.
    if (length > 0 && std::size_t(start + length) == fBytes.size())
        fBytes.resize(std::size_t(start));
}

void LogLines::keepNewest()
{
    const int excess = lineCount() - fMaximumLineCount;
    if (excess <= 0)
        return;
    for (int k = 0; k < excess; ++k)
        fLiveBytes -= fLengths[std::size_t(fHead + k)];
    fHead += excess;
    fDroppedByLastChange += excess;
    fFull = true;
}

void LogLines::roomForLines(std::size_t count)
{
    const std::size_t capacity = fStarts.capacity();
    if (!fFull || fStarts.size() + count <= capacity)
        return;
    if (std::size_t(fHead) >= std::max(count, capacity / kReclaimShare)) {
        compactHead();
        return;
    }
    const std::size_t wanted = fStarts.size() + count + capacity / kGrowthStep;
    fStarts.reserve(wanted);
    fLengths.reserve(wanted);
}

void LogLines::roomForBytes(std::size_t count)
{
    const std::size_t capacity = fBytes.capacity();
    if (!fFull || fBytes.size() + count <= capacity)
        return;
    const std::size_t waste = fBytes.size() - std::size_t(fLiveBytes);
    if (waste >= std::max(count, capacity / kReclaimShare)) {
        compact(capacity);
        return;
    }
    fBytes.reserve(fBytes.size() + count + capacity / kGrowthStep);
}

void LogLines::compactHead()
{
    if (fHead == 0)
        return;
    const auto head = std::ptrdiff_t(fHead);
    fStarts.erase(fStarts.begin(), fStarts.begin() + head);
    fLengths.erase(fLengths.begin(), fLengths.begin() + head);
    fHead = 0;
}

void LogLines::compactIfWasteful()
{
    const std::size_t waste = fBytes.size() - std::size_t(fLiveBytes);
    if (waste <= kWasteAllowance || waste <= std::size_t(fLiveBytes))
        return;
    // A full log keeps its room for the lines still to come.
    compact(fFull ? fBytes.capacity() : std::size_t(fLiveBytes));
    if (!fFull)
        fBytes.shrink_to_fit();
}

void LogLines::compact(std::size_t capacity)
{
    const std::size_t first = std::size_t(fHead);
    // Appended lines lie in the buffer in their order: then the bytes can
    // move down in place. Edited lines can lie anywhere, so a new buffer.
    bool inOrder = true;
    qint64 end = 0;
    for (std::size_t i = first; i < fStarts.size() && inOrder; ++i) {
        if (fLengths[i] == 0)
            continue;
        inOrder = fStarts[i] >= end;
        end = fStarts[i] + fLengths[i];
    }
    if (inOrder) {
        std::size_t to = 0;
        for (std::size_t i = first; i < fStarts.size(); ++i) {
            const auto length = std::size_t(fLengths[i]);
            if (length > 0 && std::size_t(fStarts[i]) != to)
                std::memmove(fBytes.data() + to, fBytes.data() + fStarts[i], length);
            fStarts[i] = qint64(to);
            to += length;
        }
        fBytes.resize(to);
        return;
    }
    std::vector<char> packed;
    packed.reserve(std::max(capacity, std::size_t(fLiveBytes)));
    for (std::size_t i = first; i < fStarts.size(); ++i) {
        const qint64 start = qint64(packed.size());
        if (fLengths[i] > 0)
            packed.insert(packed.end(), fBytes.data() + fStarts[i], fBytes.data() + fStarts[i] + fLengths[i]);
        fStarts[i] = start;
    }
    fBytes = std::move(packed);
}
