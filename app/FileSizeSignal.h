// A write beyond the process's file size limit (ulimit -f) fails with
// EFBIG, as on a full disk, instead of ending the program with SIGXFSZ: the
// file being replaced is then kept and the failure reported. Set once, at
// the very start of main, for the whole program.
#pragma once

void ignoreFileSizeSignal();
