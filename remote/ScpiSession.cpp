#include "remote/ScpiSession.h"

#include "remote/ScpiParser.h"

namespace vornalis::remote {

ScpiSession::ScpiSession(SwitchBankAccess& bank) : m_bank(bank) {}

ScpiSession::Reply ScpiSession::execute(std::string_view message)
{
    Reply reply;
    if (m_waiting) {
        enqueue({std::string(message), false});
        return reply;
    }
    start(message, reply);
    return reply;
}

ScpiSession::Reply ScpiSession::lineTooLong()
{
    if (m_waiting)
        enqueue({{}, true});
    else
        m_errors.push(kTooMuchData, "message dropped: too long");
    return {};
}

ScpiSession::Reply ScpiSession::resume(bool allProven)
{
    Reply reply;
    if (!m_waiting)
        return reply;
    m_waiting = false;
    if (!allProven) {
        const std::string unproven = unprovenSwitches(m_bank);
        m_errors.push(kHardwareError, unproven.empty() ? std::string("not proven by readback in time")
                                                       : "not proven by readback: switch " + unproven);
    }
    if (m_deferredAnswer) {
        m_answers.push_back(std::move(*m_deferredAnswer));
        m_deferredAnswer.reset();
    }
    runRest(reply);
    runQueued(reply);
    return reply;
}

void ScpiSession::enqueue(Queued item)
{
    if (m_queuedBytes + item.message.size() > kMaxQueued)
        item = {{}, true};
    // Drops in a row are reported once.
    if (item.tooLong && !m_queue.empty() && m_queue.back().tooLong)
        return;
    m_queuedBytes += item.message.size();
    m_queue.push_back(std::move(item));
}

void ScpiSession::runQueued(Reply& reply)
{
    while (!m_waiting && !m_queue.empty()) {
        Queued item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= item.message.size();
        if (item.tooLong)
            m_errors.push(kTooMuchData, "message dropped: too long");
        else
            start(item.message, reply);
    }
}

void ScpiSession::start(std::string_view message, Reply& reply)
{
    m_message.assign(message);
    m_position = 0;
    m_path.clear();
    m_answers.clear();
    runRest(reply);
}

void ScpiSession::runRest(Reply& reply)
{
    std::string_view command;
    while (!m_waiting && nextCommand(m_message, m_position, command))
        runCommand(command);
    if (m_waiting)
        return;
    if (!m_answers.empty()) {
        for (std::size_t i = 0; i < m_answers.size(); ++i) {
            if (i > 0)
                reply += ';';
            reply += m_answers[i];
        }
        reply += '\n';
    }
    m_answers.clear();
    m_message.clear();
    m_message.shrink_to_fit();
    m_position = 0;
}

void ScpiSession::runCommand(std::string_view command)
{
    const HeaderParse parsed = parseHeader(command);
    if (parsed.error != 0) {
        m_errors.push(parsed.error);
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
    if (!header.common && !header.absolute && !m_path.empty()) {
        nodes.assign(m_path.begin(), m_path.end());
        nodes.insert(nodes.end(), header.nodes.begin(), header.nodes.end());
        handler = m_table.find(nodes, header.query);
    }
    if (handler == nullptr) {
        nodes = header.nodes;
        handler = m_table.find(nodes, header.query);
    }
    if (handler == nullptr) {
        m_errors.push(kUndefinedHeader);
        return;
    }
    if (!header.common) {
        std::vector<std::string> path(nodes.begin(), nodes.end() - 1);
        m_path = std::move(path);
    }

    const ParameterParse parameters = parseParameters(parsed.rest);
    if (parameters.error != 0) {
        m_errors.push(parameters.error);
        return;
    }
    CommandContext context(m_bank, m_errors);
    handler(context, parameters.parameters);
    if (context.failed)
        return;
    if (context.waitForProof) {
        m_waiting = true;
        m_deferredAnswer = std::move(context.answer);
        return;
    }
    if (context.answer)
        m_answers.push_back(std::move(*context.answer));
}

}  // namespace vornalis::remote
