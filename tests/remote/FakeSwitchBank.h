// A switch bank in memory for the protocol's test and fuzz target: it keeps
// what the window would keep and records every call that changes something,
// as one line of text each.
#pragma once

#include "remote/SwitchBankAccess.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vornalis::remote {

class FakeSwitchBank final : public SwitchBankAccess {
public:
    int selectedInput(int relay) const override { return m_selected.at(std::size_t(relay)); }
    bool proven(int relay) const override { return m_proven.at(std::size_t(relay)); }

    // A new selection is unproven until readback() sees it.
    void select(int relay, int input) override
    {
        calls.push_back("select " + std::to_string(relay) + ' ' + std::to_string(input));
        if (m_selected.at(std::size_t(relay)) != input)
            m_proven.at(std::size_t(relay)) = false;
        m_selected.at(std::size_t(relay)) = input;
    }
    void release(int relay) override
    {
        calls.push_back("release " + std::to_string(relay));
        m_selected.at(std::size_t(relay)) = 0;
        m_proven.at(std::size_t(relay)) = false;
    }

    std::string label(int relay, LabelKey key) const override
    {
        const auto found = m_labels.find({relay, key});
        return found != m_labels.end() ? found->second : std::string("LABEL");
    }
    void setLabel(int relay, LabelKey key, const std::string& text) override
    {
        calls.push_back("label " + std::to_string(relay) + ' ' + labelKeyName(key) + ' ' + text);
        std::string oneLine = text;
        for (char& c : oneLine) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        m_labels[{relay, key}] = oneLine;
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

    long cardStatus() const override { return status; }
    std::string cardText() const override { return "SIM"; }
    std::string programVersion() const override { return "0.1"; }

    // One readback tick: every selection not stuck is proven.
    void readback()
    {
        for (int relay = 1; relay <= kSwitchCount; ++relay)
            m_proven.at(std::size_t(relay)) = m_selected.at(std::size_t(relay)) != 0 && !stuck.at(std::size_t(relay));
    }

    // Sets a selection without recording a call, as the window's own clicks would.
    void preset(int relay, int input, bool isProven)
    {
        m_selected.at(std::size_t(relay)) = input;
        m_proven.at(std::size_t(relay)) = isProven;
    }

    std::vector<std::string> calls;
    StateFileResult storeResult;
    StateFileResult loadResult;
    long status = 0;
    std::array<bool, kSwitchCount + 1> stuck{};  // relays that never reach their input

private:
    std::array<int, kSwitchCount + 1> m_selected{};  // index 0 unused
    std::array<bool, kSwitchCount + 1> m_proven{};
    std::map<std::pair<int, LabelKey>, std::string> m_labels;
};

}  // namespace vornalis::remote
