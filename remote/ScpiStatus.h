// The status model of IEEE 488.2 and SCPI-1999 for one client: the
// OPERation and QUEStionable registers and the enable registers of the
// status byte and the standard event status register (the event status
// itself is kept by the error queue, which sets its error bits).
//
// Condition registers describe the bank and are the same for every client;
// the event, enable and transition registers are each client's own. A
// condition bit that rises with its PTRansition bit set, or falls with its
// NTRansition bit set, sets its event bit; a read of the event register
// clears it. A register's summary is set while event AND enable is not 0.
#pragma once

#include "remote/ScpiErrors.h"
#include "remote/SwitchBankAccess.h"

#include <cstdint>

namespace vornalis::remote {

// OPERation bit 1: a selected switch is settling (selected moments ago, not
// proven yet, within the relay's settle limit).
inline constexpr std::uint16_t kOperationSettling = 1u << 1;
// OPERation bit 10: a session holds the station's lock (SYSTem:LOCK), for
// every client to see.
inline constexpr std::uint16_t kOperationLocked = 1u << 10;
// QUEStionable bit 9: a selected switch has stayed unproven for the proof
// timeout or more; bit 10: the card reports an error; bit 11: a journal is
// configured but not written.
inline constexpr std::uint16_t kQuestionableUnproven = 1u << 9;
inline constexpr std::uint16_t kQuestionableCard = 1u << 10;
inline constexpr std::uint16_t kQuestionableJournal = 1u << 11;
// QUEStionable bit 12: the card reads an interlock broken (contacts stuck closed).
inline constexpr std::uint16_t kQuestionableInterlock = 1u << 12;
// How long a wait for proof lasts (*OPC?, *WAI, *OPC) and how long a
// selection may stay unproven before it is questionable. Below a VISA
// client's usual 2 s timeout, so that the client sees the answer and its
// -240 rather than timing out; --proof-timeout-ms sets it, up to the most.
inline constexpr long long kDefaultProofTimeoutMs = 1000;
inline constexpr long long kMostProofTimeoutMs = 10000;

// Status byte bits (*STB?, *SRE).
inline constexpr int kStbErrorQueue = 1 << 2;
inline constexpr int kStbQuestionable = 1 << 3;
inline constexpr int kStbMessageAvailable = 1 << 4;
inline constexpr int kStbEventSummary = 1 << 5;
inline constexpr int kStbMasterSummary = 1 << 6;
inline constexpr int kStbOperation = 1 << 7;
// Standard event status bit 0: operation complete (*OPC).
inline constexpr int kEsrOperationComplete = 1 << 0;

class StatusRegister {
public:
    // Bit 15 is never used (SCPI keeps it 0 so that registers read as
    // positive 16-bit numbers).
    static constexpr std::uint16_t kMask = 0x7FFF;

    // Takes the bank's present condition and records its transitions.
    void observe(std::uint16_t condition);
    std::uint16_t condition() const { return fCondition; }
    std::uint16_t takeEvent();
    std::uint16_t event() const { return fEvent; }
    void clearEvent() { fEvent = 0; }
    bool summary() const { return (fEvent & enable) != 0; }

    std::uint16_t enable = 0;
    std::uint16_t positive = kMask;  // PTRansition
    std::uint16_t negative = 0;      // NTRansition

    // STATus:PRESet: enable nothing, report rising edges only.
    void preset();

private:
    std::uint16_t fCondition = 0;
    std::uint16_t fEvent = 0;
};

struct StatusModel {
    StatusRegister operation;
    StatusRegister questionable;
    int eventEnable = 0;    // *ESE
    int serviceEnable = 0;  // *SRE, bit 6 always 0
    long long proofTimeoutMs = kDefaultProofTimeoutMs;

    // Both condition registers read from the bank, transitions recorded.
    void observe(const SwitchBankAccess& bank);
    // *STB?: the status byte with MSS in bit 6.
    int statusByte(const ErrorQueue& errors, bool messageAvailable) const;
};

std::uint16_t operationCondition(const SwitchBankAccess& bank, long long proofTimeoutMs);
std::uint16_t questionableCondition(const SwitchBankAccess& bank, long long proofTimeoutMs);

}  // namespace vornalis::remote
