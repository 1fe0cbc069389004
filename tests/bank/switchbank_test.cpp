// The switch bank through a fake card: what a click, a remote command or a
// load does (selection in both drive modes, release, a failed call), what a
// readback proves, and what the bank tells its listeners, in order.
#include "bank/StationFiles.h"
#include "bank/StatusLine.h"
#include "bank/SwitchBank.h"
#include "configfile/Utf8.h"

#include "configfile/IniFile.h"
#include "tests/bank/FakeCardPort.h"
#include "tests/common/check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace vornalis::bank;

namespace {

// Writes down what the bank tells, as short lines.
class Recorder final : public BankListener {
public:
    // Every callback appends one line here, so one list holds log lines, card changes and
    // selections in the order the bank told them. Tests clear it after their set-up to see only
    // what the action under test causes.
    std::vector<std::string> events;

    void logLine(const std::string& line) override { events.push_back("log " + line); }
    void cardStatusChanged(const CardStatus& status) override { events.push_back("card " + status.text()); }
    void selectionRecorded(int relay) override { events.push_back("recorded " + std::to_string(relay)); }
    void selectionMade(const SelectionReport& r) override
    {
        // The relay counts from 0 and the inputs are their numbers, 0 for none: "made 1 2->3
        // remote status 0". The route name stands in quotes before the status and only when there
        // is one.
        events.push_back("made " + std::to_string(r.relay) + " " + std::to_string(r.previous) + "->" +
                         std::to_string(r.input) + " " + originName(r.origin) +
                         (r.routeName.empty() ? "" : " \"" + r.routeName + "\"") + " status " +
                         std::to_string(r.status));
    }
    void selectionRefused(const InterlockRefusal& refusal, SelectionOrigin origin) override
    {
        // The refusal text comes first, with no word before it, and the origin follows in
        // brackets; interlockTable checks the event by this beginning.
        events.push_back(refusalText(refusal) + " (" + originName(origin) + ")");
    }
    void routesChanged() override { events.push_back("routes"); }
    void lockChanged(const std::string& owner, bool held) override
    {
        events.push_back(std::string(held ? "locked by " : "unlocked by ") + owner);
    }
    void readbackWanted(int delayMs) override { events.push_back("readback in " + std::to_string(delayMs)); }
    void switchStateChanged(int relay) override { events.push_back("state " + std::to_string(relay)); }
    void labelChanged(int relay, LabelKey key) override
    {
        events.push_back("label " + std::to_string(relay) + " " + std::string(labelKeyName(key)));
    }
};

// A bank on a fake card with a clock that moves only when a test, a tick or a sleep moves it. The
// card is declared before the bank, which is built on it, and the callbacks hold this, so a Bench
// must stay where it was made.
struct Bench {
    FakeCardPort card;
    SwitchBank bank{card};
    Recorder recorder;
    std::int64_t steady = 1000;
    Bench()
    {
        bank.setClocks([this] { return steady; }, [this] { return steady; });
        // Sleeping adds to the counter instead of waiting, so a limit inside a selection still
        // runs out while the test takes no real time.
        bank.setSleep([this](int milliseconds) { steady += milliseconds; });
        // The set-up call comes before the recorder is added and its calls are cleared after, so
        // that neither "Card ready" nor the start-up reads show up in what a test expects.
        bank.setUpCard();
        bank.addListener(&recorder);
        card.calls.clear();
    }
    // The window's and the headless timer's ticks come 200 ms after a
    // selection at the soonest.
    void tick(int times = 1)
    {
        // The clock moves before the read: after a selection at 1000, tick(3) reads at 1200, 1400
        // and 1600.
        for (int i = 0; i < times; ++i) {
            steady += 200;
            bank.readbackTick();
        }
    }
    // A client's wait: reads every millisecond for so long.
    void waitReads(int milliseconds)
    {
        // Again the clock moves first, so waitReads(10) reads 1 to 10 ms after the selection
        // before it. Only switch 0 is read.
        for (int i = 0; i < milliseconds; ++i) {
            ++steady;
            bank.readForWait({0});
        }
    }
};

std::string joined(const std::vector<std::string>& lines)
{
    // One text for a whole list lets a single check compare its length, order and content. The
    // line end after each item keeps {"a", "b"} apart from {"ab"}.
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// The rules of an [Interlocks] section written as a file holds them.
InterlockRules rulesOf(const std::string& lines)
{
    const IniFile ini = IniFile::fromBytes("[Interlocks]\r\n" + lines);
    return parseInterlocks(ini.entries(u"Interlocks"));
}

void selectionEvents()
{
    struct Row {
        const char* name;
        TLine first;
        TLine second;
        DriveMode mode;
        std::uint32_t failWrites;
        std::vector<std::string> events;  // of the second selection
    };
    // The bit-write rows pin the place of "recorded": after the release and before the select. The
    // bits of switch 1 begin at 4, so leaving input 2 clears bit 5 and choosing input 3 sets bit
    // 6.
    const Row rows[] = {
        {"bit-write: release, record, select", ilBottom, ilLeft, DriveMode::BitWrite, 0,
         {"log WriteOutputBit(4294967293, 5, 0);", "recorded 1", "log WriteOutputBit(4294967293, 6, -1);",
          "made 1 2->3 remote status 0", "readback in 200"}},
        {"masked: record, then one call", ilBottom, ilLeft, DriveMode::Masked, 0,
         {"recorded 1", "log SetupPortsSelective(4294967293, 6, -1);", "made 1 2->3 remote status 0",
          "readback in 200"}},
        {"release: the release call, no select", ilBottom, ilNone, DriveMode::BitWrite, 0,
         {"log WriteOutputBit(4294967293, 5, 0);", "recorded 1", "made 1 2->0 remote status 0", "readback in 200"}},
        {"failed calls: failure lines, card error once, selection recorded", ilBottom, ilLeft, DriveMode::BitWrite,
         5,
         {"log WriteOutputBit(4294967293, 5, 0);", "log   failed: status 5", "card Card error (status 5)",
          "recorded 1", "log WriteOutputBit(4294967293, 6, -1);", "log   failed: status 5",
          "made 1 2->3 remote status 5", "readback in 200"}},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        Bench b;
        // The first selection is in bit-write mode in every row and its events are dropped, so a
        // masked row starts from an input that was driven the usual way.
        b.bank.select(1, row.first, DriveMode::BitWrite, SelectionOrigin::Window);
        b.recorder.events.clear();
        // Set only now, so the first selection succeeds and just the calls of the second one fail.
        b.card.failWrites = row.failWrites;
        const SelectionResult result = b.bank.select(1, row.second, row.mode, SelectionOrigin::Remote);
        CHECK(result.accepted);
        CHECK_EQ(result.status, row.failWrites);
        CHECK_EQ(joined(b.recorder.events), joined(row.events));
        // The selection is recorded even when its call failed, as the window keeps it.
        CHECK_EQ(int(b.bank.state(1).selected), int(row.second));
    }
    {
        check::Case scope("the output pin is no selection: nothing happens");
        Bench b;
        CHECK(!b.bank.select(2, ilCenter, DriveMode::BitWrite, SelectionOrigin::Window).accepted);
        CHECK(b.recorder.events.empty());
        CHECK(b.card.calls.empty());
    }
}

void proofTable()
{
    // Each row: a script of steps, then the expected proof and diagnosis of switch 0.
    struct Row {
        // actual is the position last read and proven tells whether the current selection was
        // confirmed, so a fresh selection can have the right position and still no proof.
        const char* name;
        std::function<void(Bench&)> script;
        bool proven;
        TLine actual;
        std::string diagnosis;
    };
    const Row rows[] = {
        {"a readback after the selection proves it",
         [](Bench& b) {
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
             b.tick();
         },
         true, ilLeft, "OK"},
        {"a new selection is unproven until the next readback",
         [](Bench& b) {
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
             b.tick();
             // The same input again still drops the proof. The position and the word stay as the
             // last tick left them, which is why the row expects ilLeft and OK without a proof.
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Remote);
         },
         false, ilLeft, "OK"},
        {"a move away and back is unproven too",
         [](Bench& b) {
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
             b.tick();
             b.bank.select(0, ilNone, DriveMode::BitWrite, SelectionOrigin::Remote);
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Remote);
         },
         false, ilLeft, "OK"},
        {"a contact that never closes: no proof, NO CONTACT",
         [](Bench& b) {
             // stuck is keyed by input bit, 24 + 4 * switch + input - 1, so 24 + 1 is input 2 of
             // switch 0. The value 0 holds the contact open and 1 holds it closed, whatever is
             // driven.
             b.card.stuck[24 + 1] = 0;
             b.bank.select(0, ilBottom, DriveMode::BitWrite, SelectionOrigin::Window);
             b.tick();
         },
         false, ilNone, "NO CONTACT"},
        {"masked mode leaves the old input driven: two contacts, SEVERAL, never STUCK",
         [](Bench& b) {
             // Masked writes make no release, so input 2 is still driven when input 3 is chosen.
             // Five ticks go past the three that make a released contact stuck, and the word must
             // still be SEVERAL.
             b.bank.select(0, ilBottom, DriveMode::Masked, SelectionOrigin::Window);
             b.tick();
             b.bank.select(0, ilLeft, DriveMode::Masked, SelectionOrigin::Window);
             b.tick(5);
         },
         false, ilLeft, "SEVERAL"},
        {"the selected contact set with a lower one set: no proof",
         [](Bench& b) {
             b.card.stuck[24 + 0] = 1;
             b.bank.select(0, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
             b.tick();
         },
         false, ilTop, "SEVERAL"},
        {"a released contact still set three ticks on: STUCK",
         [](Bench& b) {
             b.card.stuck[24 + 0] = 1;
             b.bank.select(0, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
             // The same set-up as in the row before, two ticks longer: input 1 counts as released
             // from the start, and the third tick turns SEVERAL into STUCK 1.
             b.tick(3);
         },
         false, ilTop, "STUCK 1"},
        {"reads for a wait do not count as ticks",
         [](Bench& b) {
             b.card.stuck[24 + 0] = 1;
             b.bank.select(0, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
             // One tick and twenty reads: if the reads counted as ticks, the word would be STUCK 1
             // here.
             b.tick();
             for (int i = 0; i < 20; ++i)
                 b.bank.readForWait({0});
         },
         false, ilTop, "SEVERAL"},
        {"a read that fails: no proof, CARD ERROR, the position kept",
         [](Bench& b) {
             b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
             b.tick();
             // Chosen again so that the proof from the first tick is gone; the failing read must
             // not bring it back, while the position read earlier stays.
             b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
             b.card.failReads = 5;
             b.tick();
         },
         false, ilRight, "CARD ERROR"},
        {"a wait's read proves at once",
         [](Bench& b) {
             // No tick follows: a read for a wait confirms a selection just as a timer readback
             // does.
             b.bank.select(0, ilBottom, DriveMode::BitWrite, SelectionOrigin::Remote);
             b.bank.readForWait({0});
         },
         true, ilBottom, "OK"},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        Bench b;
        row.script(b);
        const SwitchState& s = b.bank.state(0);
        CHECK_EQ(s.proven, row.proven);
        CHECK_EQ(int(s.actual), int(row.actual));
        CHECK_EQ(diagnosisText(s.diagnosis), row.diagnosis);
    }
}

// Which selections close a contact: the one rule the journal, the metrics,
// remote control and the health window all read.
void closureTable()
{
    struct Row {
        const char* name;
        std::function<void(Bench&)> before;  // not counted
        std::function<SelectionResult(Bench&)> selection;
        bool closure;
    };
    // Makes a step out of an input and a mode. The inner function copies both, as it runs after
    // the outer call has returned.
    const auto select = [](int input, DriveMode mode = DriveMode::BitWrite) {
        return [input, mode](Bench& b) { return b.bank.select(0, static_cast<TLine>(input), mode, SelectionOrigin::Window); };
    };
    // failingWrites holds the numbers of the writes that fail. In the row with {2}, write 1
    // selects input 1, write 2 is its failed release and write 3 closes input 2; choosing input 2
    // again writes once more but closes nothing new.
    const Row rows[] = {
        {"the first selection of an input", [](Bench&) {}, select(1), true},
        {"another input", [&](Bench& b) { select(1)(b); }, select(2), true},
        {"the input already closed, again", [&](Bench& b) { select(1)(b); }, select(1), false},
        {"again after a release", [&](Bench& b) { select(1)(b); b.bank.select(0, ilNone, DriveMode::BitWrite, SelectionOrigin::Remote); },
         select(1), true},
        {"a select call that fails", [](Bench& b) { b.card.failingWrites = {1}; }, select(1), false},
        {"the retry of a select call that failed",
         [&](Bench& b) { b.card.failingWrites = {1}; select(1)(b); }, select(1), true},
        {"a release that failed, then the same input: the select call is made anew",
         [&](Bench& b) { select(1)(b); b.card.failingWrites = {2}; select(2)(b); }, select(2), false},
        {"masked writes, another input", [&](Bench& b) { select(1, DriveMode::Masked)(b); }, select(3, DriveMode::Masked), true},
        {"a release closes nothing", [&](Bench& b) { select(1)(b); },
         [](Bench& b) { return b.bank.select(0, ilNone, DriveMode::BitWrite, SelectionOrigin::Window); }, false},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        Bench b;
        // failingWrites goes by this count, so it starts at 0 for {1} to mean the first write of
        // the row.
        b.card.writeCount = 0;
        row.before(b);
        // The set-up of a row may have closed contacts already, so the check takes the growth of
        // the sum over inputs 1 to 4 and not the sum itself.
        long long before = 0;
        for (int k = 1; k <= 4; ++k)
            before += b.bank.closures(0, k);
        // A listener added after the row's set-up hears the tested selection alone. made must come
        // to 1 even where the call failed or only released, since those selections are told too.
        struct Closure final : BankListener {
            int made = 0;
            bool closure = false;
            void selectionMade(const SelectionReport& r) override { ++made, closure = r.closure; }
        } heard;
        b.bank.addListener(&heard);
        row.selection(b);
        long long after = 0;
        for (int k = 1; k <= 4; ++k)
            after += b.bank.closures(0, k);
        CHECK_EQ(heard.made, 1);
        CHECK_EQ(heard.closure, row.closure);
        CHECK_EQ(after - before, row.closure ? 1 : 0);
        b.bank.removeListener(&heard);
    }

    check::Case scope("counts: cleared, and a journal's stored counts added once, not to a contact cleared since");
    Bench b;
    b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
    b.bank.select(1, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
    // Both contacts have one closure by now. This puts input 4 of switch 1 back to 0, and the
    // stored 7 must not come back to it below.
    b.bank.clearClosures(1, 4);
    ContactCounts stored{};
    // ContactCounts counts switches and inputs from 0, while closures() takes its input from 1:
    // the 40 belong to closures(0, 1) and the 7 to closures(1, 4).
    stored[0][0] = 40;
    stored[1][3] = 7;
    b.bank.addStoredClosures(stored);
    // Adding a second time must change nothing: 1 + 40 gives 41, not 81.
    b.bank.addStoredClosures(stored);
    CHECK_EQ(b.bank.closures(0, 1), 41);
    CHECK_EQ(b.bank.closures(1, 4), 0);
    // With -1 for the switch and 0 for the input, the count of switch 0's first input goes as
    // well.
    b.bank.clearClosures(-1, 0);
    CHECK_EQ(b.bank.closures(0, 1), 0);
}

// A relay takes its time: reads within the settle limit that do not show
// the selection alone are SETTLING, no fault and no news; after the limit
// the real word follows.
void settleTable()
{
    // script runs on a card whose contacts take 10 ms to follow a write; proofMs is the time from
    // the selection to the read that proved it.
    struct Row {
        const char* name;
        std::function<void(Bench&)> script;
        std::string diagnosis;
        bool proven;
        std::int64_t proofMs;  // -1: none
    };
    const Row rows[] = {
        {"reads before the contact closes, then its proof with the time it took",
         [](Bench& b) {
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Remote);
             // Settling begins with the selection itself, not with the first read that finds the
             // contact open.
             CHECK(b.bank.settling(0));  // before any read
             // Nine reads end at 9 ms, one short of the card's 10, and the read after them finds
             // the contact closed, so the proof time is 10.
             b.waitReads(9);
             CHECK_EQ(diagnosisText(b.bank.state(0).diagnosis), std::string("SETTLING"));
             CHECK(b.bank.settling(0));
             b.waitReads(1);
             CHECK(!b.bank.settling(0));
         },
         "OK", true, 10},
        {"a contact that never closes: SETTLING up to the limit, then NO CONTACT",
         [](Bench& b) {
             b.card.stuck[24 + 2] = 0;
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Remote);
             // The limit itself still counts as settling: the read at 50 ms says SETTLING and the
             // one at 51 ms gives the real word.
             b.waitReads(50);
             CHECK_EQ(diagnosisText(b.bank.state(0).diagnosis), std::string("SETTLING"));
             b.waitReads(1);
             CHECK(!b.bank.settling(0));
         },
         "NO CONTACT", false, -1},
        {"the input left moments ago still closed: SETTLING, never STUCK, and OK ticks after",
         [](Bench& b) {
             b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Remote);
             // Ten reads prove input 1. Five reads after the change, input 1 is still closed and
             // input 2 still open, which would be a wrong input without the settle limit; input 2
             // then closes at 10 ms.
             b.waitReads(10);
             b.bank.select(0, ilBottom, DriveMode::BitWrite, SelectionOrigin::Remote);
             b.waitReads(5);
             CHECK_EQ(diagnosisText(b.bank.state(0).diagnosis), std::string("SETTLING"));
             b.waitReads(10);
             // Four ticks are more than a stuck contact needs, so OK at the end shows that input 1
             // left no STUCK behind.
             b.tick(4);
         },
         "OK", true, 10},
        {"a failed read is named at once", [](Bench& b) {
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Remote);
             b.card.failReads = 5;
             b.waitReads(1);
         },
         "CARD ERROR", false, -1},
        {"a tick 200 ms on names the fault", [](Bench& b) {
             b.card.stuck[24 + 2] = 0;
             b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
             // A tick comes 200 ms after the selection, well past the 50 ms limit, so its first
             // read already gives NO CONTACT.
             b.tick();
         },
         "NO CONTACT", false, -1},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        Bench b;
        // The card's contacts and the bank's limit must run on one clock; otherwise the 10 ms of
        // the card would mean nothing to the bank.
        b.card.clock = [&b] { return b.steady; };
        b.card.settleMs = 10;
        b.recorder.events.clear();
        row.script(b);
        const SwitchState& s = b.bank.state(0);
        CHECK_EQ(diagnosisText(s.diagnosis), row.diagnosis);
        CHECK_EQ(s.proven, row.proven);
        CHECK_EQ(s.proofMs, row.proofMs);
        if (row.proofMs >= 0)
            CHECK_EQ(b.bank.proofTimes().last(0, int(s.selected)).value_or(-1), row.proofMs);
        // SETTLING reaches no listener as a state: not the journal, not the history.
        for (const std::string& event : b.recorder.events)
            CHECK(event.find("SETTLING") == std::string::npos);
        CHECK(std::none_of(b.bank.statusItems().begin(), b.bank.statusItems().end(),
                           [](const StatusItem& item) { return item.kind == StatusItem::Kind::Fault; }));
    }

