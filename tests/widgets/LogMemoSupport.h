// What the log window's tests share: the lines of a store or memo as a
// list, a memo shown on screen, and key events to send to it. The tests are
// tst_loglines.cpp (the line store), tst_logmemokeys.cpp,
// tst_logmemoclipboard.cpp, tst_logmemoview.cpp (the memo) and
// tst_logwindow.cpp (the window).
#pragma once

#include "widgets/LogLines.h"
#include "widgets/LogMemo.h"

#include <QStringList>
#include <QTest>
#include <QTestEventList>

#include <initializer_list>
#include <memory>
#include <utility>

namespace logmemotest {

inline QStringList linesOf(const LogLines& lines)
{
    QStringList all;
    for (int i = 0; i < lines.lineCount(); ++i)
        all.append(lines.line(i));
    return all;
}

inline QStringList linesOf(const LogMemo& memo)
{
    return linesOf(memo.lines());
}

inline QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("WriteOutputBit(%1, 5, -1);").arg(i));
    return lines;
}

// A memo on screen holding the lines, with the caret at the start.
inline std::unique_ptr<LogMemo> shownMemo(const QStringList& lines, QSize size = QSize(300, 160))
{
    auto memo = std::make_unique<LogMemo>();
    for (const QString& line : lines)
        memo->appendLine(line);
    memo->resize(size);
    memo->show();
    memo->activateWindow();
    if (!QTest::qWaitForWindowExposed(memo.get()))
        return nullptr;
    return memo;
}

// A shown memo holding the lines, after the events were sent to it with the
// caret first at start (column, line).
inline std::unique_ptr<LogMemo> memoAfterEvents(const QStringList& lines, QPoint start, QTestEventList& events)
{
    auto memo = shownMemo(lines);
    if (memo) {
        memo->setCaret(start.y(), start.x());
        events.simulate(memo.get());
    }
    return memo;
}

inline QTestEventList keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses)
{
    QTestEventList events;
    for (const auto& [key, modifiers] : presses)
        events.addKeyClick(key, modifiers);
    return events;
}

inline QTestEventList typed(const QString& text)
{
    QTestEventList events;
    events.addKeyClicks(text);
    return events;
}

// The list owns its events, so the second list's are copied over.
inline QTestEventList operator+(QTestEventList a, const QTestEventList& b)
{
    for (const QTestEvent* event : b)
        a.append(event->clone());
    return a;
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

}  // namespace logmemotest
