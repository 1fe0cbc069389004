// The program's start-up sequence: the application object, the main window,
// then the log window, and the event loop until the main window closes.
#pragma once

#include <functional>

class QString;
class TOstrelForm;
struct CommandLineOptions;
namespace vornalis::journal {
struct JournalOptions;
}

struct StartupHooks {
    // Called once the main window has been painted for the first time; tools
    // that measure start-up use it to end the program there.
    std::function<void(TOstrelForm*)> afterFirstPaint;
};

// Loads the configuration file named on the command line as the Load button
// loads a chosen file; a file that is missing or cannot be read is reported
// in the application's error box.
void loadConfigurationFromCommandLine(TOstrelForm& form, const QString& file);

// The journal file the options choose; empty for none.
QString journalPathFor(const CommandLineOptions& options);
// The journal's retention, from --journal-keep and --journal-max-mb.
vornalis::journal::JournalOptions journalOptionsFor(const CommandLineOptions& options);

// Parses the command line first: help, version and mistakes end here with
// exit code 0 or 2, before anything needs a display. Otherwise returns the
// program's exit code: 1 when an error escapes start-up.
int runVornalis(int& argc, char** argv, const StartupHooks& hooks = {});
