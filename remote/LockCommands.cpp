// SYSTem:LOCK: a session takes the station's lock for a test that must not
// be disturbed. The lock is the bank's; these only map the commands onto it.
#include "remote/CommandHandlers.h"
#include "remote/ScpiArguments.h"

namespace vornalis::remote::handlers {

// 1 when granted (free, or already this session's: one more level), 0 when
// another session holds it.
void lockRequest(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    // emplace, not assignment from a literal: GCC 12 at -O2 warns falsely on that.
    ctx.answer.emplace(ctx.bank.requestLock(ctx.lockKey, ctx.lockName) ? "1" : "0");
}

// One level of this session's hold.
void lockRelease(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    if (!ctx.bank.releaseLock(ctx.lockKey))
        ctx.fail(kSettingsConflict, "this session holds no lock");
}

// The holder's name, "NONE" while the station is free.
void lockOwnerQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = quoted(ctx.bank.lockOwner().value_or("NONE"));
}

// The name this session would hold the lock by.
void lockNameQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = quoted(ctx.lockName);
}

}  // namespace vornalis::remote::handlers
