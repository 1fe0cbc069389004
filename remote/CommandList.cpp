// The one table of the commands remote control knows: each header pattern
// and the handler that runs it (CommandHandlers.h), and the matching of a
// command's header against the patterns.
#include "remote/CommandHandlers.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vornalis::remote {

namespace {

using namespace handlers;

// Changes: the command changes the bank (a selection, a label, a route, a
// file, the counts or the journal), so a session refuses it while another
// holds the station's lock.
enum class Effect { Looks, Changes };

// A row that leaves out the effect counts as Looks, so a new command that changes the bank must
// name kChanges or its table entry will not mark it as changing.
struct CommandRow {
    const char* pattern;
    CommandHandler handler;
    Effect effect = Effect::Looks;
};

constexpr Effect kChanges = Effect::Changes;

// Every command remote control knows.
constexpr CommandRow kCommands[] = {
    {"*IDN?", identify},
    {"*RST", reset, kChanges},
    {"*CLS", clearStatus},
    {"*ESR?", eventStatus},
    {"*ESE", setEventEnable},
    {"*ESE?", eventEnableQuery},
    {"*SRE", setServiceEnable},
    {"*SRE?", serviceEnableQuery},
    {"*STB?", statusByteQuery},
    {"*OPC", operationComplete},
    {"*OPC?", operationCompleteQuery},
    {"*WAI", waitToContinue},
    {"*TST?", selfTest},
    {"ROUTe:CLOSe", close, kChanges},
    {"ROUTe:CLOSe?", closedQuery},
    {"ROUTe:CLOSe:STATe?", closedState},
    {"ROUTe:OPEN", open, kChanges},
    {"ROUTe:INTerlock:CATalog?", interlockCatalog},
    {"ROUTe:INTerlock:DEFine?", interlockDefinition},
    {"ROUTe:PATH:DEFine", defineRoute, kChanges},
    {"ROUTe:PATH:DEFine?", routeDefinition},
    {"ROUTe:PATH:CATalog?", routeCatalog},
    {"ROUTe:PATH:DELete", deleteRoute, kChanges},
    {"ROUTe:PATH:CLOSe", closeRoute, kChanges},
    {"ROUTe:OPEN:ALL", openAll, kChanges},
    {"ROUTe:LABel", setInputLabel, kChanges},
    {"ROUTe:LABel?", inputLabelQuery},
    {"ROUTe:LABel:INPutbank", setRelayLabel<LabelKey::InputBank>, kChanges},
    {"ROUTe:LABel:INPutbank?", relayLabelQuery<LabelKey::InputBank>},
    {"ROUTe:LABel:RELay", setRelayLabel<LabelKey::Relay>, kChanges},
    {"ROUTe:LABel:RELay?", relayLabelQuery<LabelKey::Relay>},
    {"ROUTe:LABel:OUTPut", setRelayLabel<LabelKey::Output>, kChanges},
    {"ROUTe:LABel:OUTPut?", relayLabelQuery<LabelKey::Output>},
    {"ROUTe:LABel:OUTName", setRelayLabel<LabelKey::OutputName>, kChanges},
    {"ROUTe:LABel:OUTName?", relayLabelQuery<LabelKey::OutputName>},
    {"MMEMory:STORe:STATe", storeState, kChanges},
    {"MMEMory:LOAD:STATe", loadState, kChanges},
    {"DIAGnostic:RELay:CYCLes?", cyclesQuery},
    {"DIAGnostic:RELay:CYCLes:CLEar", clearCycles, kChanges},
    {"DIAGnostic:STATe?", diagnosisQuery},
    {"ROUTe:HISTory?", historyQuery},
    {"DIAGnostic:JOURnal?", journalQuery},
    {"SYSTem:ERRor[:NEXT]?", nextError},
    {"SYSTem:ERRor:COUNt?", errorCount},
    {"SYSTem:ERRor:ALL?", allErrors},
    {"SYSTem:CARD?", cardQuery},
    {"SYSTem:VERSion?", versionQuery},
    {"SYSTem:LOCK:REQuest?", lockRequest},
    {"SYSTem:LOCK:RELease", lockRelease},
    {"SYSTem:LOCK:OWNer?", lockOwnerQuery},
    {"SYSTem:LOCK:NAME?", lockNameQuery},
    {"STATus:OPERation[:EVENt]?", eventQuery<Register::Operation>},
    {"STATus:OPERation:CONDition?", conditionQuery<Register::Operation>},
    {"STATus:OPERation:ENABle", setMask<Register::Operation, &StatusRegister::enable>},
    {"STATus:OPERation:ENABle?", maskQuery<Register::Operation, &StatusRegister::enable>},
    {"STATus:OPERation:PTRansition", setMask<Register::Operation, &StatusRegister::positive>},
    {"STATus:OPERation:PTRansition?", maskQuery<Register::Operation, &StatusRegister::positive>},
    {"STATus:OPERation:NTRansition", setMask<Register::Operation, &StatusRegister::negative>},
    {"STATus:OPERation:NTRansition?", maskQuery<Register::Operation, &StatusRegister::negative>},
    {"STATus:QUEStionable[:EVENt]?", eventQuery<Register::Questionable>},
    {"STATus:QUEStionable:CONDition?", conditionQuery<Register::Questionable>},
    {"STATus:QUEStionable:ENABle", setMask<Register::Questionable, &StatusRegister::enable>},
    {"STATus:QUEStionable:ENABle?", maskQuery<Register::Questionable, &StatusRegister::enable>},
    {"STATus:QUEStionable:PTRansition", setMask<Register::Questionable, &StatusRegister::positive>},
    {"STATus:QUEStionable:PTRansition?", maskQuery<Register::Questionable, &StatusRegister::positive>},
    {"STATus:QUEStionable:NTRansition", setMask<Register::Questionable, &StatusRegister::negative>},
    {"STATus:QUEStionable:NTRansition?", maskQuery<Register::Questionable, &StatusRegister::negative>},
    {"STATus:PRESet", statusPreset},
};


// Compares two keywords letter by letter after raising both to upper case, so rout, ROUT and Rout
// are equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The length test keeps b[i] in range below and refuses partial keywords: ROU is not equal to
    // ROUT.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter where char is signed: toupper is undefined for a negative value other
        // than EOF, and a client may send bytes above 127.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
}  // namespace

