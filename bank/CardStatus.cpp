/*
 * Folds driver statuses into one of three states and words that state for display.
 */
#include "bank/CardStatus.h"

namespace vornalis::bank {

void CardStatus::record(std::uint32_t status)
{
    if (status == 0) {
        fState = State::Ready;
        return;
    }
    // record(0) leaves fLastError as it was, so lastError() describes a current failure only while
    // the state is Error.
    fState = State::Error;
    fLastError = status;
}

std::string CardStatus::text() const
{
    switch (fState) {
    case State::Unknown: return {};
    case State::Ready: return "Card ready";
    case State::Error: return "Card error (status " + std::to_string(fLastError) + ")";
    }
    return {};
}

}  // namespace vornalis::bank
