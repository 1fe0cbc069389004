#include "remote/ScpiSession.h"

#include "remote/ScpiParser.h"

namespace vornalis::remote {

ScpiSession::ScpiSession(SwitchBankAccess& bank, long long proofTimeoutMs) : fBank(bank), fLockKey(bank.newLockKey())
{
    fStatus.proofTimeoutMs = proofTimeoutMs;
}


ScpiSession::Reply ScpiSession::execute(std::string_view message)
{
    Reply reply;
    if (busy()) {
        enqueue({std::string(message), false});
        return reply;
    }
    start(message, reply);
    return reply;
}

ScpiSession::Reply ScpiSession::lineTooLong()
{
    if (busy())
        enqueue({{}, true});
    else
        fErrors.push(kTooMuchData, "message dropped: too long");
    return {};
}

ScpiSession::Reply ScpiSession::resume()
{
    Reply reply;
    if (!fOutputFull)
        return reply;
    fOutputFull = false;
    runRest(reply);
    runQueued(reply);
    return reply;
}

void ScpiSession::proofWaitOver(Reply& reply)
{
    if (fOperationPending) {
        fOperationPending = false;
        fErrors.setEventStatusBits(kEsrOperationComplete);
    }
    if (fWaiting)
        goOn(reply);
}

ScpiSession::Reply ScpiSession::readbackDone()
{
    Reply reply;
    fStatus.observe(fBank);
    if (!proofAwaited()) {
        forgetProven();
        return reply;
    }
    if (!ownSelectionsProven())
        return reply;
    proofWaitOver(reply);
    return reply;
}

ScpiSession::Reply ScpiSession::deadlinePassed()
{
    Reply reply;
    fStatus.observe(fBank);
    if (!proofAwaited())
        return reply;
    if (!ownSelectionsProven()) {
        fErrors.push(kHardwareError, "not proven by readback: switch " + ownUnproven());
        // Reported once: a later wait does not wait for these again; a new
        // selection of the switch is awaited afresh.
        fOwn.fill(0);
    }
    proofWaitOver(reply);
    return reply;
}

void ScpiSession::goOn(Reply& reply)
{
    fWaiting = false;
    if (fDeferredAnswer) {
        std::string answer = std::move(*fDeferredAnswer);
        fDeferredAnswer.reset();
        addAnswer(std::move(answer), reply);
    }
    runRest(reply);
    runQueued(reply);
}

bool ScpiSession::ownSelectionsProven()
{
    bool all = true;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        int& own = fOwn[std::size_t(relay)];
        if (own == 0)
            continue;
        if (fBank.selectedInput(relay) != own) {
            // This client's own later selections update fOwn as they are
            // made, so a replacement seen here is someone else's.
            fErrors.push(kSettingsConflict,
                         "switch " + std::to_string(relay) + " changed by " + fBank.selectionOrigin(relay));
            own = 0;
        } else if (fBank.proven(relay)) {
            own = 0;
        } else {
            all = false;
        }
    }
    return all;
}

void ScpiSession::forgetProven()
{
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        int& own = fOwn[std::size_t(relay)];
        if (own != 0 && fBank.selectedInput(relay) == own && fBank.proven(relay))
            own = 0;
    }
}

std::vector<int> ScpiSession::pendingSwitches() const
{
    std::vector<int> relays;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (fOwn[std::size_t(relay)] != 0)
            relays.push_back(relay);
    }
    return relays;
}

std::string ScpiSession::ownUnproven() const
{
    std::string text;
    for (const int relay : pendingSwitches()) {
        if (!text.empty())
            text += ',';
        text += std::to_string(relay);
    }
    return text;
}

void ScpiSession::enqueue(Queued item)
{
    if (fQueuedBytes + item.message.size() > kMaxQueued)
        item = {{}, true};
    // Drops in a row are reported once.
    if (item.tooLong && !fQueue.empty() && fQueue.back().tooLong)
        return;
    fQueuedBytes += item.message.size();
    fQueue.push_back(std::move(item));
}

void ScpiSession::runQueued(Reply& reply)
{
    while (!busy() && !fQueue.empty()) {
        Queued item = std::move(fQueue.front());
        fQueue.pop_front();
        fQueuedBytes -= item.message.size();
        if (item.tooLong)
            fErrors.push(kTooMuchData, "message dropped: too long");
        else
            start(item.message, reply);
    }
}

