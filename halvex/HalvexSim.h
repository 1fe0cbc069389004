// The simulated card behind the driver functions of dio/Halvex.h, and the
// control functions that tests and tools use to steer it. The program itself
// only calls the four driver functions; nothing here is needed to run it.
//
// The card
// --------
// 48 bits in six 8-bit ports: bit n is bit (n mod 8) of port (n div 8). A data
// block is six bytes, byte k for port k. In the port-mask bytes bit k stands
// for port k; bits 6 and 7 name no port and are ignored.
//
// Device index: SoleDevice (0xFFFFFFFD) and 0 both name the one card. Any other
// index fails with HALVEX_STATUS_NO_SUCH_DEVICE.
//
// Every port has a direction and an 8-bit latch. An output port drives its
// latch onto its pins; an input port drives nothing and its latch keeps the
// last level written while it was an output (a port that becomes an output
// drives that level straight away). Reading a bit of an output port returns
// its latch; reading a bit of an input port returns what the card sees on it.
//
// Floating (tristate): a floating port stops driving its pins. Its direction
// and latch are kept and still read back as usual, the latch can still be
// written, and the port drives again as soon as it stops floating. Relays
// whose drive bits float are not energised, so they release. Floating an input
// port has no visible effect: inputs are undriven anyway.
//
// Relays: five relays r = 0..4 with four inputs k = 0..3. Input k of relay r
// is energised while output bit 4r+k drives 1, and its contact is reported on
// input bit 24+4r+k. A reported bit follows its drive level once the settle
// time (default 10 ms) has passed since that drive level last changed; until
// then it still shows the level it had. A drive level that changes back before
// settling never shows. Rewriting the same level is no change and does not
// restart the wait. A settle time of 0 makes the reported bits follow at once.
// Bits 20..23 drive no relay, and input bits 44..47 report none, so those
// read 0; so do bits 0..23 while their ports are inputs, as nothing drives them.
//
// A stuck input bit (24..47) never follows its relay and always reads its
// stuck level while its port is an input.
//
// Power-on state (at load and after HalvexSim_Reset): all six ports are
// inputs, not floating, with every latch 0; all relays released and settled.
//
// The driver calls
// ----------------
// SetupPorts sets everything: the ports set in *outputMask become outputs and
// take their latches from data, the others become inputs (data for them is
// ignored and their latches are kept); tristate 0 makes no port float, any
// other value makes every port float.
// SetupPortsSelective needs all six pointers, even where a mask is 0. The
// directions it selects apply first, then every bit set in dataMask must be on
// an output port, else the call fails with HALVEX_STATUS_BIT_NOT_OUTPUT. So one
// call may make a port an output and set its levels.
// WriteOutputBit needs an output port; a floating one is fine (only its latch
// changes until it drives again).
// ReadInputBit writes 0 or 1 to *value, as described above.
//
// Status codes and their order
// ----------------------------
// Every driver call returns one status. When several failures apply, the first
// in this order wins:
//   1. HALVEX_STATUS_NOT_RESPONDING  the card is absent (see HalvexSim_SetAbsent),
//                                    or the call is one set to fail (HALVEX_SIM_FAIL)
//   2. HALVEX_STATUS_NO_SUCH_DEVICE  the device index names no card
//   3. HALVEX_STATUS_NULL_POINTER    a pointer argument is null
//   4. HALVEX_STATUS_BIT_OUT_OF_RANGE the bit index is 48 or more
//   5. HALVEX_STATUS_BIT_NOT_OUTPUT  a write aims at a bit of an input port
// A call that fails changes nothing and writes nothing through its pointers.
//
// Environment settings
// --------------------
// Read once, at the first call of any function declared here or in
// dio/Halvex.h, and again by HalvexSim_ReloadEnvironment. An unset or empty
// variable keeps the default. A malformed value prints one line on stderr,
// naming the variable and what is wrong with it, and is ignored; nothing aborts.
//   HALVEX_SIM_TRACE=FILE        append one line per driver call to FILE, each
//                                flushed at once (a file that cannot be opened
//                                is reported like a malformed value)
//   HALVEX_SIM_SETTLE_MS=N       settle time in whole milliseconds (default 10)
//   HALVEX_SIM_STUCK=BIT=LEVEL,... stuck input bits, e.g. 25=0,30=1 (BIT 24..47,
//                                LEVEL 0 or 1; a bit listed twice takes the last
//                                level; one bad entry rejects the whole list)
//   HALVEX_SIM_ABSENT=1          the card is unplugged: every driver call fails
//                                with HALVEX_STATUS_NOT_RESPONDING (0: present)
//   HALVEX_SIM_FAIL=FUNCTION:N,... the Nth call (from 1, counted since power-on
//                                or HalvexSim_Reset) of that driver function
//                                fails with HALVEX_STATUS_NOT_RESPONDING and
//                                changes nothing, e.g. WriteOutputBit:3 (at most
//                                16 entries; one bad entry rejects the whole list)
//
// Trace lines look like this (device and bytes in hex, bit numbers decimal,
// "null" for a null pointer, "-" for a value not written):
//   SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=[00 00 00 00 00 00] status=0 (ok)
//   SetupPortsSelective device=0xFFFFFFFD output=0x07 outputMask=0x07 data=[00 00 00 00 00 00] dataMask=[01 00 00 00 00 00] tristate=0x00 tristateMask=0xFF status=0 (ok)
//   ReadInputBit device=0xFFFFFFFD bit=24 value=1 status=0 (ok)
//   WriteOutputBit device=0xFFFFFFFD bit=3 level=0x01 status=0 (ok)
//
// Threads: every function may be called from any thread; one lock guards the
// card, so calls take effect one after another.
#pragma once

