// The handlers that the command table (CommandList.cpp) names: the IEEE
// 488.2 common commands and the status registers in CommonCommands.cpp,
// the instrument's own commands in InstrumentCommands.cpp. A handler checks
// all its parameters before it calls the bank, so a command that fails
// changes nothing.
#pragma once

#include "remote/ScpiCommands.h"

#include <cstdint>
#include <vector>

namespace vornalis::remote::handlers {

using Parameters = std::vector<Parameter>;

// CommonCommands.cpp
void identify(CommandContext& ctx, const Parameters& parameters);
// A handler returns nothing and gets its parameters as const, so its answers and errors have to
// leave through ctx. The shared signature lets one table hold them all; a change to it touches
// every handler.
void reset(CommandContext& ctx, const Parameters& parameters);
// In IEEE 488.2 this clears the event registers and the error queue but leaves the enable masks as
// they are.
void clearStatus(CommandContext& ctx, const Parameters& parameters);
// Reading this register also clears it, as IEEE 488.2 requires, so the query is not free of side
// effects: a second read straight after gives 0 unless a new event came in.
void eventStatus(CommandContext& ctx, const Parameters& parameters);
void setEventEnable(CommandContext& ctx, const Parameters& parameters);
void eventEnableQuery(CommandContext& ctx, const Parameters& parameters);
void setServiceEnable(CommandContext& ctx, const Parameters& parameters);
void serviceEnableQuery(CommandContext& ctx, const Parameters& parameters);
void statusByteQuery(CommandContext& ctx, const Parameters& parameters);
// The command form sets bit 0 of the event status register and gives no answer; the query form
// answers 1 instead and leaves that bit alone.
void operationComplete(CommandContext& ctx, const Parameters& parameters);
void operationCompleteQuery(CommandContext& ctx, const Parameters& parameters);
void waitToContinue(CommandContext& ctx, const Parameters& parameters);
void selfTest(CommandContext& ctx, const Parameters& parameters);
// Takes the oldest entry out of the SCPI error queue, whereas errorCount leaves the queue as it
// is.
void nextError(CommandContext& ctx, const Parameters& parameters);
void errorCount(CommandContext& ctx, const Parameters& parameters);
void allErrors(CommandContext& ctx, const Parameters& parameters);
// In SCPI this resets the enable and transition masks, not the event registers or the error queue;
// those are for clearStatus.
void statusPreset(CommandContext& ctx, const Parameters& parameters);

// Chosen at compile time, so that one template body serves both register sets while each instance
// keeps the plain handler signature.
enum class Register { Operation, Questionable };
// Instantiated in CommonCommands.cpp for both registers.
template <Register which>
void eventQuery(CommandContext& ctx, const Parameters& parameters);
// A condition register shows the present state and is unchanged by reading; the event register of
// eventQuery holds past changes until it is read.
template <Register which>
void conditionQuery(CommandContext& ctx, const Parameters& parameters);
// ENABle, PTRansition and NTRansition: 0 to 32767.
template <Register which, std::uint16_t StatusRegister::*field>
void setMask(CommandContext& ctx, const Parameters& parameters);
// The pointer to member selects the mask, so enable and both transition masks share this code. The
// body is not in this header: a new pair of register and field needs its own instantiation in
// CommonCommands.cpp, or the program fails to link.
template <Register which, std::uint16_t StatusRegister::*field>
void maskQuery(CommandContext& ctx, const Parameters& parameters);

// InstrumentCommands.cpp
void close(CommandContext& ctx, const Parameters& parameters);
void closedQuery(CommandContext& ctx, const Parameters& parameters);
void closedState(CommandContext& ctx, const Parameters& parameters);
void open(CommandContext& ctx, const Parameters& parameters);
void openAll(CommandContext& ctx, const Parameters& parameters);
void interlockCatalog(CommandContext& ctx, const Parameters& parameters);
void interlockDefinition(CommandContext& ctx, const Parameters& parameters);
void defineRoute(CommandContext& ctx, const Parameters& parameters);
void routeDefinition(CommandContext& ctx, const Parameters& parameters);
void routeCatalog(CommandContext& ctx, const Parameters& parameters);
void deleteRoute(CommandContext& ctx, const Parameters& parameters);
// RouteCloseResult keeps an unknown route, a refusing rule and a driver status apart, so a failed
// close has more than one cause to report.
void closeRoute(CommandContext& ctx, const Parameters& parameters);
void historyQuery(CommandContext& ctx, const Parameters& parameters);
void setInputLabel(CommandContext& ctx, const Parameters& parameters);
void inputLabelQuery(CommandContext& ctx, const Parameters& parameters);
// Instantiated in InstrumentCommands.cpp for the four switch labels.
template <LabelKey key>
void setRelayLabel(CommandContext& ctx, const Parameters& parameters);
template <LabelKey key>
void relayLabelQuery(CommandContext& ctx, const Parameters& parameters);
void storeState(CommandContext& ctx, const Parameters& parameters);
void loadState(CommandContext& ctx, const Parameters& parameters);
void cyclesQuery(CommandContext& ctx, const Parameters& parameters);
void clearCycles(CommandContext& ctx, const Parameters& parameters);
void diagnosisQuery(CommandContext& ctx, const Parameters& parameters);
void journalQuery(CommandContext& ctx, const Parameters& parameters);
void cardQuery(CommandContext& ctx, const Parameters& parameters);
void versionQuery(CommandContext& ctx, const Parameters& parameters);
void lockRequest(CommandContext& ctx, const Parameters& parameters);
void lockRelease(CommandContext& ctx, const Parameters& parameters);
void lockOwnerQuery(CommandContext& ctx, const Parameters& parameters);
void lockNameQuery(CommandContext& ctx, const Parameters& parameters);

}  // namespace vornalis::remote::handlers
