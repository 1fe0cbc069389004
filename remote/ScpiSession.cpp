#include "remote/ScpiSession.h"

#include "remote/ScpiParser.h"

namespace vornalis::remote {

ScpiSession::ScpiSession(SwitchBankAccess& bank) : fBank(bank) {}

ScpiSession::Reply ScpiSession::execute(std::string_view message)
{
    Reply reply;
    if (fWaiting) {
        enqueue({std::string(message), false});
        return reply;
    }
    start(message, reply);
    return reply;
}

ScpiSession::Reply ScpiSession::lineTooLong()
{
    if (fWaiting)
        enqueue({{}, true});
    else
        fErrors.push(kTooMuchData, "message dropped: too long");
    return {};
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
    if (!proofAwaited() || !ownSelectionsProven())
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
    if (!ownSelectionsProven())
        fErrors.push(kHardwareError, "not proven by readback: switch " + ownUnproven());
    proofWaitOver(reply);
    return reply;
}

void ScpiSession::goOn(Reply& reply)
{
    fWaiting = false;
    if (fDeferredAnswer) {
        fAnswers.push_back(std::move(*fDeferredAnswer));
        fDeferredAnswer.reset();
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
        // Replaced by another selection (this client's or another's), or proven.
        if (fBank.selectedInput(relay) != own || fBank.proven(relay))
            own = 0;
        else
            all = false;
    }
    return all;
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
    while (!fWaiting && !fQueue.empty()) {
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
    fAnswers.clear();
    runRest(reply);
}

void ScpiSession::runRest(Reply& reply)
{
    std::string_view command;
    while (!fWaiting && nextCommand(fMessage, fPosition, command))
        runCommand(command);
    if (fWaiting)
        return;
    // What the last command did to the bank counts as a transition now,
    // not when the client next speaks.
    fStatus.observe(fBank);
    if (!fAnswers.empty()) {
        for (std::size_t i = 0; i < fAnswers.size(); ++i) {
            if (i > 0)
                reply += ';';
            reply += fAnswers[i];
        }
        reply += '\n';
    }
    fAnswers.clear();
    fMessage.clear();
    fMessage.shrink_to_fit();
    fPosition = 0;
}

void ScpiSession::runCommand(std::string_view command)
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
    CommandHandler handler = nullptr;
    std::vector<std::string_view> nodes;
    if (!header.common && !header.absolute && !fPath.empty()) {
        nodes.assign(fPath.begin(), fPath.end());
        nodes.insert(nodes.end(), header.nodes.begin(), header.nodes.end());
        handler = fTable.find(nodes, header.query);
    }
    if (handler == nullptr) {
        nodes = header.nodes;
        handler = fTable.find(nodes, header.query);
    }
    if (handler == nullptr) {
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
    // The registers see the bank as it is when the command runs.
    fStatus.observe(fBank);
    CommandContext context(fBank, fErrors, fStatus);
    context.messageAvailable = !fAnswers.empty();
    handler(context, parameters.parameters);
    afterCommand(context);
}

void ScpiSession::afterCommand(CommandContext& context)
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
        fAnswers.push_back(std::move(*context.answer));
}

}  // namespace vornalis::remote
