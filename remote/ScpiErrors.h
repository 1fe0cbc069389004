// The SCPI errors remote control reports, and the per-connection queue that
// holds them until SYSTem:ERRor? reads them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace vornalis::remote {

inline constexpr int kNoError = 0;
inline constexpr int kCommandError = -100;
inline constexpr int kSyntaxError = -102;
inline constexpr int kDataTypeError = -104;
inline constexpr int kParameterNotAllowed = -108;
inline constexpr int kMissingParameter = -109;
inline constexpr int kUndefinedHeader = -113;
inline constexpr int kExecutionError = -200;
inline constexpr int kSettingsConflict = -221;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kTooMuchData = -223;
inline constexpr int kIllegalParameterValue = -224;
inline constexpr int kDataCorruptOrStale = -230;
inline constexpr int kHardwareError = -240;
inline constexpr int kHardwareMissing = -241;
inline constexpr int kMassStorageError = -250;
inline constexpr int kFileNameNotFound = -256;
inline constexpr int kFileNameError = -257;
inline constexpr int kSelfTestFailed = -330;
inline constexpr int kQueueOverflow = -350;

// The standard text of an error number; "Unknown error" for one not listed.
const char* errorText(int code);

// Errors in the order they happened, at most kCapacity of them. When the
// queue is full the newest entry is replaced by -350, and later errors are
// lost until it has room again. Every error also sets its class's bit in the
// standard event status register (*ESR?): -1xx command error (32), -2xx
// execution error (16), -3xx device error (8), -4xx query error (4).
class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    // `detail` follows the standard text after a ";" (CR and LF become
    // spaces; cut to 200 bytes).
    void push(int code, std::string_view detail = {});

    // The oldest error as SYSTem:ERRor? answers it, e.g. -113,"Undefined
    // header"; 0,"No error" when the queue is empty.
    std::string takeOldest();
    // Every error, oldest first, comma separated; 0,"No error" when none.
    std::string takeAll();

    void clear() { fEntries.clear(); }
    std::size_t size() const { return fEntries.size(); }

    // The standard event status register (*ESR?): read and clear, read, and
    // set bits other than the error classes (operation complete: 1).
    int takeEventStatus();
    int eventStatus() const { return fEventStatus; }
    void setEventStatusBits(int bits) { fEventStatus |= bits; }
    void clearEventStatus() { fEventStatus = 0; }

private:
    struct Entry {
        int code;
        std::string detail;
    };
    std::deque<Entry> fEntries;
    int fEventStatus = 0;
};

}  // namespace vornalis::remote
