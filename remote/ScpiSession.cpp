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

ScpiSession::Reply ScpiSession::resume(bool allProven)
{
    Reply reply;
    if (!fWaiting)
        return reply;
    fWaiting = false;
    if (!allProven) {
        const std::string unproven = unprovenSwitches(fBank);
        fErrors.push(kHardwareError, unproven.empty() ? std::string("not proven by readback in time")
                                                       : "not proven by readback: switch " + unproven);
    }
    if (fDeferredAnswer) {
        fAnswers.push_back(std::move(*fDeferredAnswer));
        fDeferredAnswer.reset();
    }
    runRest(reply);
    runQueued(reply);
    return reply;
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
    CommandContext context(fBank, fErrors);
    handler(context, parameters.parameters);
    if (context.failed)
        return;
    if (context.waitForProof) {
        fWaiting = true;
        fDeferredAnswer = std::move(context.answer);
        return;
    }
    if (context.answer)
        fAnswers.push_back(std::move(*context.answer));
}

}  // namespace vornalis::remote
