// A switch bank in memory for the protocol's test and fuzz target: it keeps
// what the window would keep and records every call that changes something,
// as one line of text each.
#pragma once

#include "remote/SwitchBankAccess.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornalis::remote {

class FakeSwitchBank final : public SwitchBankAccess {
public:
    int selectedInput(int relay) const override { return fSelected.at(std::size_t(relay)); }
    bool proven(int relay) const override { return fProven.at(std::size_t(relay)); }

    // A new selection is unproven until readback() sees it.
    void select(int relay, int input) override
    {
        calls.push_back("select " + std::to_string(relay) + ' ' + std::to_string(input));
        if (fSelected.at(std::size_t(relay)) != input)
            fProven.at(std::size_t(relay)) = false;
        fSelected.at(std::size_t(relay)) = input;
    }
    void release(int relay) override
    {
        calls.push_back("release " + std::to_string(relay));
        fSelected.at(std::size_t(relay)) = 0;
        fProven.at(std::size_t(relay)) = false;
    }

    std::string label(int relay, LabelKey key) const override
    {
        const auto found = fLabels.find({relay, key});
        return found != fLabels.end() ? found->second : std::string("LABEL");
    }
    void setLabel(int relay, LabelKey key, const std::string& text) override
    {
        calls.push_back("label " + std::to_string(relay) + ' ' + labelKeyName(key) + ' ' + text);
        std::string oneLine = text;
        for (char& c : oneLine) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        fLabels[{relay, key}] = oneLine;
    }

    StateFileResult storeState(const std::string& name) override
    {
        calls.push_back("store " + name);
        return storeResult;
    }
    StateFileResult loadState(const std::string& name) override
    {
        calls.push_back("load " + name);
        return loadResult;
    }

    std::string diagnosis(int relay) const override { return diagnoses.at(std::size_t(relay)); }
    bool hasJournal() const override { return journal; }
    std::optional<long long> cycles(int relay, int input) const override
    {
        if (!journal)
            return std::nullopt;
        return cycleCounts.at(std::size_t(relay * 10 + input));
    }
    bool clearCycles(int relay, int input) override
    {
        calls.push_back("clear cycles " + std::to_string(relay) + ' ' + std::to_string(input));
        cycleCounts.at(std::size_t(relay * 10 + input)) = 0;
        return journal;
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
        return {HistoryResult::Kind::BadTime, {}};
    }

    long cardStatus() const override { return status; }
    std::string cardText() const override { return "SIM"; }
    std::string programVersion() const override { return "0.1"; }

    // One readback tick: every selection not stuck is proven.
    void readback()
    {
        for (int relay = 1; relay <= kSwitchCount; ++relay)
            fProven.at(std::size_t(relay)) = fSelected.at(std::size_t(relay)) != 0 && !stuck.at(std::size_t(relay));
    }

    // Sets a selection without recording a call, as the window's own clicks would.
    void preset(int relay, int input, bool isProven)
    {
        fSelected.at(std::size_t(relay)) = input;
        fProven.at(std::size_t(relay)) = isProven;
    }

    std::vector<std::string> calls;
    StateFileResult storeResult;
    StateFileResult loadResult;
    long status = 0;
    std::array<bool, kSwitchCount + 1> stuck{};  // relays that never reach their input
    bool journal = true;
    std::array<std::string, kSwitchCount + 1> diagnoses{"", "OK", "NONE SELECTED", "STUCK 3", "NO CONTACT", "OK"};
    std::array<long long, 55> cycleCounts{};  // by channel number
    std::array<int, kSwitchCount> history{2, 0, 4, 0, 1};

private:
    std::array<int, kSwitchCount + 1> fSelected{};  // index 0 unused
    std::array<bool, kSwitchCount + 1> fProven{};
    std::map<std::pair<int, LabelKey>, std::string> fLabels;
};

}  // namespace vornalis::remote