void ScpiSession::start(std::string_view message, Reply& reply)
{
    fMessage.assign(message);
    fPosition = 0;
    fPath.clear();
    fAnswerCount = 0;
    runRest(reply);
}

void ScpiSession::runRest(Reply& reply)
{
    std::string_view command;
    while (!fWaiting) {
        // The next command waits while the client has not taken what came
        // before: its answer would only add to what is held for it.
        if (reply.size() >= fOutputRoom) {
            fOutputFull = true;
            return;
        }
        if (!nextCommand(fMessage, fPosition, command))
            break;
        runCommand(command, reply);
    }
    if (fWaiting)
        return;
    // What the last command did to the bank counts as a transition now,
    // not when the client next speaks.
    fStatus.observe(fBank);
    if (fAnswerCount > 0)
        reply += '\n';
    fAnswerCount = 0;
    fMessage.clear();
    fMessage.shrink_to_fit();
    fPosition = 0;
}

void ScpiSession::addAnswer(std::string answer, Reply& reply)
{
    if (answer.size() > kMaxAnswer) {
        fErrors.push(kTooMuchData, "answer longer than 512 KiB: ask for fewer items at a time");
        return;
    }
    if (fAnswerCount++ > 0)
        reply += ';';
    reply += answer;
}

void ScpiSession::runCommand(std::string_view command, Reply& reply)
{
    const HeaderParse parsed = parseHeader(command);
    if (parsed.error != 0) {
        fErrors.push(parsed.error);
        return;
    }
    const Header& header = parsed.header;
    if (header.nodes.empty())
        return;  // nothing between two ";"

    // A header continues from the path of the previous one in the message
    // (":" starts from the root); when that names nothing, it is tried from
    // the root, so "ROUT:CLOS (@11);ROUT:OPEN (@11)" works as written too.
    const CommandTable::Command* found = nullptr;
    std::vector<std::string_view> nodes;
    if (!header.common && !header.absolute && !fPath.empty()) {
        nodes.assign(fPath.begin(), fPath.end());
        nodes.insert(nodes.end(), header.nodes.begin(), header.nodes.end());
        found = fTable.find(nodes, header.query);
    }
    if (found == nullptr) {
        nodes = header.nodes;
        found = fTable.find(nodes, header.query);
    }
    if (found == nullptr) {
        fErrors.push(kUndefinedHeader);
        return;
    }
    if (!header.common) {
        std::vector<std::string> path(nodes.begin(), nodes.end() - 1);
        fPath = std::move(path);
    }

    const ParameterParse parameters = parseParameters(parsed.rest);
    if (parameters.error != 0) {
        fErrors.push(parameters.error);
        return;
    }
    // While another session holds the station's lock, this one may look
    // but not change anything.
    if (found->changesBank) {
        if (const std::optional<std::string> owner = fBank.lockedAgainst(fLockKey)) {
            fErrors.push(kSettingsConflict, "locked by " + *owner);
            return;
        }
    }
    // The registers see the bank as it is when the command runs.
    fStatus.observe(fBank);
    CommandContext context(fBank, fErrors, fStatus);
    context.messageAvailable = fAnswerCount > 0;
    context.lockKey = fLockKey;
    context.lockName = fLockName;
    found->handler(context, parameters.parameters);
    afterCommand(context, reply);
}

void ScpiSession::afterCommand(CommandContext& context, Reply& reply)
{
    for (const auto& [relay, input] : context.selections)
        fOwn[std::size_t(relay)] = input;
    // One error per command, however many calls failed.
    if (context.driverStatus != 0) {
        const bool missing = context.driverStatus == kStatusNotResponding;
        fErrors.push(missing ? kHardwareMissing : kHardwareError,
                     "card status " + std::to_string(context.driverStatus));
    }
    if (context.cancelOperationComplete)
        fOperationPending = false;
    if (context.failed)
        return;
    if (context.operationCompleteRequested) {
        if (ownSelectionsProven()) {
            fErrors.setEventStatusBits(kEsrOperationComplete);
        } else if (!fOperationPending) {
            fOperationPending = true;
            ++fWaitNumber;
        }
    }
    if (context.waitForProof && !ownSelectionsProven()) {
        fWaiting = true;
        ++fWaitNumber;
        fDeferredAnswer = std::move(context.answer);
        return;
    }
    if (context.answer)
        addAnswer(std::move(*context.answer), reply);
}

}  // namespace vornalis::remote
