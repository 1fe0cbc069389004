// On Windows the program is of the GUI subsystem: started from a console, it
// has no standard output of its own, so --version, --help, the command line's
// errors and a headless station's log would go nowhere. It borrows the
// console it was started from, when there is one. Elsewhere: nothing to do.
#pragma once

void attachToParentConsole();