    check::Case scope("proof times: the last and the median of the last 20, and the histogram");
    ProofTimes times;
    // Sorted these are 10, 20, 30 and 7000. With an even number the median is the lower of the
    // middle two, 20, and last is simply the newest.
    for (const int ms : {30, 10, 20, 7000})
        times.record(2, 3, ms);
    CHECK_EQ(times.last(2, 3).value_or(-1), 7000);
    CHECK_EQ(times.median(2, 3).value_or(-1), 20);
    // Twenty more push the first four out of the median, which is now 5, while the histogram keeps
    // them all: 4 + 20 = 24.
    for (int i = 0; i < 20; ++i)
        times.record(2, 3, 5);
    CHECK_EQ(times.median(2, 3).value_or(-1), 5);
    CHECK(!times.last(2, 2));
    // Each atMost entry counts everything up to its own bound, so the last one holds 23, all but
    // the 7000.
    CHECK_EQ(times.histogram(2).count, 24u);
    CHECK_EQ(times.histogram(2).atMost[2], 20u);  // at most 5 ms
    CHECK_EQ(times.histogram(2).atMost.back(), 23u);  // 7 s is beyond the last bound
}

// The bank's own status items: what every face shows alike.
void bankStatus()
{
    check::Case scope("the bank gathers its status items");
    Bench b;
    // Channel numbers count switches and inputs from 1, and the calls below count switches from 0:
    // 13 is select(0, ilLeft) and 21 is select(1, ilRight).
    b.bank.setInterlocks(rulesOf("PA=13,21\r\n"));
    const auto texts = [&b] {
        std::vector<std::string> all;
        for (const StatusItem& item : b.bank.statusItems())
            all.push_back(item.text);
        return joined(all);
    };
    CHECK_EQ(texts(), joined({"Card ready"}));
    b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Remote);
    CHECK(b.bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Remote).refusal.has_value());
    CHECK_EQ(texts(), joined({"Card ready"}));  // remote control is told itself
    CHECK(b.bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Web).refusal.has_value());
    // A refusal from the web takes the place of "Card ready", which shows only when there is
    // nothing else to say.
    CHECK_EQ(texts(), joined({"Refused by interlock \"PA\": 13 with 21"}));
    // At exactly kRefusalShownMs the refusal is over, and refreshStatus lets the bank see that
    // without a tick.
    b.steady += SwitchBank::kRefusalShownMs;
    b.bank.refreshStatus();
    CHECK_EQ(texts(), joined({"Card ready"}));
    b.card.stuck[24 + 4 * 3 + 1] = 0;  // switch 4, input 2 never closes
    b.bank.select(3, ilBottom, DriveMode::BitWrite, SelectionOrigin::Window);
    b.tick();
    CHECK_EQ(texts(), joined({"Card ready"}));  // one readback is no fault yet
    b.tick();
    CHECK(texts().rfind("Relay 4 (RELAY 4): NO CONTACT since ", 0) == 0);
    b.bank.setJournalStopped("disk full");
    b.bank.setSimulatedSuccess(true);
    CHECK(texts().find("Journal stopped: disk full\nSimulated success: readback ignored\n") != std::string::npos);
}

