// Trace points. A point costs one load and one well-predicted branch while the sink is off: its
// arguments are not even evaluated. While the sink is on, a point formats its line on the stack
// and hands it to the sink, which never blocks the caller on output.
//
//   KEL_TRACE(EKelTraceLevel::Warn, id, "reply rejected: sequence %u", sequence);
//
// `id` is the device's unique id, or null where there is none.
#pragma once

#include <atomic>
#include <cstdint>

enum class EKelTraceLevel : uint8_t { Off, Error, Warn, Info, Debug, Wire };

// Which thread a line comes from: a caller's, a device's exchange thread, a link's reception
// thread, or the sink's own writer (for what the sink says about itself).
enum class EKelTraceThread : uint8_t { Caller, Exchange, Reception, Writer };

// "error", "warn", "info", "debug", "wire"; "off" for Off.
const char* KelTraceLevelName(EKelTraceLevel level);
// "caller", "exchange", "reception", "writer".
const char* KelTraceThreadName(EKelTraceThread thread);

namespace KelTraceState {
// The most detailed level recorded; Off while no sink runs. Set by the sink alone.
inline std::atomic<uint8_t> g_level{0};
}  // namespace KelTraceState

inline bool KelTraceOn(EKelTraceLevel level)
{
    return KelTraceState::g_level.load(std::memory_order_relaxed) >= static_cast<uint8_t>(level);
}

// Formats one line and hands it to the running sink; use it through KEL_TRACE.
void KelTracePrint(EKelTraceLevel level, const char* id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define KEL_TRACE(level, id, ...)                                 \
    do {                                                          \
        if (KelTraceOn(level)) [[unlikely]]                       \
            KelTracePrint((level), (id), __VA_ARGS__);            \
    } while (false)

// Names the calling thread in its lines for the lifetime of the object.
class CKelTraceThread {
public:
    explicit CKelTraceThread(EKelTraceThread thread);
    ~CKelTraceThread();
    CKelTraceThread(const CKelTraceThread&) = delete;
    CKelTraceThread& operator=(const CKelTraceThread&) = delete;

    static EKelTraceThread Current();

private:
    EKelTraceThread m_previous;
};
