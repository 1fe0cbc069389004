// The IEEE 488.2 common commands and the status-register commands
// (STATus, SYSTem:ERRor): what every instrument answers alike.
#include "remote/CommandHandlers.h"

#include "remote/CardIdentity.h"
#include "remote/ScpiArguments.h"
#include "remote/Identification.h"

#include <string>

namespace vornalis::remote::handlers {

// As in the other handlers here, a wrong number of parameters returns before anything in the
// context is set.
void identify(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = identification(ctx.bank.cardText(), ctx.bank.programVersion());
}

// IEEE 488.2 10.32: the error queue, the status and enable registers stay
// as they are; a pending *OPC is forgotten.
void reset(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    // The same release as ROUTe:OPEN:ALL; *RST differs from it only in dropping the pending *OPC
    // as well.
    ctx.releaseEverySwitch();
    ctx.cancelOperationComplete = true;
}

// Clears what has been recorded, namely errors, event status and the events of both registers, but
// touches none of the enable masks, so a client's choice of what to be told about outlives *CLS.
void clearStatus(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.errors.clear();
    ctx.errors.clearEventStatus();
    ctx.status.operation.clearEvent();
    ctx.status.questionable.clearEvent();
    ctx.cancelOperationComplete = true;
}

// Under IEEE 488.2, reading this register clears it, so a second *ESR? answers only what has
// happened since the first.
void eventStatus(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = std::to_string(ctx.errors.takeEventStatus());
}

// The mask is eight bits wide, hence 0 to 255. A value that cannot be read or lies outside leaves
// the old mask in force.
void setEventEnable(CommandContext& ctx, const Parameters& parameters)
{
    long value = 0;
    if (readInteger(ctx, parameters, 0, 255, value))
        ctx.status.eventEnable = int(value);
}

void eventEnableQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.status.eventEnable);
}

// Bit 6 of the service request enable is ignored: it would enable itself.
void setServiceEnable(CommandContext& ctx, const Parameters& parameters)
{
    long value = 0;
    // 255 is accepted but stored as 191, since bit 6 is worth 64; *SRE? then answers 191.
    if (readInteger(ctx, parameters, 0, 255, value))
        ctx.status.serviceEnable = int(value) & ~kStbMasterSummary;
}

void serviceEnableQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.status.serviceEnable);
}

// The status byte is worked out when asked for, from the registers, the error queue and whether a
// message is waiting, so no stored copy has to be kept in step with them.
void statusByteQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.status.statusByte(ctx.errors, ctx.messageAvailable));
}

void operationCompleteQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    // The answer is settled here at once; the waiting is only asked for, through the same flag
    // that *WAI sets. The handler itself does not block.
    ctx.answer.emplace("1");
    ctx.waitForProof = true;
}

// Only records the request. Unlike *OPC? it does not set waitForProof, and *RST or *CLS can still
// withdraw it through cancelOperationComplete.
void operationComplete(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.operationCompleteRequested = true;
}

void waitToContinue(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.waitForProof = true;
}

// Each finding becomes an error of its own in the queue, while the answer says only pass or fail:
// three findings still answer 1, and their texts are read with SYSTem:ERRor?.
void selfTest(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    const std::vector<std::string> findings = ctx.bank.selfTest();
    for (const std::string& finding : findings)
        ctx.errors.push(kSelfTestFailed, finding);
    ctx.answer.emplace(findings.empty() ? "0" : "1");
}

// Takes one entry off the queue per query, so a client repeats it to read them all.
void nextError(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = ctx.errors.takeOldest();
}

// Counting leaves the queue as it is, unlike the two queries that take entries from it.
void errorCount(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.errors.size());
}

void allErrors(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = ctx.errors.takeAll();
}

namespace {

// Returns a reference into the context's status, so setMask writes to the register itself.
// Whatever is not Operation means Questionable, so a third Register value would need a case of its
// own.
template <Register which>
StatusRegister& registerOf(CommandContext& ctx)
{
    return which == Register::Operation ? ctx.status.operation : ctx.status.questionable;
}

}  // namespace

// Reading takes the recorded events, as with *ESR?, so each is answered once.
template <Register which>
void eventQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(registerOf<which>(ctx).takeEvent());
}

// The condition is the present state and reading it changes nothing, unlike the event query.
template <Register which>
void conditionQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(registerOf<which>(ctx).condition());
}

// The member pointer picks the enable, positive or negative mask, so one body serves all six
// setting commands. The range is checked before the value is narrowed to 16 bits, and a refused
// value leaves the mask unchanged.
template <Register which, std::uint16_t StatusRegister::*field>
void setMask(CommandContext& ctx, const Parameters& parameters)
{
    long value = 0;
    if (readInteger(ctx, parameters, 0, StatusRegister::kMask, value))
        registerOf<which>(ctx).*field = std::uint16_t(value);
}

template <Register which, std::uint16_t StatusRegister::*field>
void maskQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(registerOf<which>(ctx).*field);
}

// Presets the two SCPI registers only; the masks set by *ESE and *SRE and the error queue stay as
// they are.
void statusPreset(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.status.operation.preset();
    ctx.status.questionable.preset();
}

// The templates are defined in this source file, while the command table names them from another.
// Each combination used there needs its line here, or the program does not link.
template void eventQuery<Register::Operation>(CommandContext&, const Parameters&);
template void eventQuery<Register::Questionable>(CommandContext&, const Parameters&);
template void conditionQuery<Register::Operation>(CommandContext&, const Parameters&);
template void conditionQuery<Register::Questionable>(CommandContext&, const Parameters&);
template void setMask<Register::Operation, &StatusRegister::enable>(CommandContext&, const Parameters&);
template void setMask<Register::Operation, &StatusRegister::positive>(CommandContext&, const Parameters&);
template void setMask<Register::Operation, &StatusRegister::negative>(CommandContext&, const Parameters&);
template void setMask<Register::Questionable, &StatusRegister::enable>(CommandContext&, const Parameters&);
template void setMask<Register::Questionable, &StatusRegister::positive>(CommandContext&, const Parameters&);
template void setMask<Register::Questionable, &StatusRegister::negative>(CommandContext&, const Parameters&);
template void maskQuery<Register::Operation, &StatusRegister::enable>(CommandContext&, const Parameters&);
template void maskQuery<Register::Operation, &StatusRegister::positive>(CommandContext&, const Parameters&);
template void maskQuery<Register::Operation, &StatusRegister::negative>(CommandContext&, const Parameters&);
template void maskQuery<Register::Questionable, &StatusRegister::enable>(CommandContext&, const Parameters&);
template void maskQuery<Register::Questionable, &StatusRegister::positive>(CommandContext&, const Parameters&);
template void maskQuery<Register::Questionable, &StatusRegister::negative>(CommandContext&, const Parameters&);

}  // namespace vornalis::remote::handlers