// The station's lock: who may change the bank, nesting, a link's single
// hold, a session's end, and what the bank tells and shows.
void lockSteps()
{
    // One bank serves every step, so each step starts from the lock as the one before left it and
    // the rows cannot be moved about.
    Bench b;
    const LockKey a = b.bank.newLockKey();
    const LockKey other = b.bank.newLockKey();
    const LockKey link = b.bank.newLockKey();
    CHECK(a != other && a != kNoLockKey && other != kNoLockKey);
    enum class Op { Request, RequestOnce, Release, End };
    struct Step {
        const char* name;
        Op op;
        LockKey key;
        bool result;                   // granted or released; End: ignored
        const char* owner;             // after the step; "" free
        const char* told;              // what listeners heard, "" nothing
    };
    // The nesting in numbers: two requests by a make 2 levels, the first release leaves 1 and
    // tells nothing, the second leaves 0 and frees the lock, and a third returns false.
    const Step steps[] = {
        {"a face without a session never holds it", Op::Request, kNoLockKey, false, "", ""},
        {"free: granted", Op::Request, a, true, "LAN a", "locked by LAN a"},
        {"another session: refused", Op::Request, other, false, "LAN a", ""},
        {"another cannot release it", Op::Release, other, false, "LAN a", ""},
        {"the holder nests", Op::Request, a, true, "LAN a", ""},
        {"one release of two", Op::Release, a, true, "LAN a", ""},
        {"the last release frees it", Op::Release, a, true, "", "unlocked by LAN a"},
        {"nothing to release", Op::Release, a, false, "", ""},
        {"a link holds it once", Op::RequestOnce, link, true, "VXI11 link", "locked by VXI11 link"},
        {"again: still once", Op::RequestOnce, link, true, "VXI11 link", ""},
        {"another's end leaves it", Op::End, other, false, "VXI11 link", ""},
        {"one release frees a link's hold", Op::Release, link, true, "", "unlocked by VXI11 link"},
        {"nested twice", Op::Request, a, true, "LAN a", "locked by LAN a"},
        {"and twice more", Op::Request, a, true, "LAN a", ""},
        {"the session's end frees every level", Op::End, a, false, "", "unlocked by LAN a"},
    };
    for (const Step& step : steps) {
        check::Case scope(step.name);
        b.recorder.events.clear();
        // other asks under the holder's own name, "LAN a", and is still refused: the key decides
        // who holds the lock, and the name is only shown.
        const std::string owner = step.key == link ? "VXI11 link" : "LAN a";
        bool result = false;
        switch (step.op) {
        case Op::Request: result = b.bank.requestLock(step.key, owner); break;
        case Op::RequestOnce: result = b.bank.requestLock(step.key, owner, StationLock::Nesting::Once); break;
        case Op::Release: result = b.bank.releaseLock(step.key); break;
        case Op::End: b.bank.endLockSession(step.key); break;
        }
        if (step.op != Op::End)
            CHECK_EQ(result, step.result);
        CHECK_EQ(b.bank.lockOwner().value_or(""), std::string(step.owner));
        // Only lock events are joined, whatever else the step tells. They are put together without
        // a break, so a second lock event would spoil the comparison.
        std::string told;
        for (const std::string& event : b.recorder.events) {
            if (event.starts_with("locked") || event.starts_with("unlocked"))
                told += event;
        }
        CHECK_EQ(told, std::string(step.told));
    }
    {
        check::Case scope("the holder changes the bank, no one else does; the status names the holder");
        CHECK(b.bank.requestLock(a, "LAN 127.0.0.1:40532"));
        // No value means that the key may change the bank; the others get the name of the holder,
        // a caller with no key included.
        CHECK(!b.bank.lockedAgainst(a).has_value());
        CHECK_EQ(b.bank.lockedAgainst(other).value_or(""), std::string("LAN 127.0.0.1:40532"));
        CHECK_EQ(b.bank.lockedAgainst(kNoLockKey).value_or(""), std::string("LAN 127.0.0.1:40532"));
        CHECK_EQ(b.bank.statusItems().front().text, std::string("Locked by remote control: LAN 127.0.0.1:40532"));
        CHECK(!b.bank.statusItems().front().alarm);
        b.bank.endLockSession(a);
        CHECK_EQ(b.bank.statusItems().front().text, std::string("Card ready"));
    }
}

