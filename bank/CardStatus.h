// The card's health as the driver's statuses show it: unknown until the
// set-up call, then ready or failing with the last nonzero status.
#pragma once

#include <cstdint>
#include <string>

namespace vornalis::bank {

class CardStatus {
public:
    enum class State { Unknown, Ready, Error };

    // Every driver call's status goes through here, in call order.
    void record(std::uint32_t status);

    State state() const { return fState; }
    std::uint32_t lastError() const { return fLastError; }
    // "Card ready", "Card error (status N)", or empty before the first call.
    std::string text() const;

private:
    State fState = State::Unknown;
    std::uint32_t fLastError = 0;
};

}  // namespace vornalis::bank
