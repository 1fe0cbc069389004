// The program's start-up sequence: the application object, the main window,
// then the log window, and the event loop until the main window closes.
#pragma once

#include <functional>

class TOstrelForm;

struct StartupHooks {
    // Called once the main window has been painted for the first time; tools
    // that measure start-up use it to end the program there.
    std::function<void(TOstrelForm*)> afterFirstPaint;
};

// Returns the program's exit code: 1 when an error escapes start-up.
int runVornalis(int& argc, char** argv, const StartupHooks& hooks = {});
