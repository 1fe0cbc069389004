/*
 * Renders a station snapshot as Prometheus text, one metric family after another into a single
 * string. family() writes the HELP and TYPE lines, and sample() must follow with the lines of that
 * same family before the next one starts, since the format keeps a family together. Switches and
 * inputs are counted from 0 in the snapshot but from 1 in the labels. Nothing is kept between
 * calls, so the output depends on the snapshot alone.
 */
#include "web/Metrics.h"

#include <array>

namespace vornalis::web {

namespace {

// Every word a switch's diagnosis can take, so that each switch has a
// series per word and a query for one word never finds it missing.
constexpr std::array<std::string_view, 11> kDiagnosisWords = {
    "OK",      "NO CONTACT", "SEVERAL", "WRONG INPUT",   "STUCK 1", "STUCK 2",
    "STUCK 3", "STUCK 4",    "SETTLING", "NONE SELECTED", "CARD ERROR"};

// Milliseconds as Prometheus writes seconds: "0.005", "1", "2.5".
std::string seconds(long long milliseconds)
{
    std::string text = std::to_string(milliseconds / 1000);
    if (const long long rest = milliseconds % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros: 5 gives "1005", then "005", so 5 ms reads 0.005.
        // With 2500 the rest 500 gives "500", cut to "5" below, for 2.5.
        std::string fraction = std::to_string(1000 + rest).substr(1);
        // The rest is not 0, so a digit other than 0 stops the loop before the string runs empty.
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// The labels go out as given, so a caller escapes any value that could hold a quote, a backslash
// or a line feed. Empty labels leave the braces out.
void sample(std::string& out, std::string_view name, std::string_view labels, long long value)
{
    out.append(name);
    if (!labels.empty())
        out.append("{").append(labels).append("}");
    out.append(" ").append(std::to_string(value)).append("\n");
}

std::string switchLabel(int relay)
{
    return "switch=\"" + std::to_string(relay) + "\"";
}

}  // namespace

std::string escapeLabelValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    // A raw quote or line feed would end the value or the sample line early. The backslash is
    // escaped as well, so that a backslash followed by n in a name isn't read back as a line feed.
    for (const char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::string renderMetrics(const StationSnapshot& station)
{
    std::string out;
    // Only saves reallocations; the string grows past this when it must.
    out.reserve(8192);

    family(out, "vornalis_contact_closures_total", "counter",
           "Closures of a switch's contact: select calls that succeeded on a contact not closed just before "
           "(since the program started when no journal is kept).");
    for (int r = 0; r < bank::kSwitchCount; ++r) {
        for (int k = 0; k < bank::kInputCount; ++k) {
            sample(out, "vornalis_contact_closures_total",
                   switchLabel(r + 1) + ",input=\"" + std::to_string(k + 1) + "\"",
                   station.switches[std::size_t(r)].inputs[std::size_t(k)].closures);
        }
    }

    family(out, "vornalis_switch_selected_input", "gauge", "The input selected on a switch, 0 for none.");
    for (int r = 0; r < bank::kSwitchCount; ++r)
        sample(out, "vornalis_switch_selected_input", switchLabel(r + 1), station.switches[std::size_t(r)].selected);

    family(out, "vornalis_switch_proven", "gauge",
           "1 while a readback made after the selection found the selected contact closed and the other three "
           "open.");
    for (int r = 0; r < bank::kSwitchCount; ++r)
        sample(out, "vornalis_switch_proven", switchLabel(r + 1), station.switches[std::size_t(r)].proven ? 1 : 0);

    family(out, "vornalis_switch_proof_seconds", "histogram",
           "Time from a select call to the read that proved it, at the resolution of the reads made.");
    for (int r = 0; r < bank::kSwitchCount; ++r) {
        const SwitchSnapshot& s = station.switches[std::size_t(r)];
        // Bounds are kept in milliseconds, but le is written in seconds to match the unit in the
        // metric's name: a bound of 250 becomes le="0.25".
        for (const auto& [boundMs, count] : s.proofBuckets) {
            sample(out, "vornalis_switch_proof_seconds_bucket",
                   switchLabel(r + 1) + ",le=\"" + seconds(boundMs) + "\"", (long long)count);
        }
        // A histogram must end with a +Inf bucket equal to its _count, so both are taken from
        // proofCount.
        sample(out, "vornalis_switch_proof_seconds_bucket", switchLabel(r + 1) + ",le=\"+Inf\"",
               (long long)s.proofCount);
        // Written by hand because sample() takes only whole numbers, while a sum of 1500 ms has to
        // read 1.5.
        out.append("vornalis_switch_proof_seconds_sum{").append(switchLabel(r + 1)).append("} ");
        out.append(seconds(s.proofSumMs)).append("\n");
        sample(out, "vornalis_switch_proof_seconds_count", switchLabel(r + 1), (long long)s.proofCount);
    }

    family(out, "vornalis_switch_diagnosis", "gauge",
           "The diagnosis of a switch's last readback: 1 for the current word, 0 for the others.");
    for (int r = 0; r < bank::kSwitchCount; ++r) {
        const std::string& current = station.switches[std::size_t(r)].diagnosis;
        // All words are written for each switch, with 1 on the one that matches. A diagnosis that
        // is not in kDiagnosisWords would leave all of them at 0, so a new word has to be added
        // there too.
        for (const std::string_view word : kDiagnosisWords) {
            sample(out, "vornalis_switch_diagnosis",
                   switchLabel(r + 1) + ",word=\"" + escapeLabelValue(word) + "\"", current == word ? 1 : 0);
        }
    }

    family(out, "vornalis_card_ok", "gauge", "1 while the card's last driver calls succeeded.");
    sample(out, "vornalis_card_ok", {}, station.cardOk ? 1 : 0);

    // Without a journal the metric is left out, so that a 0 always means a journal that stopped
    // and not one that was never set up.
    if (station.journalConfigured) {
        family(out, "vornalis_journal_ok", "gauge", "1 while the relay journal is written, 0 once it stopped.");
        sample(out, "vornalis_journal_ok", {}, station.journalWriting ? 1 : 0);
    }

    // With no rules there would be HELP and TYPE lines without a sample, so the family is left out
    // whole.
    if (!station.interlocks.empty()) {
        family(out, "vornalis_interlock_broken", "gauge",
               "1 while the card reads every channel of the interlock rule closed (contacts stuck closed).");
        for (const InterlockSnapshot& rule : station.interlocks)
            sample(out, "vornalis_interlock_broken", "rule=\"" + escapeLabelValue(rule.name) + "\"", rule.broken ? 1 : 0);
    }

    family(out, "vornalis_remote_clients", "gauge", "SCPI remote control clients connected.");
    sample(out, "vornalis_remote_clients", {}, station.remoteClients);

    family(out, "vornalis_build_info", "gauge", "The program's version; always 1.");
    sample(out, "vornalis_build_info", "version=\"" + escapeLabelValue(station.version) + "\"", 1);
    return out;
}

}  // namespace vornalis::web