#include "dio/Halvex.h"

#include <cstdint>

inline constexpr std::uint32_t HALVEX_STATUS_OK = 0;
// The device index is neither SoleDevice nor 0.
inline constexpr std::uint32_t HALVEX_STATUS_NO_SUCH_DEVICE = 1;
// The bit index is 48 or more (for the control functions: outside the range
// the function accepts).
inline constexpr std::uint32_t HALVEX_STATUS_BIT_OUT_OF_RANGE = 2;
// A pointer argument is null.
inline constexpr std::uint32_t HALVEX_STATUS_NULL_POINTER = 3;
// WriteOutputBit on a bit of an input port, or SetupPortsSelective selecting a
// data bit of a port that is an input once the call's directions are applied.
inline constexpr std::uint32_t HALVEX_STATUS_BIT_NOT_OUTPUT = 4;
// The card does not answer (unplugged).
inline constexpr std::uint32_t HALVEX_STATUS_NOT_RESPONDING = 5;

extern "C" {

// Puts the card back to its power-on state and the simulator's settings back to
// their built-in defaults, whatever the environment says: settle time 10 ms, no
// stuck bits, card present, tracing off (the trace file is closed), call
// counters zero, real-time clock. Tests call this before each case.
HALVEX_API void HALVEX_CALL HalvexSim_Reset();

// Reads the environment settings again and applies them as at the first call;
// an unset variable restores that setting's default (so an unset
// HALVEX_SIM_TRACE stops tracing). The card's ports, latches and counters are
// kept. Returns how many settings were malformed and ignored.
HALVEX_API int HALVEX_CALL HalvexSim_ReloadEnvironment();

// The settle time of the relays, in milliseconds. A change also applies to a
// relay that is still settling, counted from when its drive level changed; a
// relay that has already settled stays settled.
HALVEX_API void HALVEX_CALL HalvexSim_SetSettleMs(std::uint32_t ms);
HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_SettleMs();

// SetStuck makes input bit 24..47 stuck at level (0 low, anything else high);
// ClearStuck frees it again, so it follows its relay. Both return
// HALVEX_STATUS_OK, or HALVEX_STATUS_BIT_OUT_OF_RANGE (nothing changed) for any
// other bit.
HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_SetStuck(std::uint32_t bit, std::uint8_t level);
HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_ClearStuck(std::uint32_t bit);
// The level bit is stuck at (0 or 1), or -1 when it is not stuck or not 24..47.
HALVEX_API int HALVEX_CALL HalvexSim_StuckLevel(std::uint32_t bit);

// Nonzero unplugs the card: every driver call then fails with
// HALVEX_STATUS_NOT_RESPONDING and changes nothing. Zero plugs it back in with
// the state it had.
HALVEX_API void HALVEX_CALL HalvexSim_SetAbsent(int absent);
HALVEX_API int HALVEX_CALL HalvexSim_IsAbsent();

// Makes the nth call (from 1, counted since the last reset) of the named driver
// function fail with HALVEX_STATUS_NOT_RESPONDING and change nothing, as
// HALVEX_SIM_FAIL does; a reset clears it. HALVEX_STATUS_BIT_OUT_OF_RANGE
// (nothing set) for an unknown name, nth 0, or more than 16 calls set.
HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_FailCall(const char* functionName, std::uint64_t nth);

// The level ReadInputBit would report for bit right now (0 or 1), also while
// the card is absent, without counting or tracing a call; -1 for bit 48 or
// more.
HALVEX_API int HALVEX_CALL HalvexSim_BitLevel(std::uint32_t bit);
// 1 when port 0..5 is an output (whether or not it floats), 0 when it is an
// input, -1 for any other port.
HALVEX_API int HALVEX_CALL HalvexSim_PortIsOutput(std::uint32_t port);
// 1 when port 0..5 floats, 0 when it does not, -1 for any other port.
HALVEX_API int HALVEX_CALL HalvexSim_PortIsFloating(std::uint32_t port);

// How many times the named driver function ("SetupPorts",
// "SetupPortsSelective", "ReadInputBit", "WriteOutputBit") was called since the
// last reset, failed calls included; 0 for any other name or null.
HALVEX_API std::uint64_t HALVEX_CALL HalvexSim_CallCount(const char* functionName);
// The sum over the four driver functions. Control functions never count.
HALVEX_API std::uint64_t HALVEX_CALL HalvexSim_TotalCalls();

// Appends the trace to path from now on (closing any previous trace file), or
// stops tracing when path is null. Returns 1 on success, 0 when the file
// cannot be opened for appending (tracing is then off).
HALVEX_API int HALVEX_CALL HalvexSim_SetTraceFile(const char* path);

// The simulator's clock, which times the relays. It normally runs with
// std::chrono::steady_clock. Nonzero freezes it: from then on it moves only by
// HalvexSim_AdvanceClockMs, so tests can step through a settle time without
// sleeping. Zero lets it run again from where it stands. The clock never goes
// backwards.
HALVEX_API void HALVEX_CALL HalvexSim_UseManualClock(int on);
// Moves the clock forward by ms (also while it runs in real time).
HALVEX_API void HALVEX_CALL HalvexSim_AdvanceClockMs(std::uint32_t ms);

// A short English text for a status code, e.g. "bit out of range"; "unknown
// status" for a code not listed above. The text is static: never free it.
HALVEX_API const char* HALVEX_CALL HalvexSim_StatusText(std::uint32_t status);

}  // extern "C"