void tickEvents()
{
    check::Case scope("a tick reads four contacts per switch and reports changes only");
    Bench b;
    b.bank.select(2, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
    b.card.calls.clear();
    b.recorder.events.clear();
    b.tick();
    // Five switches with four inputs each make 20 reads, the first at bit 24 and the last at 24 +
    // 19 = 43.
    CHECK_EQ(b.card.calls.size(), std::size_t(20));
    CHECK_EQ(b.card.calls.front(), std::string("ReadInputBit 24"));
    CHECK_EQ(b.card.calls.back(), std::string("ReadInputBit 43"));
    // The first tick gives every switch its first word, so all five are told, the four with
    // nothing selected too. The second tick finds the same and must be silent.
    CHECK_EQ(joined(b.recorder.events), joined({"state 0", "state 1", "state 2", "state 3", "state 4"}));
    b.recorder.events.clear();
    b.tick();
    CHECK(b.recorder.events.empty());
    // The clock stands at 1400 after two ticks, so 1000 shows that the readbacks left the time of
    // the selection alone.
    CHECK_EQ(b.bank.state(2).selectedAtMs, std::int64_t(1000));
}

void labels()
{
    check::Case scope("labels: defaults, one-line renames, unsaved mark");
    Bench b;
    CHECK(b.bank.label(3, LabelKey::Relay) == u"RELAY 4");
    CHECK(b.bank.label(0, LabelKey::Right) == u"LABEL");
    CHECK(!b.bank.labelsChanged());
    // A label is one line in the file, so each break becomes a space, and \r\n counts as one
    // break: four letters, three spaces.
    b.bank.renameLabel(1, LabelKey::Top, u"a\r\nb\rc\nd");
    CHECK(b.bank.label(1, LabelKey::Top) == u"a b c d");
    CHECK(b.bank.labelsChanged());
    CHECK_EQ(joined(b.recorder.events), joined({"label 1 TopLabel"}));
}

std::string readAll(const std::filesystem::path& path)
{
    // Binary mode keeps \r\n as it stands in the file, which the checks on saved text need. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const std::filesystem::path& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so a load right after it
    // finds all the bytes. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

void files()
{
    // A folder of this run's own: two runs at once must not share files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vornalis-switchbank-test-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        check::Case scope("save writes labels then positions in the file's text form");
        Bench b;
        StationFiles files(b.bank);
        b.bank.renameLabel(0, LabelKey::Right, u"Sig gen");
        b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
        // The name ends in .txt on purpose: the extension is replaced, and both the file and
        // currentFile go by bench.RFSwitchConfig.
        files.save((dir / "bench.txt").u16string());
        CHECK(b.bank.currentFile() == (dir / "bench.RFSwitchConfig").u16string());
        CHECK(!b.bank.labelsChanged());
        const std::string text = readAll(dir / "bench.RFSwitchConfig");
        CHECK(text.rfind("[Relay 1]\r\nInputBankLabel=INPUT BANK 1\r\nRelayLabel=RELAY 1\r\n", 0) == 0);
        CHECK(text.find("RightLabel=Sig gen\r\nSelPosition=1\r\n\r\n[Relay 2]") != std::string::npos);
    }
    {
        check::Case scope("load: option, labels, then positions with origin load");
        // Switch 2 gets position 4, which is bit 4 + 3 = 7. Position 9 of switch 3 is out of
        // range, so that switch is left without a selection.
        writeAll(dir / "load.RFSwitchConfig",
                 "[Options]\r\nbAnimated=1\r\n[Relay 2]\r\nTopLabel=Analyzer\r\nSelPosition=4\r\n"
                 "[Relay 3]\r\nSelPosition=9\r\n");
        Bench b;
        StationFiles files(b.bank);
        b.bank.renameLabel(0, LabelKey::Right, u"unsaved");
        CHECK_EQ(files.load((dir / "load.RFSwitchConfig").u16string(), DriveMode::BitWrite), std::uint32_t(0));
        CHECK(b.bank.arrowAnimated());
        CHECK(!b.bank.labelsChanged());
        CHECK(b.bank.label(1, LabelKey::Top) == u"Analyzer");
        // The file has no section for switch 1, so its label becomes this name of the key and the
        // unsaved text is gone.
        CHECK(b.bank.label(0, LabelKey::Right) == u"RelayFrame0RightLabel");
        CHECK_EQ(int(b.bank.state(1).selected), int(ilTop));
        CHECK_EQ(int(b.bank.state(2).selected), int(ilNone));
        CHECK_EQ(b.card.calls.back(), std::string("WriteOutputBit 7 set"));
    }
    struct Bad {
        const char* name;
        const char* file;
        std::string bytes;
    };
    // The picture is given with its length, 8 + 4 + 4 + 9 = 25 bytes, because the string would
    // otherwise end at its first zero byte. It holds the text [Relay 1], but not at the start of a
    // line, and must be refused all the same.
    const Bad bad[] = {
        {"a picture", "picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR[Relay 1]", 25)},
        {"text without a switch or options section", "notes.txt", "[Notes]\r\nRelayLabel=x\r\n"},
        {"an empty file", "empty.RFSwitchConfig", ""},
    };
    for (const Bad& row : bad) {
        check::Case scope(row.name);
        writeAll(dir / row.file, row.bytes);
        Bench b;
        StationFiles files(b.bank);
        b.bank.renameLabel(0, LabelKey::Right, u"kept");
        b.bank.setCurrentFile((dir / "before.RFSwitchConfig").u16string());
        b.card.calls.clear();
        bool refused = false;
        try {
            files.load((dir / row.file).u16string(), DriveMode::BitWrite);
        } catch (const ConfigFileError& e) {
            refused = e.kind() == ConfigFileError::Kind::NotConfiguration &&
                      std::string(e.what()) == std::string(row.file) + " is not a Vornalis configuration";
        }
        CHECK(refused);
        // The refusal must come before the load touches anything: name, labels, unsaved mark, card
        // and the file itself stay as they were.
        CHECK(b.bank.currentFile() == (dir / "before.RFSwitchConfig").u16string());
        CHECK(b.bank.label(0, LabelKey::Right) == u"kept");
        CHECK(b.bank.labelsChanged());
        CHECK(b.card.calls.empty());
        CHECK(readAll(dir / row.file) == row.bytes);
    }
    {
        check::Case scope("a file with [Options] alone is a configuration: its option is read, nothing else changes");
        writeAll(dir / "Default.RFSwitchConfig", "; the station's own\r\n[Options]\r\nbAnimated=1\r\n");
        Bench b;
        StationFiles files(b.bank);
        b.bank.select(2, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
        files.load((dir / "Default.RFSwitchConfig").u16string(), DriveMode::BitWrite);
        CHECK(b.bank.arrowAnimated());
        // The file counts as loaded, so its name becomes the current one even though only an
        // option was read.
        CHECK(b.bank.currentFile() == (dir / "Default.RFSwitchConfig").u16string());
        CHECK_EQ(int(b.bank.state(2).selected), int(ilLeft));
    }
    {
        check::Case scope("a file that cannot be read keeps its name as the current file; a missing one is none");
        // A folder under the file's name exists but cannot be read as a file, which gives the open
        // error without any need to change permissions.
        std::filesystem::create_directories(dir / "folder.RFSwitchConfig");
        Bench b;
        StationFiles files(b.bank);
        b.bank.setCurrentFile((dir / "before.RFSwitchConfig").u16string());
        const auto refusal = [&](const char* name) {
            try {
                files.load((dir / name).u16string(), DriveMode::BitWrite);
            } catch (const ConfigFileError& e) {
                return e.kind();
            }
            // Reached only when the load threw nothing; -1 is none of the kinds compared below. An
            // exception of another type is not caught here.
            return ConfigFileError::Kind(-1);
        };
        // load treats a missing file as no configuration and leaves the current name, but
        // something that is there and cannot be read becomes the current one.
        CHECK(refusal("missing.RFSwitchConfig") == ConfigFileError::Kind::NotConfiguration);
        CHECK(b.bank.currentFile() == (dir / "before.RFSwitchConfig").u16string());
        CHECK(refusal("folder.RFSwitchConfig") == ConfigFileError::Kind::Open);
        CHECK(b.bank.currentFile() == (dir / "folder.RFSwitchConfig").u16string());
    }
    {
        check::Case scope("routes are saved whole in [Routes] and loaded with the labels; a file's own rules are ignored");
        Bench b;
        StationFiles files(b.bank);
        b.bank.setInterlocks(rulesOf("PA into analyzer=13,21\r\n"));
        b.bank.defineRoute(u"TX chain", {{0, ilBottom}, {1, ilLeft}, {2, ilRight}});
        b.bank.defineRoute(u"Old", {{4, ilTop}});
        b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
        b.bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
        files.save((dir / "routes").u16string());
        const std::string saved = readAll(dir / "routes.RFSwitchConfig");
        // Channels are written as switch and input, both from 1: {0, ilBottom} is 12 and {4,
        // ilTop} is 54. The file must end with [Routes], so the bank's own rules are not saved.
        const std::string tail = "SelPosition=0\r\n\r\n[Routes]\r\nTX chain=12,23,31\r\nOld=54\r\n\r\n";
        CHECK(saved.size() > tail.size() && saved.substr(saved.size() - tail.size()) == tail);
        b.bank.deleteRoute(u"old");
        CHECK(b.bank.labelsChanged());
        files.save((dir / "routes").u16string());
        const std::string again = readAll(dir / "routes.RFSwitchConfig");
        // 31 is the length of the expected ending: 10 for the head, 19 for the route and 2 for the
        // empty line.
        CHECK(again.size() > 31 && again.substr(again.size() - 31) == "[Routes]\r\nTX chain=12,23,31\r\n\r\n");
        CHECK(again.find("Old=") == std::string::npos);

        // Another station's file with rules of its own that its positions break.
        writeAll(dir / "routes.RFSwitchConfig",
                 again + "[Interlocks]\r\nMine=11,21\r\n");
        Bench other;
        StationFiles otherFiles(other.bank);
        // The loaded positions include 11 and 21, which the added rule forbids together. The load
        // succeeds because only rules set on the bank count, and the file keeps its section.
        otherFiles.load((dir / "routes.RFSwitchConfig").u16string(), DriveMode::BitWrite);
        CHECK(other.bank.interlocks().empty());
        CHECK_EQ(int(other.bank.state(1).selected), int(ilRight));
        CHECK(other.bank.route(u"tx chain") != nullptr);
        CHECK_EQ(other.bank.routes().size(), std::size_t(1));
        CHECK(readAll(dir / "routes.RFSwitchConfig").find("[Interlocks]\r\nMine=11,21") != std::string::npos);
    }
    {
        check::Case scope("a load whose positions break a rule: refused whole, nothing changed or driven");
        // Positions 3 and 1 are channels 13 and 21, the pair that the bank's rule forbids.
        writeAll(dir / "unsafe.RFSwitchConfig", "[Relay 1]\r\nRightLabel=PA\r\nSelPosition=3\r\n[Relay 2]\r\n"
                                                "SelPosition=1\r\n[Routes]\r\nX=11\r\n");
        Bench b;
        StationFiles files(b.bank);
        b.bank.setInterlocks(rulesOf("PA into analyzer=13,21\r\n"));
        b.bank.setCurrentFile(u"before.RFSwitchConfig");
        b.bank.renameLabel(0, LabelKey::Right, u"Generator");
        b.bank.select(2, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
        b.card.calls.clear();
        std::string message;
        try {
            files.load((dir / "unsafe.RFSwitchConfig").u16string(), DriveMode::BitWrite);
        } catch (const InterlockError& e) {
            message = e.what();
        }
        CHECK_EQ(message, std::string("Refused by interlock \"PA into analyzer\": 13 with 21"));
        CHECK(b.card.calls.empty());
        CHECK(b.bank.label(0, LabelKey::Right) == u"Generator");
        CHECK_EQ(int(b.bank.state(2).selected), int(ilTop));
        CHECK(b.bank.routes().empty());
        CHECK(b.bank.currentFile() == u"before.RFSwitchConfig");
    }
    {
        check::Case scope("the default file's rules at start, beside the arrow option");
        const std::filesystem::path previous = std::filesystem::current_path();
        // loadStartingOption takes no path and finds Default.RFSwitchConfig in the working
        // directory, so the test moves there and goes back before its checks. Staying would leave
        // the process inside a folder that is removed at the end.
        std::filesystem::current_path(dir);
        writeAll(dir / "Default.RFSwitchConfig",
                 "[Options]\r\nbAnimated=1\r\n[Interlocks]\r\nPA into analyzer=13,21\r\nBroken=1\r\n");
        Bench b;
        StationFiles files(b.bank);
        const std::vector<std::string> problems = files.loadStartingOption();
        std::filesystem::current_path(previous);
        CHECK(b.bank.arrowAnimated());
        CHECK_EQ(b.bank.interlocks().size(), std::size_t(1));
        CHECK_EQ(joined(problems), joined({"Interlock rule \"Broken=1\" ignored: \"1\" is no channel (11 to 54)"}));
    }
    {
        check::Case scope("a missing name typed is an open error");
        Bench b;
        StationFiles files(b.bank);
        bool refused = false;
        try {
            // loadNamed differs from load here: a name that does not exist is an Open error, not a
            // file that is no configuration.
            files.loadNamed((dir / "missing.RFSwitchConfig").u16string(), DriveMode::BitWrite);
        } catch (const ConfigFileError& e) {
            refused = e.kind() == ConfigFileError::Kind::Open;
        }
        CHECK(refused);
    }
    std::filesystem::remove_all(dir);
}


std::vector<std::string> writesOf(const FakeCardPort& card)
{
    // Drops the reads and keeps everything else in order. interlockTable subtracts the size of
    // this list from all calls to count the reads.
    std::vector<std::string> writes;
    for (const std::string& call : card.calls) {
        if (call.rfind("ReadInputBit", 0) != 0)
            writes.push_back(call);
    }
    return writes;
}

void interlockTable()
{
    // Every row starts from a bank with these rules and runs its set-up; the
    // action's refusal (empty: none) and the card's write calls are what it
    // must come to.
    const std::string rules = "PA into analyzer=13,21\r\nTwo sources=32,42,52\r\n";
    using Action = std::function<std::optional<InterlockRefusal>(Bench&)>;
    struct Row {
        const char* name;
        std::function<void(Bench&)> setUp;
        Action action;
        std::string refusal;
        std::vector<std::string> writes;
        int reads = 0;  // of the card before the action's writes (confirming a release)
    };
    // Copies its arguments into the step, as the rows run after this call has returned. The step
    // gives back only the refusal, and the writes are checked from the card.
    const auto click = [](int relay, TLine input, DriveMode mode = DriveMode::BitWrite) -> Action {
        return [=](Bench& b) { return b.bank.select(relay, input, mode, SelectionOrigin::Window).refusal; };
    };
    const auto route = [](std::u16string name) -> Action {
        // selectRoute gives an empty result for an unknown name, so a row's set-up must define the
        // route before this reads the result.
        return [=](Bench& b) { return b.bank.selectRoute(name, DriveMode::BitWrite)->refusal; };
    };
    const auto select = [](Bench& b, int relay, TLine input, DriveMode mode = DriveMode::BitWrite) {
        b.bank.select(relay, input, mode, SelectionOrigin::Window);
    };
    const std::string paRefusal = "Refused by interlock \"PA into analyzer\": 13 with 21";
    const Row rows[] = {
        {"met by selection: refused, no call", [&](Bench& b) { select(b, 0, ilLeft); }, click(1, ilRight),
         paRefusal, {}},
        {"one channel short of a three-channel rule: allowed",
         [&](Bench& b) {
             // Closes 32 and, with the next line, 42. The click then asks for 51 and not 52, so
             // the rule of three is not met and bit 16 is set.
             select(b, 2, ilBottom);
             select(b, 3, ilBottom);
         },
         click(4, ilRight), "", {"WriteOutputBit 16 set"}},
        {"another channel of the same switch: allowed", [&](Bench& b) { select(b, 0, ilLeft); },
         click(1, ilBottom), "", {"WriteOutputBit 5 set"}},
        {"met by a stuck contact read set",
         [](Bench& b) {
             b.card.stuck[24 + 2] = 1;
             b.tick();
         },
         click(1, ilRight), paRefusal, {}},
        {"met by the input the masked mode leaves driven",
         [&](Bench& b) {
             select(b, 0, ilLeft, DriveMode::Masked);
             // The masked write for input 1 leaves the output of input 3 on, so 13 still counts as
             // closed although 11 is selected.
             select(b, 0, ilRight, DriveMode::Masked);
         },
         click(1, ilRight, DriveMode::Masked), paRefusal, {}},
        {"a contact released in bit-write mode counts until a read finds it open",
         [&](Bench& b) {
             select(b, 0, ilLeft);
             b.tick();
             // The release of 13 was written but not yet read. The click reads once, finds the
             // contact open and goes on, which is the one read expected.
             select(b, 0, ilRight);
         },
         click(1, ilRight), "", {"WriteOutputBit 4 set"}, 1},
        {"a released contact that still reads closed: refused once the settle limit has passed",
         [&](Bench& b) {
             b.card.stuck[24 + 2] = 1;
             select(b, 0, ilLeft);
             // Here the contact never opens. The click reads once at the start and again after
             // every kConfirmReadMs until the limit is used up, hence the quotient plus 1, and
             // then refuses without a write.
             select(b, 0, ilBottom);
         },
         click(1, ilRight), paRefusal, {}, SwitchBank::kDefaultSettleLimitMs / SwitchBank::kConfirmReadMs + 1},
        {"read open since its release: no read needed",
         [&](Bench& b) {
             select(b, 0, ilLeft);
             select(b, 0, ilBottom);
             b.tick();
         },
         click(1, ilRight), "", {"WriteOutputBit 4 set"}, 0},
        {"a stuck contact never selected is refused at once",
         [&](Bench& b) {
             b.card.stuck[24 + 2] = 1;
             // With no release under way there is nothing to wait for, so the refusal comes with
             // no read, unlike the row of the released contact above.
             b.tick();
         },
         click(1, ilRight), paRefusal, {}, 0},
        {"a rule already met does not hold back the release that ends it",
         [&](Bench& b) {
             select(b, 1, ilRight);
             b.card.stuck[24 + 2] = 1;
             // 21 is driven and 13 reads closed, so the rule is broken already. Refusing the
             // release would keep it broken, so ilNone goes through.
             b.tick();
         },
         click(1, ilNone), "", {"WriteOutputBit 4 clear"}},
        {"a route that would pass through a rule is refused whole",
         [&](Bench& b) {
             select(b, 0, ilLeft);
             // The end of this route would be allowed, 11 with 21. Its first step closes 21 while
             // 13 is still closed, and that alone refuses the whole route.
             b.bank.defineRoute(u"Swap", {{1, ilRight}, {0, ilRight}});
         },
         route(u"swap"), paRefusal, {}},
        {"the same route in the safe order: made in the order written",
         [&](Bench& b) {
             select(b, 0, ilLeft);
             // Switch 0 leaves 13 first, one read confirms it open, and only then is 21 closed.
             b.bank.defineRoute(u"Swap", {{0, ilRight}, {1, ilRight}});
         },
         route(u"SWAP"), "", {"WriteOutputBit 2 clear", "WriteOutputBit 0 set", "WriteOutputBit 4 set"}, 1},
        {"a route meeting a three-channel rule at its last channel: nothing driven",
         [](Bench& b) { b.bank.defineRoute(u"Both", {{2, ilBottom}, {3, ilBottom}, {4, ilBottom}}); }, route(u"Both"),
         "Refused by interlock \"Two sources\": 32 with 42 with 52", {}},
        {"a load's positions in turn: switch 1's release comes too late",
         [&](Bench& b) { select(b, 1, ilRight); },
         [](Bench& b) {
             // 21 is closed already, so 13 in the first step breaks the rule even though the
             // second step would release 21. The steps are not reordered to avoid this.
             return b.bank.selectInTurn({{0, ilLeft}, {1, ilNone}}, DriveMode::BitWrite, SelectionOrigin::Load)
                 .refusal;
         },
         paRefusal, {}},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        Bench b;
        b.bank.setInterlocks(rulesOf(rules));
        row.setUp(b);
        b.card.calls.clear();
        b.recorder.events.clear();
        const std::optional<InterlockRefusal> refusal = row.action(b);
        CHECK_EQ(refusal ? refusalText(*refusal) : std::string(), row.refusal);
        CHECK_EQ(joined(writesOf(b.card)), joined(row.writes));
        CHECK_EQ(b.card.calls.size() - writesOf(b.card).size(), std::size_t(row.reads));
        // A refusal is told once, and nothing else happens.
        if (refusal) {
            CHECK_EQ(b.recorder.events.size(), std::size_t(1));
            CHECK(!b.recorder.events.empty() && b.recorder.events.front().rfind(row.refusal, 0) == 0);
        }
    }
}

// The interlocks against what the card really does: a release is not an
// open contact until a read says so, a contact never read counts closed,
// and a rule the card breaks whatever is driven is told.
void interlocksOnTheCard()
{
    const std::string rules = "PA into analyzer=13,21\r\n";
    {
        check::Case scope("a route whose release is not read open in time stops before the select it would break");
        Bench b;
        b.bank.setInterlocks(rulesOf(rules));
        b.card.stuck[24 + 2] = 1;  // 13 reads closed whatever is driven
        b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
        b.bank.defineRoute(u"Swap", {{0, ilRight}, {1, ilRight}});
        b.card.calls.clear();
        // The plan passes, as switch 0 leaves 13 before 21 is asked for. The card disagrees: 13
        // still reads closed after its release, so the route stops with its first channel made and
        // switch 1 untouched.
        const std::optional<SequenceResult> result = b.bank.selectRoute(u"Swap", DriveMode::BitWrite);
        CHECK(result && result->refusal);
        CHECK_EQ(joined(writesOf(b.card)), joined({"WriteOutputBit 2 clear", "WriteOutputBit 0 set"}));
        CHECK_EQ(int(b.bank.state(1).selected), int(ilNone));
    }
    {
        check::Case scope("before the first read every contact counts closed; a failed start-up read keeps it so");
        // No Bench here, because its constructor would already have run setUpCard and read the
        // contacts.
        FakeCardPort card;
        SwitchBank bank{card};
        bank.setSleep([](int) {});
        bank.setInterlocks(rulesOf(rules));
        CHECK(bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Remote).refusal.has_value());
        card.failReads = 5;
        bank.setUpCard();
        CHECK(bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Remote).refusal.has_value());
        card.failReads = 0;
        // The first good read of all contacts finds 13 open, and the same selection is accepted.
        bank.readbackTick();
        CHECK(!bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Remote).refusal.has_value());
    }
    {
        check::Case scope("the start-up read feeds the rules: a contact stuck closed before the start refuses");
        FakeCardPort card;
        // Must be set before setUpCard, whose read is the one that has to find it.
        card.stuck[24 + 2] = 1;
        SwitchBank bank{card};
        bank.setInterlocks(rulesOf(rules));
        bank.setUpCard();
        CHECK(bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Remote).refusal.has_value());
        // Only the set-up call and one read of each contact; the frames' state is untouched.
        CHECK_EQ(card.calls.size(), std::size_t(1 + 20));
        CHECK(!bank.state(0).diagnosed);
        CHECK_EQ(int(bank.state(0).actual), int(ilNone));
    }
    {
        check::Case scope("a rule the card breaks all the same is told, and again when it ends");
        struct Told final : BankListener {
            int changes = 0;
            void interlockOnCardChanged(const InterlockRule& rule, bool broken) override
            {
                ++changes;
                last = Utf8::encode(rule.name) + (broken ? " broken" : " held");
            }
            std::string last;
        } told;
        Bench b;
        b.bank.setInterlocks(rulesOf(rules));
        b.bank.addListener(&told);
        b.bank.select(1, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
        b.tick();
        CHECK(b.bank.rulesBrokenOnCard().empty());
        // From here 13 reads closed against the drive, together with 21 that was selected. No
        // selection causes the break, so it takes a tick to find it.
        b.card.stuck[24 + 2] = 1;
        b.tick();
        CHECK_EQ(b.bank.rulesBrokenOnCard().size(), std::size_t(1));
        CHECK(!b.bank.rulesBrokenOnCard().empty() && b.bank.rulesBrokenOnCard().front()->name == u"PA into analyzer");
        // The rule is still broken at this tick, but only a change is told, so the count stays at
        // 1.
        b.tick();
        CHECK_EQ(told.changes, 1);
        CHECK_EQ(told.last, std::string("PA into analyzer broken"));
        b.card.stuck.clear();
        b.tick();
        CHECK(b.bank.rulesBrokenOnCard().empty());
        CHECK_EQ(told.changes, 2);
        CHECK_EQ(told.last, std::string("PA into analyzer held"));
        b.bank.removeListener(&told);
    }
}

