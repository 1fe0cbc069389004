// A switch bank in memory for the protocol's test and fuzz target: it keeps
// what the bank would keep and records every call that changes something,
// as one line of text each. Time is its own (nowMs, moved by the test): a
// selection is unproven from the moment it is made until a readback at
// least settleMs later finds it, and a stuck switch is never proven.
#pragma once

#include "bank/Interlocks.h"
#include "remote/SwitchBankAccess.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vornalis::remote {

class FakeSwitchBank final : public SwitchBankAccess {
public:
    int selectedInput(int relay) const override { return fSelected.at(std::size_t(relay)); }
    // The bank decides what is settling; a test says which switches are.
    bool settling(int relay) const override { return settlingSwitches.count(relay) != 0; }
    bool proven(int relay) const override { return fProven.at(std::size_t(relay)); }

    std::uint32_t select(int relay, int input) override
    {
        calls.push_back("select " + std::to_string(relay) + ' ' + std::to_string(input));
        fSelected.at(std::size_t(relay)) = input;
        fProven.at(std::size_t(relay)) = false;
        fSelectedAt.at(std::size_t(relay)) = nowMs;
        settlingSwitches.insert(relay);  // until it is read
        return driverStatus;
    }
    // The bank's own lock; the fake only hands out the keys.
    LockKey newLockKey() override { return ++lastLockKey; }
    bool requestLock(LockKey key, const std::string& owner, bool once) override
    {
        return lock.request(key, owner, once ? bank::StationLock::Nesting::Once : bank::StationLock::Nesting::Nested);
    }
    bool releaseLock(LockKey key) override { return lock.release(key); }
    void endLockSession(LockKey key) override { lock.releaseAll(key); }
    std::optional<std::string> lockOwner() const override { return lock.owner(); }
    std::optional<std::string> lockedAgainst(LockKey key) const override { return lock.heldAgainst(key); }
    bank::StationLock lock;
    LockKey lastLockKey = 0;

    std::uint32_t release(int relay) override
    {
        calls.push_back("release " + std::to_string(relay));
        fSelected.at(std::size_t(relay)) = 0;
        fProven.at(std::size_t(relay)) = false;
        return driverStatus;
    }
    // Counted: the reads a waiting client asks for.
    void readBack(int relay) override
    {
        ++readBacks.at(std::size_t(relay));
        read(relay);
    }
    // The bank's own rule, over what this fake has selected (the bank also
    // counts stuck and driven contacts; its console test covers those).
    std::optional<std::string> interlockBroken(const std::vector<Channel>& selections) override
    {
        std::vector<bank::InterlockRule> bankRules;
        for (const NamedChannels& rule : rules) {
            bank::InterlockRule r{std::u16string(rule.name.begin(), rule.name.end()), {}};
            for (const Channel& c : rule.channels)
                r.channels.push_back({c.relay - 1, static_cast<TLine>(c.input)});
            bankRules.push_back(std::move(r));
        }
        std::array<int, kSwitchCount + 1> selected = fSelected;
        const auto closed = [&selected] {
            bank::ClosedContacts contacts{};
            for (int relay = 1; relay <= kSwitchCount; ++relay) {
                if (const int input = selected.at(std::size_t(relay)); input >= 1 && input <= kInputCount)
                    contacts[std::size_t(relay - 1)] = static_cast<std::uint8_t>(1u << (input - 1));
            }
            return contacts;
        };
        for (const Channel& c : selections) {
            const bank::ClosedContacts before = closed();
            selected.at(std::size_t(c.relay)) = c.input;
            const bank::ClosedContacts now = closed();
            if (const bank::InterlockRule* broken = bank::newlyMet(bankRules, before, now, now)) {
                for (const NamedChannels& rule : rules) {
                    if (sameName(rule.name, std::string(broken->name.begin(), broken->name.end())))
                        return rule.name;
                }
            }
        }
        return std::nullopt;
    }
    std::vector<NamedChannels> interlocks() const override { return rules; }
    std::vector<NamedChannels> routes() const override { return routeList; }
    std::optional<NamedChannels> interlock(const std::string& name) const override { return find(rules, name); }
    std::optional<NamedChannels> route(const std::string& name) const override { return find(routeList, name); }
    bool defineRoute(const std::string& name, const std::vector<Channel>& channels) override
    {
        std::string text;
        for (const Channel& c : channels)
            text += (text.empty() ? "" : ",") + std::to_string(c.relay * 10 + c.input);
        calls.push_back("define route " + name + ' ' + text);
        for (NamedChannels& existing : routeList) {
            if (sameName(existing.name, name)) {
                existing = {name, channels};
                return true;
            }
        }
        routeList.push_back({name, channels});
        return true;
    }
    bool deleteRoute(const std::string& name) override
    {
        for (auto it = routeList.begin(); it != routeList.end(); ++it) {
            if (sameName(it->name, name)) {
                calls.push_back("delete route " + it->name);
                routeList.erase(it);
                return true;
            }
        }
        return false;
    }
    RouteCloseResult closeRoute(const std::string& name) override
    {
        RouteCloseResult result;
        const std::optional<NamedChannels> found = route(name);
        if (!found)
            return result;
        result.known = true;
        result.channels = found->channels;
        result.refusedBy = interlockBroken(found->channels);
        if (result.refusedBy)
            return result;
        for (const Channel& c : found->channels)
            result.driverStatus = select(c.relay, c.input);
        return result;
    }