// Turns each pattern into nodes once, so that find compares only ready keywords.
// SYSTem:ERRor[:NEXT]? becomes a query with three nodes: SYSTem with the short form SYST, ERRor
// with ERR, and the optional NEXT, whose two forms are the same.
CommandTable::CommandTable()
{
    for (const CommandRow& row : kCommands) {
        Entry entry;
        entry.command = {row.handler, row.effect == Effect::Changes};
        std::string_view p = row.pattern;
        // The question mark becomes a flag and leaves the text; otherwise it would end up in the
        // last keyword and no longer tell *ESE? from *ESE.
        if (!p.empty() && p.back() == '?') {
            entry.query = true;
            p.remove_suffix(1);
        }
        std::size_t i = 0;
        while (i < p.size()) {
            Node node;
            // The bracket stands before the colon, as in [:NEXT], so it is stepped over first.
            if (p[i] == '[') {
                node.optional = true;
                ++i;
            }
            if (i < p.size() && p[i] == ':')
                ++i;
            // A common command such as *IDN has no colon and becomes a single node; its star is
            // part of the keyword.
            while (i < p.size() && p[i] != ':' && p[i] != '[' && p[i] != ']') {
                const char c = p[i];
                node.longForm += c;
                // Only lower-case letters are left out of the short form, so ROUTe gives ROUT, and
                // the star of *RST stays in both forms.
                if (!(c >= 'a' && c <= 'z'))
                    node.shortForm += c;
                ++i;
            }
            // A bracket may hold one keyword only. With two, the second node would not be
            // optional, its closing bracket would not be stepped over and the loop would stop
            // advancing.
            if (node.optional && i < p.size() && p[i] == ']')
                ++i;
            entry.nodes.push_back(std::move(node));
        }
        fEntries.push_back(std::move(entry));
    }
}

// Walks the pattern from p and the client's keywords from n together, by recursion. SYST:ERR fits
// SYSTem:ERRor[:NEXT] because the third node may be skipped; SYST:ERR:NEXT fits by taking it.
bool CommandTable::matches(const std::vector<Node>& pattern, std::size_t p, const std::vector<std::string_view>& nodes,
                           std::size_t n)
{
    // Both sides must end together: a keyword left over from the client, as in SYST:ERR:NEXT:NEXT,
    // is no match.
    if (p == pattern.size())
        return n == nodes.size();
    const Node& node = pattern[p];
    // A keyword must be the whole short or the whole long form; SYSTE is neither. If the rest
    // fails after a fit, the skip below is still tried.
    if (n < nodes.size()
        && (equalsIgnoringCase(nodes[n], node.shortForm) || equalsIgnoringCase(nodes[n], node.longForm))
        && matches(pattern, p + 1, nodes, n + 1))
        return true;
    // Skipping moves on in the pattern but uses up none of the client's keywords.
    return node.optional && matches(pattern, p + 1, nodes, n);
}

// Gives the patterns as written in the table, with brackets and question marks. The views point at
// string literals and so stay valid for the whole run.
std::vector<std::string_view> CommandTable::patterns()
{
    std::vector<std::string_view> all;
    for (const CommandRow& row : kCommands)
        all.emplace_back(row.pattern);
    return all;
}

// Searches in table order and the first fit wins, so two rows must not accept the same header. The
// pointer refers into fEntries and is good only as long as this table lives; null means that no
// command fits.
const CommandTable::Command* CommandTable::find(const std::vector<std::string_view>& nodes, bool query) const
{
    for (const Entry& entry : fEntries) {
        if (entry.query == query && matches(entry.nodes, 0, nodes, 0))
            return &entry.command;
    }
    return nullptr;
}

}  // namespace vornalis::remote