// Rules or routes as a file's lines would give them, `<name>=<channels>`
// (ASCII names).
template <typename Item>
std::vector<std::string> asLines(const std::vector<Item>& items)
{
    std::vector<std::string> lines;
    for (const Item& item : items) {
        const std::u16string channels = channelsText(item.channels);
        lines.push_back(std::string(item.name.begin(), item.name.end()) + "=" +
                        std::string(channels.begin(), channels.end()));
    }
    return lines;
}

void interlockRules()
{
    check::Case scope("a malformed rule is named and ignored; the others apply");
    // Problems come in the order of the lines. Names are compared without case, so "good" falls to
    // "Good", and the spaces in "11 , 22,33" are dropped.
    const InterlockRules parsed = rulesOf("Good=13,21\r\nno channels here\r\nShort=13\r\nSame switch=13,14\r\n"
                                          "Bad channel=13,61\r\n=21,31\r\ngood=31,41\r\nThree=11 , 22,33\r\n");
    CHECK_EQ(joined(asLines(parsed.rules)), joined({"Good=13,21", "Three=11,22,33"}));
    CHECK_EQ(joined(parsed.problems),
             joined({"Interlock rule \"no channels here\" ignored: no \"=\" between its name and its channels",
                     "Interlock rule \"Short=13\" ignored: two to five channels are needed",
                     "Interlock rule \"Same switch=13,14\" ignored: switch 1 is named twice",
                     "Interlock rule \"Bad channel=13,61\" ignored: \"61\" is no channel (11 to 54)",
                     "Interlock rule \"=21,31\" ignored: it has no name",
                     "Interlock rule \"good=31,41\" ignored: a rule of that name comes earlier"}));
}

