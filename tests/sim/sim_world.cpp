// Clock, events, handles and the call log of the simulated world.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "sim_internal.h"
#include "support/windows_calls.h"

namespace sim::detail {

namespace {

// A run that keeps calling without time going forward (a pass after a pass
// on a stuck notification, say) is stopped after this many calls.
constexpr std::size_t CallLimit = 200000;

// Gives the prefix of handle names and the kind in test failures; "?" covers a value outside the
// enumeration.
const char* KindName(Kind kind)
{
    switch (kind) {
        case Kind::Change: return "change";
        case Kind::Find: return "find";
        case Kind::File: return "file";
        case Kind::Process: return "process";
        case Kind::Thread: return "thread";
        case Kind::Text: return "text";
    }
    return "?";
}

// Operations whose every result is a success.
bool CannotFail(std::string_view operation)
{
    // FailCall rejects rules for these operations.
    return operation == "Sleep" || operation == "GetLastError" || operation == "PeekMessageA";
}

}  // namespace

// A function-local static keeps one world for the whole test process; Reset replaces it with a
// fresh World.
World& W()
{
    static World world;
    return world;
}

// Two passes: the first measures the text on a copy of the argument list, which va_copy needs
// because vsnprintf consumes it. The buffer gets one extra byte for the terminator, which pop_back
// removes; "%s#%u" with "file", 3 measures 6, fills 7 and returns "file#3". A negative length
// gives "".
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.pop_back();
    return text;
}

std::string Quoted(const char* text)
{
    // A null pointer is shown as an unquoted NULL.
    return text == nullptr ? std::string("NULL") : "\"" + std::string(text) + "\"";
}

// Counts calls per operation from 1. The transparent comparator lets a string_view find the entry,
// and a std::string key is inserted on the first call. Rule nth 3 with Once fails only the third
// call, while FromThenOn fails the third and every later one. The first matching rule in order
// wins, and the flag marks the next Log entry.
DWORD Enter(std::string_view operation)
{
    World& world = W();
    const auto counted = world.callCounts.find(operation);
    const std::size_t nth = counted == world.callCounts.end()
                                ? (world.callCounts[std::string(operation)] = 1)
                                : ++counted->second;
    for (const FailRule& rule : world.failRules) {
        if (rule.operation == operation &&
            (nth == rule.nth || (rule.mode == Fail::FromThenOn && nth > rule.nth))) {
            world.failingByRequest = true;
            return rule.error;
        }
    }
    return 0;
}

std::string Result(BOOL result)
{
    return result != 0 ? std::string("1") : Format("0 (error %u)", W().lastError);
}

// Must follow the Enter of the same call, since the request flag is cleared once it is logged. The
// throw comes when the log reaches CallLimit + 1 entries.
void Log(Millis at, const std::string& text)
{
    W().calls.push_back({at, text, W().failingByRequest});
    W().failingByRequest = false;
    if (W().calls.size() > CallLimit) {
        throw Stuck{Format("more than %zu platform calls; the last: %s", CallLimit, text.c_str())};
    }
}

// Serial 1 gives 0x1010 and serial 2 gives 0x1020, so values are never null and, since serial only
// grows, no value is handed out twice.
HANDLE Open(Kind kind, const std::string& path, std::size_t index)
{
    const unsigned serial = ++W().serial;
    const auto value = static_cast<std::uintptr_t>(0x1000 + 0x10 * serial);
    W().handles[value] = Handle{kind, Format("%s#%u", KindName(kind), serial), true, path, index};
    return reinterpret_cast<HANDLE>(value);
}

// Each failed check adds a non-fatal test failure and returns nullptr, so the caller can go on.
Handle* Lookup(HANDLE handle, Kind kind, const char* operation)
{
    const auto found = W().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == W().handles.end()) {
        ADD_FAILURE() << operation << " on a handle the platform never gave out";
        return nullptr;
    }
    Handle& known = found->second;
    if (known.kind != kind) {
        ADD_FAILURE() << operation << " on " << known.name << ", which is no " << KindName(kind)
                      << " handle";
        return nullptr;
    }
    if (!known.open) {
        ADD_FAILURE() << operation << " on " << known.name << ", which is already closed";
        return nullptr;
    }
    return &known;
}

