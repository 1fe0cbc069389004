/*
 * Turns error numbers into SCPI answers and holds a client's errors until they are read. push()
 * stores the number with a cleaned detail; the standard text and the quotes are added only when
 * takeOldest() reads the entry. The event status bits are kept apart from the entries, so reading
 * errors clears no bit and takeEventStatus() removes no error.
 */
#include "remote/ScpiErrors.h"

#include "remote/ScpiParser.h"

namespace vornalis::remote {

namespace {

constexpr std::size_t kMaxDetail = 200;

// One line, and no more than kMaxDetail bytes without cutting a UTF-8
// sequence in two.
std::string cleanDetail(std::string_view detail)
{
    std::size_t end = detail.size();
    if (end > kMaxDetail) {
        end = kMaxDetail;
        // detail[end] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx)
        // the cut moves back: for a three-byte character at 199 to 201, end goes from 200 to 199
        // and the whole character is left out.
        while (end > 0 && (static_cast<unsigned char>(detail[end]) & 0xC0) == 0x80)
            --end;
    }
    std::string out(detail.substr(0, end));
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Each class includes its round number and excludes the next: -200 gives 16, not 32. Numbers
// outside the four classes, 0 among them, set no bit.
int eventBit(int code)
{
    if (code <= -100 && code > -200)
        return 32;
    if (code <= -200 && code > -300)
        return 16;
    if (code <= -300 && code > -400)
        return 8;
    if (code <= -400 && code > -500)
        return 4;
    return 0;
}

}  // namespace

const char* errorText(int code)
{
    switch (code) {
    case kNoError: return "No error";
    case kCommandError: return "Command error";
    case kSyntaxError: return "Syntax error";
    case kDataTypeError: return "Data type error";
    case kParameterNotAllowed: return "Parameter not allowed";
    case kMissingParameter: return "Missing parameter";
    case kUndefinedHeader: return "Undefined header";
    case kExecutionError: return "Execution error";
    case kSettingsConflict: return "Settings conflict";
    case kDataOutOfRange: return "Data out of range";
    case kTooMuchData: return "Too much data";
    case kIllegalParameterValue: return "Illegal parameter value";
    case kDataCorruptOrStale: return "Data corrupt or stale";
    case kHardwareError: return "Hardware error";
    case kHardwareMissing: return "Hardware missing";
    case kMassStorageError: return "Mass storage error";
    case kFileNameNotFound: return "File name not found";
    case kFileNameError: return "File name error";
    case kSelfTestFailed: return "Self-test failed";
    case kQueueOverflow: return "Queue overflow";
    default: return "Unknown error";
    }
}

void ErrorQueue::push(int code, std::string_view detail)
{
    // Set before the capacity check, so an error that finds no room still shows in the register.
    fEventStatus |= eventBit(code);
    if (fEntries.size() < kCapacity) {
        fEntries.push_back({code, cleanDetail(detail)});
        return;
    }
    // With 16 entries held, a 17th error overwrites the newest one, whose detail is lost too.
    // Further errors find -350 at the back and leave the queue as it is.
    if (fEntries.back().code != kQueueOverflow) {
        fEntries.back() = {kQueueOverflow, {}};
        fEventStatus |= eventBit(kQueueOverflow);
    }
}

std::string ErrorQueue::takeOldest()
{
    if (fEntries.empty())
        return std::to_string(kNoError) + ',' + quoted(errorText(kNoError));
    const Entry entry = std::move(fEntries.front());
    fEntries.pop_front();
    std::string text = errorText(entry.code);
    // For example -221,"Settings conflict;locked by X". quoted() runs over the joined text, so a
    // quote inside the detail is doubled as well.
    if (!entry.detail.empty())
        text += ';' + entry.detail;
    return std::to_string(entry.code) + ',' + quoted(text);
}

std::string ErrorQueue::takeAll()
{
    // The first call stands outside the loop so that an empty queue still answers 0,"No error".
    std::string all = takeOldest();
    while (!fEntries.empty())
        all += ',' + takeOldest();
    return all;
}

int ErrorQueue::takeEventStatus()
{
    const int status = fEventStatus;
    fEventStatus = 0;
    return status;
}

}  // namespace vornalis::remote