void routeSection()
{
    check::Case scope("a route line that is no route is named and ignored; the others load");
    const IniFile ini = IniFile::fromBytes("[Routes]\r\nTX=12,31\r\nno channels here\r\nBad=13,61\r\n"
                                           "Same switch=13,14\r\n=21\r\ntx=41\r\nRX= 41 ,22\r\n");
    const RouteSection parsed = parseRoutes(ini.entries(u"Routes"));
    // RX keeps 41 before 22: the channels are not sorted, because a route is made in the order
    // written.
    CHECK_EQ(joined(asLines(parsed.routes)), joined({"TX=12,31", "RX=41,22"}));
    CHECK_EQ(joined(parsed.problems),
             joined({"Route \"no channels here\" ignored: no \"=\" between its name and its channels",
                     "Route \"Bad=13,61\" ignored: \"61\" is no channel (11 to 54)",
                     "Route \"Same switch=13,14\" ignored: switch 1 is named twice",
                     "Route \"=21\" ignored: it has no name",
                     "Route \"tx=41\" ignored: a route of that name comes earlier"}));
}

void routes()
{
    check::Case scope("routes: names without case, one channel per switch, unsaved mark, origin route");
    Bench b;
    CHECK(b.bank.defineRoute(u" TX chain ", {{0, ilBottom}, {1, ilLeft}, {2, ilRight}}));
    CHECK(b.bank.labelsChanged());
    CHECK(b.bank.route(u"tx CHAIN") != nullptr && b.bank.route(u"tx CHAIN")->name == u"TX chain");
    // None of these could stand as the name in a line of the file: nothing left to read, a
    // comment, a second equals sign or a broken line.
    for (const std::u16string bad : {u"", u" ", u";x", u"a=b", u"a\nb", u"a\rb"})
        CHECK(!b.bank.defineRoute(bad, {{0, ilRight}}));
    // A leading "[" is a name: its line goes on with "=" and channels, so it never reads as a section.
    CHECK(b.bank.defineRoute(u"[x]", {{0, ilRight}}));
    CHECK(b.bank.deleteRoute(u"[X]"));
    // A route needs at least one channel and may name a switch only once.
    CHECK(!b.bank.defineRoute(u"x", {}));
    CHECK(!b.bank.defineRoute(u"x", {{0, ilRight}, {0, ilTop}}));
    CHECK_EQ(b.bank.routes().size(), std::size_t(1));
    // Cleared so that the check after the selection shows that choosing a route changes nothing to
    // be saved.
    b.bank.setLabelsChanged(false);
    b.recorder.events.clear();
    CHECK(!b.bank.selectRoute(u"none", DriveMode::BitWrite).has_value());
    CHECK(b.bank.selectRoute(u"TX CHAIN", DriveMode::BitWrite)->status == 0);
    // Each channel is made as a full selection before the next begins. The bits are 0 + 1 = 1, 4 +
    // 2 = 6 and 8 + 0 = 8, and no release appears because no switch had an input.
    CHECK_EQ(joined(b.recorder.events),
             joined({"recorded 0", "log WriteOutputBit(4294967293, 1, -1);", "made 0 0->2 route \"TX chain\" status 0",
                     "readback in 200", "recorded 1", "log WriteOutputBit(4294967293, 6, -1);",
                     "made 1 0->3 route \"TX chain\" status 0", "readback in 200", "recorded 2",
                     "log WriteOutputBit(4294967293, 8, -1);", "made 2 0->1 route \"TX chain\" status 0",
                     "readback in 200"}));
    CHECK(!b.bank.labelsChanged());
    CHECK(!b.bank.deleteRoute(u"none"));
    CHECK(b.bank.deleteRoute(u"tx chain"));
    CHECK(b.bank.routes().empty());
    CHECK(b.bank.labelsChanged());
}