bool Close(HANDLE handle, Kind kind, const char* operation)
{
    Handle* known = Lookup(handle, kind, operation);
    if (known == nullptr) {
        return false;
    }
    // The entry stays in the map, so a second close is reported as already closed rather than as
    // unknown.
    known->open = false;
    return true;
}

std::string NameOf(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        return "INVALID_HANDLE_VALUE";
    }
    if (handle == nullptr) {
        return "NULL";
    }
    // An unknown handle is only named, not treated as a test failure.
    const auto found = W().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == W().handles.end() ? std::string("unknown") : found->second.name;
}

bool WaitFor(Millis until, const std::function<bool()>& done)
{
    World& world = W();
    for (;;) {
        if (done()) {
            return true;
        }
        // Events run in time order up to `until`, with done checked before each. Example: now 0,
        // events at 500 and 1500, until 1000: the 500 event runs and time ends at 1000.
        if (world.events.empty() || world.events.begin()->first > until) {
            break;
        }
        const auto next = world.events.begin();
        world.now = std::max(world.now, next->first);
        // The event is moved out and erased before it runs, so it can schedule new events without
        // touching the entry being run.
        const std::function<void()> event = std::move(next->second);
        world.events.erase(next);
        event();
    }
    // Time never goes back: a wait whose end has passed leaves now unchanged.
    world.now = std::max(world.now, until);
    if (world.now > world.timeLimit) {
        throw Stuck{Format("still running at virtual time %llu ms",
                           static_cast<unsigned long long>(world.now))};
    }
    return done();
}

void SetError(DWORD code)
{
    W().lastError = code;
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

void Reset()
{
    W() = World{};
}

Millis Now()
{
    return W().now;
}

void At(Millis when, std::function<void()> event)
{
    // Because past events run at once, every queued event lies after now when it is added.
    if (when <= W().now) {
        event();  // already due: before the first call, or from within an event
        return;
    }
    W().events.emplace(when, std::move(event));
}

void SetTimeLimit(Millis limit)
{
    W().timeLimit = limit;
}

void FailCall(std::string_view operation, std::size_t nth, DWORD error, Fail mode)
{
    // Besides the Windows calls, the one report of the platform's that can
    // fail: the record of a success, where successes are recorded.
    const bool recordOfSuccess = operation == "RecordSuccess";
    // Only names listed in WindowsCalls, plus RecordSuccess, are accepted.
    if (!recordOfSuccess &&
        std::none_of(std::begin(WindowsCalls), std::end(WindowsCalls),
                     [&](const WindowsCall& call) { return call.name == operation; })) {
        ADD_FAILURE() << "FailCall: no operation " << operation;
        return;
    }
    // nth counts from 1, and an error of 0 would read as no failure in Enter.
    if (CannotFail(operation) || nth == 0 || error == 0) {
        ADD_FAILURE() << "FailCall: call " << nth << " of " << operation
                      << " cannot fail with error " << error;
        return;
    }
    // Rules accumulate until Reset; Enter applies the earliest matching one.
    W().failRules.push_back({std::string(operation), nth, error, mode});
}

const std::map<std::string, std::size_t, std::less<>>& CallCounts()
{
    return W().callCounts;
}

const std::vector<Call>& Calls()
{
    return W().calls;
}

const std::vector<Deletion>& Deletions()
{
    return W().deletions;
}

std::vector<std::string> CallTexts(std::initializer_list<std::string_view> operations)
{
    std::vector<std::string> texts;
    for (const Call& call : W().calls) {
        // An empty list selects every call.
        bool wanted = operations.size() == 0;
        for (const std::string_view operation : operations) {
            // The name must be followed by '(', so "FindClose" does not pick up
            // FindCloseChangeNotification calls.
            wanted = wanted ||
                     (call.text.starts_with(operation) && call.text.size() > operation.size() &&
                      call.text[operation.size()] == '(');
        }
        if (wanted) {
            texts.push_back(call.text);
        }
    }
    return texts;
}

std::vector<std::string> OpenHandles()
{
    std::vector<std::string> names;
    // The map is ordered by handle value, which grows with each open, so names come in opening
    // order.
    for (const auto& [value, handle] : W().handles) {
        if (handle.open) {
            names.push_back(handle.name);
        }
    }
    return names;
}

}  // namespace sim
