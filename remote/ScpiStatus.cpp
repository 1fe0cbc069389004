/*
 * Turns the bank's present state into one client's SCPI registers and status byte.
 * StatusModel::observe derives both conditions from the bank and hands them to the registers,
 * which latch the edges as events until these are taken or cleared. statusByte then folds the two
 * summaries, the error queue and the message flag into one number. A condition that comes and goes
 * between two observe calls leaves no event.
 */
#include "remote/ScpiStatus.h"

namespace vornalis::remote {

void StatusRegister::observe(std::uint16_t condition)
{
    condition &= kMask;
    // Edges come from comparing with the last condition: going from 0x0002 to 0x0400 gives rising
    // 0x0400 and falling 0x0002, and with the filters set by preset only 0x0400 becomes an event.
    const auto rising = std::uint16_t(condition & ~fCondition);
    const auto falling = std::uint16_t(fCondition & ~condition);
    fEvent = std::uint16_t(fEvent | (rising & positive) | (falling & negative));
    fCondition = condition;
}

std::uint16_t StatusRegister::takeEvent()
{
    const std::uint16_t event = fEvent;
    fEvent = 0;
    return event;
}

void StatusRegister::preset()
{
    enable = 0;
    positive = kMask;
    negative = 0;
}

namespace {

// 1: some selected switch is unproven younger than the timeout; 2: some has
// stayed unproven for the timeout or longer.
int unprovenAges(const SwitchBankAccess& bank, long long proofTimeoutMs)
{
    int found = 0;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (bank.selectedInput(relay) == 0 || bank.proven(relay))
            continue;
        const long long age = bank.selectionAgeMs(relay);
        // With a timeout of 1000, an age of 999 sets 1 and an age of 1000 sets 2; the result is 3
        // when both kinds are present.
        found |= age >= 0 && age < proofTimeoutMs ? 1 : 2;
    }
    return found;
}

}  // namespace

std::uint16_t operationCondition(const SwitchBankAccess& bank, long long /*proofTimeoutMs*/)
{
    std::uint16_t condition = bank.lockOwner() ? kOperationLocked : 0;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (bank.settling(relay))
            return condition | kOperationSettling;
    }
    return condition;
}

std::uint16_t questionableCondition(const SwitchBankAccess& bank, long long proofTimeoutMs)
{
    std::uint16_t condition = 0;
    if ((unprovenAges(bank, proofTimeoutMs) & 2) != 0)
        condition |= kQuestionableUnproven;
    if (bank.cardStatus() != 0)
        condition |= kQuestionableCard;
    if (bank.journalStopped())
        condition |= kQuestionableJournal;
    if (!bank.interlocksBrokenOnCard().empty())
        condition |= kQuestionableInterlock;
    return condition;
}

void StatusModel::observe(const SwitchBankAccess& bank)
{
    operation.observe(operationCondition(bank, proofTimeoutMs));
    questionable.observe(questionableCondition(bank, proofTimeoutMs));
}

int StatusModel::statusByte(const ErrorQueue& errors, bool messageAvailable) const
{
    int status = 0;
    if (errors.size() > 0)
        status |= kStbErrorQueue;
    if (questionable.summary())
        status |= kStbQuestionable;
    if (messageAvailable)
        status |= kStbMessageAvailable;
    if ((errors.eventStatus() & eventEnable) != 0)
        status |= kStbEventSummary;
    if (operation.summary())
        status |= kStbOperation;
    // Comes last because it sums up the bits set above: status 4 with serviceEnable 4 gives 68.
    if ((status & serviceEnable & ~kStbMasterSummary) != 0)
        status |= kStbMasterSummary;
    return status;
}

}  // namespace vornalis::remote