    long long selectionAgeMs(int relay) const override
    {
        return fSelected.at(std::size_t(relay)) == 0 ? -1 : nowMs - fSelectedAt.at(std::size_t(relay));
    }
    // Every change through this fake counts as a remote one, unless a test
    // says who else changed the bank.
    std::string selectionOrigin(int relay) const override
    {
        const auto found = origins.find(relay);
        return found != origins.end() ? found->second : std::string("remote");
    }

    std::string label(int relay, LabelKey key) const override
    {
        const auto found = fLabels.find({relay, key});
        return found != fLabels.end() ? found->second : std::string("LABEL");
    }
    void setLabel(int relay, LabelKey key, const std::string& text) override
    {
        calls.push_back("label " + std::to_string(relay) + ' ' + std::string(vornalis::bank::labelKeyName(key)) + ' ' + text);
        std::string oneLine = text;
        for (char& c : oneLine) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        fLabels[{relay, key}] = oneLine;
    }

    std::string stateFolder() const override { return folder; }
    // Calls name the file without its folder.
    StateFileResult storeState(const std::string& path) override
    {
        calls.push_back("store " + path.substr(path.rfind('/') + 1));
        return storeResult;
    }
    StateFileResult loadState(const std::string& path) override
    {
        calls.push_back("load " + path.substr(path.rfind('/') + 1));
        if (loadResult.kind == StateFileResult::Kind::Ok) {
            for (int relay = 1; relay <= kSwitchCount; ++relay) {
                fSelected.at(std::size_t(relay)) = loadedInputs.at(std::size_t(relay - 1));
                fProven.at(std::size_t(relay)) = false;
                fSelectedAt.at(std::size_t(relay)) = nowMs;
            }
        }
        return loadResult;
    }