void statusTable()
{
    CardStatus ready;
    ready.record(0);
    CardStatus failing;
    failing.record(5);
    // The first number is the switch counted from 1, and the last two are the selected input and
    // the mask of closed contacts: 0x03 is inputs 1 and 2.
    const StatusFacts::Fault noContact{2, "Mixer", {DiagnosisWord::NoContact, 0}, "14:32:10", 3, 0};
    const StatusFacts::Fault stuck{3, "RELAY 3", {DiagnosisWord::Stuck, 2}, "14:33:00", 1, 0x03};
    // The word and its time, then the sentence with what to do.
    const std::string noContactHead = "Relay 2 (Mixer): NO CONTACT since 14:32:10";
    // Kept apart from the head because the count of further faults is put between the two.
    const std::string noContactSentence = ". Input 3 was selected but reads open: check the relay's drive and its contact";
    const std::string noContactLine = noContactHead + noContactSentence;
    const std::string stuckLine = "Relay 3 (RELAY 3): STUCK 2 since 14:33:00. Input 2 still reads closed 3 s after "
                                  "its release: the contact may be welded";
    struct Row {
        const char* name;
        StatusFacts facts;
        std::vector<std::string> texts;
        bool alarm;
    };
    // The facts follow one order: card, rules broken on the card, refusal, faults, journal stop,
    // simulated success, notes, lock. The items come out in nearly that order, but the lock moves
    // up behind the faults, and "Card ready" appears only when no other item does.
    const Row rows[] = {
        {"all well", {ready, {}, {}, {}, {}, false, {}, {}}, {"Card ready"}, false},
        {"before the set-up call: nothing", {CardStatus{}, {}, {}, {}, {}, false, {}, {}}, {}, false},
        {"a fault names its switch and label", {ready, {}, {}, {noContact}, {}, false, {}, {}},
         {noContactLine}, true},
        {"further faults are counted", {ready, {}, {}, {noContact, stuck}, {}, false, {}, {}},
         {noContactHead + " (and 1 more)" + noContactSentence}, true},
        {"the card first, then the rest in order",
         {failing, {"Interlock \"PA\" broken on the card: 13 with 21 read closed"}, std::string("Refused"), {stuck}, std::string("disk full"), true, {"Interlock rule ignored"}, {}},
         {"Card not responding (status 5): check the card's cable and power", "Interlock \"PA\" broken on the card: 13 with 21 read closed", "Refused", stuckLine, "Journal stopped: disk full",
          "Simulated success: readback ignored", "Interlock rule ignored"},
         true},
        {"the lock ranks after the card and the faults",
         {failing, {}, {}, {stuck}, std::string("disk full"), false, {}, std::string("LAN127.0.0.1:40532")},
         {"Card not responding (status 5): check the card's cable and power", stuckLine,
          "Locked by remote control: LAN127.0.0.1:40532", "Journal stopped: disk full"},
         true},
        {"a lock alone is no alarm", {ready, {}, {}, {}, {}, false, {}, std::string("VXI11 127.0.0.1")},
         {"Locked by remote control: VXI11 127.0.0.1"}, false},
        {"simulated success is never silent", {ready, {}, {}, {}, {}, true, {}, {}}, {"Simulated success: readback ignored"}, true},
        {"a rule the card breaks is an alarm while the card works",
         {ready, {brokenOnCardText(*rulesOf("PA=13,21\r\n").rules.data())}, {}, {}, {}, false, {}, {}},
         {"Interlock \"PA\" broken on the card: 13 with 21 read closed"}, true},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        const std::vector<StatusItem> items = statusItems(row.facts);
        std::vector<std::string> texts;
        for (const StatusItem& item : items)
            texts.push_back(item.text);
        CHECK_EQ(joined(texts), joined(row.texts));
        // The first item decides the alarm of the line, and an empty list counts as no alarm
        // without a call to front().
        CHECK_EQ(!items.empty() && items.front().alarm, row.alarm);
    }
    {
        check::Case scope("the hover names every fault that the line counts");
        const std::vector<StatusItem> items = statusItems({ready, {}, {}, {noContact, stuck}, {}, false, {}, {}});
        CHECK_EQ(items.front().detail, noContactLine + "\n" + stuckLine);
        CHECK_EQ(statusItems({ready, {}, {}, {}, {}, true, {}, {}}).front().detail,
                 std::string("Simulated success: readback ignored"));
    }
    CHECK(!isFault({DiagnosisWord::Ok, 0}));
    // A failed read is the card's trouble and has its own item, so it is no fault of the switch.
    CHECK(!isFault({DiagnosisWord::CardError, 0}));
    CHECK(isFault({DiagnosisWord::WrongInput, 0}));
}

