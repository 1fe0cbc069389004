// What the window's thread and the journal's writer thread share: the events
// waiting to be written, the contacts' pending changes, and what the writer
// reports back. One mutex guards it all; each side holds it only to copy.
#pragma once

#include "journal/JournalReader.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace vornalis::journal {

enum class EventKind : std::uint8_t {
    Start, End, Select, Release, Failed, Readback, Card, Clear, Gap, Unknown, Clock, Interlock, Lock,
};
// The word stored in the event's kind column.
const char* eventKindName(EventKind kind);

// A contact's changes not yet written.
struct ContactChange {
    bool reset = false;        // set to zero before adding
    qint64 closures = 0;       // added after the reset (if any)
    qint64 lastProven = 0;     // 0: unchanged
};
using ContactChanges = std::array<std::array<ContactChange, kInputs>, kSwitches>;

struct JournalEvent {
    quint64 seq = 0;  // 0 for a gap, which the queue makes itself
    qint64 t = 0;     // milliseconds since 1970, UTC
    EventKind kind = EventKind::Start;
    std::int8_t relay = 0;  // 0 for none
    std::int8_t input = 0;
    const char* origin = nullptr;
    quint32 status = 0;   // failed: the driver's status
    qint64 dropped = 0;   // gap: how many events it stands for
    bool closure = false; // select: it closed a contact
    qint64 proofMs = -1;  // readback: the time to the proof it found, -1 for none
    std::string peer;     // select, release, failed: the client's address, if any
    QString word;
    QString route;
    std::array<char, kSwitches> selection{};  // '0'..'4' per switch, after the event
    std::array<char, kSwitches> proven{};     // '0' or '1' per switch
    // gap: what the dropped events did to the closure counts, written with
    // the gap row (no row is left to count them again).
    std::shared_ptr<ContactChanges> gapCounts;
};

// What an event does to the closure counts, added to into: a closing select
// adds one, a clear sets to zero, a gap does what its events did.
inline bool addCountEffect(ContactChanges& into, const JournalEvent& event)
{
    const bool one = event.relay >= 1 && event.relay <= kSwitches && event.input >= 1 && event.input <= kInputs;
    if (event.kind == EventKind::Select && event.closure && one) {
        ++into[std::size_t(event.relay - 1)][std::size_t(event.input - 1)].closures;
        return true;
    }
    if (event.kind == EventKind::Clear) {
        for (int r = 1; r <= kSwitches; ++r) {
            for (int k = 1; k <= kInputs; ++k) {
                if (one && (r != event.relay || k != event.input))
                    continue;
                ContactChange& change = into[std::size_t(r - 1)][std::size_t(k - 1)];
                change.reset = true;
                change.closures = 0;
            }
        }
        return true;
    }
    if (event.kind == EventKind::Gap && event.gapCounts) {
        bool any = false;
        for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
            for (std::size_t k = 0; k < std::size_t(kInputs); ++k) {
                const ContactChange& gap = (*event.gapCounts)[r][k];
                ContactChange& change = into[r][k];
                if (gap.reset) {
                    change.reset = true;
                    change.closures = gap.closures;
                } else {
                    change.closures += gap.closures;
                }
                any = any || gap.reset || gap.closures != 0;
            }
        }
        return any;
    }
    return false;
}

struct JournalQueue {
    // Beyond this many events waiting, the oldest not being written are
    // dropped, and one gap event says how many.
    static constexpr std::size_t kCapacity = 100000;

    explicit JournalQueue(std::size_t capacity = kCapacity) : capacity(capacity) {}

    // Caller holds mutex.
    void push(JournalEvent event)
    {
        // An event that changes a count: the counts are to be written.
        ContactChanges none{};
        if (addCountEffect(none, event))
            contactsChanged = true;
        events.push_back(std::move(event));
        if (events.size() > capacity)
            dropOldest();
    }

    std::mutex mutex;
    std::condition_variable changed;  // notified on commit and on a change of the writer's state
    std::condition_variable wake;     // the writer's: something to write, or the end
    bool writeRequested = false;
    bool finishing = false;
    std::atomic<bool> reportPosted{false};  // the journal has a report to read
    std::atomic<int> waiters{0};            // threads blocked in a wait for the writer
    std::size_t capacity;
    std::deque<JournalEvent> events;
    std::size_t inFlight = 0;  // the first events, being written now: never dropped
    qint64 droppedTotal = 0;
    // Proof times not written yet (the closure counts go with their events).
    ContactChanges contacts{};
    // Counts or proof times wait to be written; cleared by the writer once
    // it wrote them and no event waits.
    bool contactsChanged = false;
    bool contactsWanted = false;  // write the counts with the next batch, whatever their interval

    // Reported by the writer.
    enum class State { Opening, Writing, Stopped, Refused, Closed };
    State state = State::Opening;
    QString reason;              // Stopped, Refused: why
    qint64 notWrittenSince = 0;  // Stopped: the time of the oldest event not written
    quint64 committedSeq = 0;    // every event up to this one is in the file
    std::array<std::array<qint64, kInputs>, kSwitches> storedClosures{};  // read at open
    std::array<std::array<qint64, kInputs>, kSwitches> storedLastProven{};
    bool opened = false;  // the file was opened and its counts read
    qint64 lastStoredT = 0;  // the newest time in the file
    qint64 eventCount = 0;
    qint64 firstEvent = 0;  // 0: none

private:
    void dropOldest()
    {
        // The oldest event that is not being written becomes, or joins, a gap.
        const std::size_t at = inFlight;
        if (at >= events.size())
            return;
        JournalEvent& first = events[at];
        if (first.kind != EventKind::Gap) {
            JournalEvent gap;
            gap.kind = EventKind::Gap;
            gap.t = first.t;
            gap.seq = first.seq;
            gap.dropped = 1;
            gap.selection = first.selection;
            gap.proven = first.proven;
            gap.gapCounts = std::make_shared<ContactChanges>();
            addCountEffect(*gap.gapCounts, first);
            first = std::move(gap);
            ++droppedTotal;
        }
        // Two gaps next to each other, or a gap and the event after it, merge.
        if (at + 1 >= events.size())
            return;
        JournalEvent& next = events[at + 1];
        first.dropped += next.kind == EventKind::Gap ? next.dropped : 1;
        addCountEffect(*first.gapCounts, next);
        if (next.kind != EventKind::Gap)
            ++droppedTotal;
        first.selection = next.selection;
        first.proven = next.proven;
        first.seq = next.seq;
        events.erase(events.begin() + std::ptrdiff_t(at + 1));
    }
};

}  // namespace vornalis::journal