    std::string diagnosis(int relay) const override { return diagnoses.at(std::size_t(relay)); }
    bool hasJournal() const override { return journal; }
    long long cycles(int relay, int input) const override { return cycleCounts.at(std::size_t(relay * 10 + input)); }
    void clearCycles(int relay, int input) override
    {
        calls.push_back("clear cycles " + std::to_string(relay) + ' ' + std::to_string(input));
        cycleCounts.at(std::size_t(relay * 10 + input)) = 0;
    }
    // Knows one moment: "2026-01-02T03:04:05Z"; earlier ones are unknown.
    HistoryResult selectionAt(const std::string& isoTime) override
    {
        if (!journal)
            return {HistoryResult::Kind::NoJournal, {}};
        if (isoTime == "2026-01-02T03:04:05Z")
            return {HistoryResult::Kind::Ok, history};
        if (isoTime == "2000-01-01T00:00:00Z")
            return {HistoryResult::Kind::Unknown, {}};
        if (isoTime == "2025-06-01T00:00:00Z")
            return {HistoryResult::Kind::Stale, {}};
        return {HistoryResult::Kind::BadTime, {}};
    }
    bool journalStopped() const override { return stopped; }
    std::optional<std::string> journalNotWrittenSince() const override { return notWrittenSince; }
    std::optional<JournalSummary> journalSummary() const override
    {
        if (!journal)
            return std::nullopt;
        return summary;
    }

    long cardStatus() const override { return status; }
    std::vector<std::string> selfTest() override { return findings; }
    std::string cardText() const override { return "SIM"; }
    std::string programVersion() const override { return "0.1"; }

    // One readback tick: every switch read back.
    void readback()
    {
        for (int relay = 1; relay <= kSwitchCount; ++relay)
            read(relay);
    }

    // Sets a selection without recording a call, as another client or the
    // window would; it is as old as settleMs.
    void preset(int relay, int input, bool isProven)
    {
        fSelected.at(std::size_t(relay)) = input;
        fProven.at(std::size_t(relay)) = isProven;
        fSelectedAt.at(std::size_t(relay)) = nowMs - settleMs;
        // Selected and not read yet: settling.
        if (!isProven && input != 0)
            settlingSwitches.insert(relay);
    }

    std::vector<std::string> calls;
    std::string folder = ".";
    StateFileResult storeResult;
    StateFileResult loadResult;
    std::array<int, kSwitchCount> loadedInputs{1, 0, 2, 0, 0};  // what a load selects
    long status = 0;
    std::uint32_t driverStatus = 0;  // what every select and release returns
    long long nowMs = 100000;
    std::map<int, std::string> origins;  // switch: who last changed it, when not remote
    long long settleMs = 0;
    std::array<int, kSwitchCount + 1> readBacks{};
    bool stopped = false;
    std::optional<std::string> notWrittenSince;
    JournalSummary summary{"2026-01-02T03:04:05.678Z", 42, 8192};
    std::vector<std::string> findings;
    std::array<bool, kSwitchCount + 1> stuck{};  // relays that never reach their input
    bool journal = true;
    std::array<std::string, kSwitchCount + 1> diagnoses{"", "OK", "NONE SELECTED", "STUCK 3", "NO CONTACT", "OK"};
    std::array<long long, 55> cycleCounts{};  // by channel number
    std::set<int> settlingSwitches;
    std::array<int, kSwitchCount> history{2, 0, 4, 0, 1};
    std::vector<NamedChannels> rules{{"PA into analyzer", {{1, 3}, {2, 1}}}};
    std::vector<NamedChannels> routeList;

private:
    static bool sameName(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
    static std::optional<NamedChannels> find(const std::vector<NamedChannels>& sets, const std::string& name)
    {
        for (const NamedChannels& set : sets) {
            if (sameName(set.name, name))
                return set;
        }
        return std::nullopt;
    }

    void read(int relay)
    {
        const std::size_t r = std::size_t(relay);
        fProven.at(r) = fSelected.at(r) != 0 && !stuck.at(r) && nowMs - fSelectedAt.at(r) >= settleMs;
        // Read: settling ends, proven or not.
        settlingSwitches.erase(relay);
    }

    std::array<int, kSwitchCount + 1> fSelected{};  // index 0 unused
    std::array<bool, kSwitchCount + 1> fProven{};
    std::array<long long, kSwitchCount + 1> fSelectedAt{};
    std::map<std::pair<int, LabelKey>, std::string> fLabels;
};

}  // namespace vornalis::remote
