/*
 * Splits message text into commands, headers and parameters by hand-written scanning, without
 * looking up what a header means. The helpers share one convention: they take an index by
 * reference and move it past what they read, and false means a syntax error to the caller.
 * nextCommand() cuts a command out of the message, parseHeader() takes the header off its front,
 * and parseParameters() reads the rest that parseHeader() hands back. Commands and header nodes
 * are views, so the message text must outlive them; parameters hold copies.
 */
#include "remote/ScpiParser.h"

#include "remote/ScpiErrors.h"

namespace vornalis::remote {

namespace {

bool isWhite(char c)
{
    // LF is not white space here, so one that did get in would be a syntax error outside a string.
    return c == ' ' || c == '\t' || c == '\r';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// A character that may stand in a bare word: printable ASCII or any byte of
// a UTF-8 sequence, but none of the characters that delimit other syntax.
bool isWordChar(char c)
{
    // char may be signed, which would make UTF-8 bytes negative and fail the 0x80 comparison.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80)
        return true;
    if (b <= 0x20 || b == 0x7F)
        return false;
    return c != ',' && c != ';' && c != '(' && c != ')' && !isQuote(c);
}

// Reads over the string that starts at `i` (on its opening quote). Returns
// false when it is not closed; else `i` is just past the closing quote.
bool skipString(std::string_view text, std::size_t& i, std::string* contents)
{
    // The caller has checked that text[i] is a quote. The same character must close the string, so
    // the other kind may stand inside it unescaped.
    const char quote = text[i];
    ++i;
    while (i < text.size()) {
        if (text[i] == quote) {
            // Two quotes in a row stand for one and do not end the string: 'it''s' yields it's.
            // Both are stepped over together, or the second would be taken for the end.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                if (contents != nullptr)
                    *contents += quote;
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        if (contents != nullptr)
            *contents += text[i];
        ++i;
    }
    return false;
}

void skipWhite(std::string_view text, std::size_t& i)
{
    while (i < text.size() && isWhite(text[i]))
        ++i;
}

bool readNumber(std::string_view text, std::size_t& i, long& value)
{
    if (i >= text.size() || !isDigit(text[i]))
        return false;
    value = 0;
    while (i < text.size() && isDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        // Clamped after every digit, so the value never exceeds ten times the ceiling plus 9 and
        // cannot overflow however many digits follow. The remaining digits are still consumed.
        if (value > kNumberCeiling)
            value = kNumberCeiling;
        ++i;
    }
    return true;
}

// A number, or "S!K" for channel S*10+K.
bool readChannel(std::string_view text, std::size_t& i, long& value, bool& switchInput)
{
    if (!readNumber(text, i, value))
        return false;
    // Looks ahead with a copy of the index, so a plain number leaves `i` right behind its last
    // digit when no "!" follows.
    std::size_t j = i;
    skipWhite(text, j);
    if (j >= text.size() || text[j] != '!')
        return true;
    ++j;
    skipWhite(text, j);
    long input = 0;
    if (!readNumber(text, j, input))
        return false;
    i = j;
    // Only ever set, never reset: both ends of a range share one flag, so "1!1:14" marks the entry
    // just as "11:1!4" does.
    switchInput = true;
    // "1!2" gives 12. Values from 100000 up go straight to the ceiling; the largest pair computed
    // is 99999 with 9, giving 999999, still below it.
    value = input > 9 || value >= kNumberCeiling / 10 ? kNumberCeiling : value * 10 + input;
    return true;
}

// "(@" entries ")" from `i` (on the "("); `i` ends past the ")".
bool readChannelList(std::string_view text, std::size_t& i, std::vector<ListEntry>& entries)
{
    ++i;
    skipWhite(text, i);
    if (i >= text.size() || text[i] != '@')
        return false;
    ++i;
    skipWhite(text, i);
    // "(@)" is a valid, empty list. The check stands before the loop because an entry must follow
    // once the loop is entered, so "(@1,)" fails.
    if (i < text.size() && text[i] == ')') {
        ++i;
        return true;
    }
    for (;;) {
        ListEntry entry;
        if (!readChannel(text, i, entry.first, entry.switchInput))
            return false;
        // A single channel is a range of one. The ends are not put in order: "14:11" is kept with
        // first 14 and last 11.
        entry.last = entry.first;
        skipWhite(text, i);
        if (i < text.size() && text[i] == ':') {
            ++i;
            skipWhite(text, i);
            if (!readChannel(text, i, entry.last, entry.switchInput))
                return false;
            skipWhite(text, i);
        }
        entries.push_back(entry);
        if (i >= text.size())
            return false;
        if (text[i] == ')') {
            ++i;
            return true;
        }
        if (text[i] != ',')
            return false;
        ++i;
        skipWhite(text, i);
    }
}

}  // namespace

// Empty commands are returned too: "A;;B" gives "A", "" and "B", while "A;" gives just "A", as the
// position is then at the end.
bool nextCommand(std::string_view message, std::size_t& position, std::string_view& command)
{
    if (position >= message.size())
        return false;
    const std::size_t start = position;
    std::size_t i = start;
    while (i < message.size() && message[i] != ';') {
        // Strings are stepped over whole, so a ";" inside one does not split the message.
        if (isQuote(message[i])) {
            // An unclosed string runs to the end; the parser reports it.
            if (!skipString(message, i, nullptr))
                i = message.size();
        } else {
            ++i;
        }
    }
    command = message.substr(start, i - start);
    position = i < message.size() ? i + 1 : i;
    return true;
}

// For "ROUT:CLOS? (@11)" the nodes are ROUT and CLOS, query is true and rest is " (@11)". The
// nodes keep their case as written.
HeaderParse parseHeader(std::string_view command)
{
    HeaderParse result;
    std::size_t i = 0;
    skipWhite(command, i);
    if (i == command.size())
        return result;

    Header& header = result.header;
    if (command[i] == '*') {
        // The node starts on the "*" itself, so "*IDN?" is stored as "*IDN"; a lone "*" is an
        // error.
        const std::size_t start = i++;
        while (i < command.size() && isLetter(command[i]))
            ++i;
        if (i == start + 1) {
            result.error = kSyntaxError;
            return result;
        }
        header.common = true;
        header.nodes.push_back(command.substr(start, i - start));
    } else {
        if (command[i] == ':') {
            header.absolute = true;
            ++i;
        }
        for (;;) {
            const std::size_t start = i;
            // Checked at the start of every node, which rejects "ROUT:" and "ROUT::CLOS" as well
            // as a node that begins with a digit.
            if (i >= command.size() || !isLetter(command[i])) {
                result.error = kSyntaxError;
                return result;
            }
            while (i < command.size() && (isLetter(command[i]) || isDigit(command[i]) || command[i] == '_'))
                ++i;
            header.nodes.push_back(command.substr(start, i - start));
            if (i < command.size() && command[i] == ':') {
                ++i;
                continue;
            }
            break;
        }
    }
    if (i < command.size() && command[i] == '?') {
        header.query = true;
        ++i;
    }
    // The header ends at white space or at the end of the command.
    if (i < command.size() && !isWhite(command[i])) {
        result.error = kSyntaxError;
        return result;
    }
    result.rest = command.substr(i);
    return result;
}

// Parameters read before an error stay in the result, so the caller must look at the error first.
// Empty or blank text is no error and gives no parameters.
ParameterParse parseParameters(std::string_view text)
{
    ParameterParse result;
    std::size_t i = 0;
    skipWhite(text, i);
    if (i == text.size())
        return result;
    for (;;) {
        Parameter parameter;
        if (i >= text.size()) {
            result.error = kSyntaxError;  // a "," with nothing after it
            return result;
        }
        const char c = text[i];
        if (c == '(') {
            parameter.type = Parameter::Type::ChannelList;
            if (!readChannelList(text, i, parameter.entries)) {
                result.error = kSyntaxError;
                return result;
            }
        } else if (isQuote(c)) {
            parameter.type = Parameter::Type::String;
            if (!skipString(text, i, &parameter.text)) {
                result.error = kSyntaxError;
                return result;
            }
        } else if (isWordChar(c)) {
            parameter.type = Parameter::Type::Word;
            const std::size_t start = i;
            // Characters such as ":", "!" and "@" belong to words, so "1:2" outside a channel list
            // is one word and not a range.
            while (i < text.size() && isWordChar(text[i]))
                ++i;
            parameter.text = std::string(text.substr(start, i - start));
        } else {
            result.error = kSyntaxError;
            return result;
        }
        result.parameters.push_back(std::move(parameter));
        skipWhite(text, i);
        if (i == text.size())
            return result;
        // Parameters need a comma between them: "1 2" is an error, and so is a word directly
        // followed by "(" or a quote.
        if (text[i] != ',') {
            result.error = kSyntaxError;
            return result;
        }
        ++i;
        skipWhite(text, i);
    }
}

std::string quoted(std::string_view text)
{
    std::string out;
    // Room for the two outer quotes; each doubled one may still make the string grow.
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace vornalis::remote