// The route in effect: all its channels selected and proven; the widest
// when one lies within another; none when a channel is unproven.
void routeInEffectTable()
{
    // The rows below expect positions in this list, so its order matters: 1 and 2 hold the same
    // channels, and 3 holds the one of 0 and another.
    const std::vector<Route> routes = {
        {u"RX", {{3, ilRight}}},
        {u"TX chain", {{0, ilBottom}, {2, ilRight}}},
        {u"Also TX", {{0, ilBottom}, {2, ilRight}}},
        {u"Monitor", {{1, ilLeft}, {3, ilRight}}},
    };
    using Proven = std::array<TLine, kSwitchCount>;
    struct Row {
        const char* name;
        Proven proven;
        std::optional<std::size_t> expected;
    };
    // In the last row both RX (one channel) and Monitor (two) are fully proven, and the one with
    // more channels wins, so 3.
    const Row rows[] = {
        {"nothing proven", {ilNone, ilNone, ilNone, ilNone, ilNone}, std::nullopt},
        {"one channel of two proven", {ilBottom, ilNone, ilNone, ilNone, ilNone}, std::nullopt},
        {"both channels: the first of equals", {ilBottom, ilNone, ilRight, ilNone, ilNone}, 1},
        {"other switches do not matter", {ilBottom, ilTop, ilRight, ilLeft, ilTop}, 1},
        {"another input on a channel's switch", {ilBottom, ilNone, ilLeft, ilNone, ilNone}, std::nullopt},
        {"a single-channel route alone", {ilNone, ilNone, ilNone, ilRight, ilNone}, 0},
        {"the wider route wins over the one within it", {ilNone, ilLeft, ilNone, ilRight, ilNone}, 3},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        CHECK(routeInEffect(routes, row.proven) == row.expected);
    }
    check::Case scope("no routes");
    CHECK(!routeInEffect({}, {ilRight, ilRight, ilRight, ilRight, ilRight}));
}

void routeInEffectFollowsTheBank()
{
    check::Case scope("the bank's route in effect waits for the proof and goes with a new selection");
    Bench b;
    CHECK(b.bank.defineRoute(u"TX", {{0, ilBottom}, {2, ilRight}}));
    CHECK(b.bank.routeInEffect() == nullptr);
    b.bank.selectRoute(u"TX", DriveMode::BitWrite);
    CHECK(b.bank.routeInEffect() == nullptr);
    b.tick();
    // Compares addresses: the bank hands out its own entry and not a copy.
    CHECK(b.bank.routeInEffect() == &b.bank.routes().front());
    // One new selection on a switch of the route is enough to end it, before any readback.
    b.bank.select(2, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
    CHECK(b.bank.routeInEffect() == nullptr);
}

void failedReleaseIsMadeAgain()
{
    check::Case scope("a release call that failed is made again, logged, at the switch's next selection");
    Bench b;
    b.bank.select(0, ilRight, DriveMode::BitWrite, SelectionOrigin::Window);
    b.card.failingWrites = {2};  // the release of input 1 when input 2 is chosen
    // Write 1 set bit 0, write 2 should clear it and fails, and write 3 sets bit 1, so the tick
    // finds both contacts closed.
    b.bank.select(0, ilBottom, DriveMode::BitWrite, SelectionOrigin::Window);
    b.tick();
    CHECK_EQ(diagnosisText(b.bank.state(0).diagnosis), std::string("SEVERAL"));
    CHECK(!b.bank.state(0).proven);
    b.card.calls.clear();
    b.recorder.events.clear();
    // The failed clear of bit 0 is made up first, then comes the usual release of bit 1 and the
    // select of bit 2; the log shows the repeat as its first line.
    b.bank.select(0, ilLeft, DriveMode::BitWrite, SelectionOrigin::Window);
    CHECK_EQ(joined(writesOf(b.card)),
             joined({"WriteOutputBit 0 clear", "WriteOutputBit 1 clear", "WriteOutputBit 2 set"}));
    CHECK(!b.recorder.events.empty() && b.recorder.events.front() == "log WriteOutputBit(4294967293, 0, 0);");
    b.tick();
    CHECK(b.bank.state(0).proven);
    // Made once: the next selection has nothing left to retry.
    b.card.calls.clear();
    b.bank.select(0, ilTop, DriveMode::BitWrite, SelectionOrigin::Window);
    CHECK_EQ(joined(writesOf(b.card)), joined({"WriteOutputBit 2 clear", "WriteOutputBit 3 set"}));
}

void faultDuration()
{
    check::Case scope("a word's timer readbacks are counted from when it began");
    Bench b;
    b.card.stuck[24 + 1] = 0;
    b.bank.select(0, ilBottom, DriveMode::BitWrite, SelectionOrigin::Window);
    b.tick();
    CHECK_EQ(b.bank.state(0).diagnosisTicks, 1);
    // A read for a wait sees the same word but must not add to the count, which stands for timer
    // readbacks.
    b.bank.readForWait({0});
    CHECK_EQ(b.bank.state(0).diagnosisTicks, 1);
    b.tick();
    CHECK_EQ(b.bank.state(0).diagnosisTicks, 2);
    b.card.stuck.clear();
    b.tick();
    CHECK_EQ(diagnosisText(b.bank.state(0).diagnosis), std::string("OK"));
    // A new word starts its own count, so this is 1 and not 3.
    CHECK_EQ(b.bank.state(0).diagnosisTicks, 1);
}

}  // namespace

// The parts share no bank, so they do not depend on this order. The value of finish is the exit
// code.
int main(int argc, char** argv)
{
    check::only(argc, argv);
    CHECK_PART(selectionEvents);
    CHECK_PART(proofTable);
    CHECK_PART(closureTable);
    CHECK_PART(settleTable);
    CHECK_PART(bankStatus);
    CHECK_PART(lockSteps);
    CHECK_PART(tickEvents);
    CHECK_PART(labels);
    CHECK_PART(files);
    CHECK_PART(statusTable);
    CHECK_PART(faultDuration);
    CHECK_PART(interlockTable);
    CHECK_PART(interlocksOnTheCard);
    CHECK_PART(failedReleaseIsMadeAgain);
    CHECK_PART(interlockRules);
    CHECK_PART(routeSection);
    CHECK_PART(routes);
    CHECK_PART(routeInEffectTable);
    CHECK_PART(routeInEffectFollowsTheBank);
    return check::finish();
}
