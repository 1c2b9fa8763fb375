/*
 * Supplies the names used in trace lines and builds and emits the line behind KEL_TRACE. The
 * thread's kind lives in a thread_local that CKelTraceThread sets and later restores, so these
 * objects may nest but must end on the thread that made them, in reverse order.
 */
#include "KelTrace.h"

#include <cstdarg>

#include "CKelTraceLine.h"
#include "CKelTraceSink.h"
#include "KelClock.h"

namespace {

thread_local EKelTraceThread t_thread = EKelTraceThread::Caller;

// Indexed by the enum's value, so the order must follow EKelTraceLevel; NameOf gives "?" for a
// value past the end.
constexpr const char* kLevelNames[] = {"off", "error", "warn", "info", "debug", "wire"};
constexpr const char* kThreadNames[] = {"caller", "exchange", "reception", "writer"};

template <typename Enum, size_t N>
const char* NameOf(Enum value, const char* const (&names)[N])
{
    const auto index = static_cast<size_t>(value);
    return index < N ? names[index] : "?";
}

}  // namespace

const char* KelTraceLevelName(EKelTraceLevel level)
{
    return NameOf(level, kLevelNames);
}

const char* KelTraceThreadName(EKelTraceThread thread)
{
    return NameOf(thread, kThreadNames);
}

void KelTracePrint(EKelTraceLevel level, const char* id, const char* format, ...)
{
    CKelTraceLine line(level, CKelTraceThread::Current(), id, KelMonotonicNs());
    va_list args;
    va_start(args, format);
    line.AppendV(format, args);
    va_end(args);
    CKelTraceSink::Emit(line);
}

CKelTraceThread::CKelTraceThread(EKelTraceThread thread) : m_previous(t_thread)
{
    t_thread = thread;
}

CKelTraceThread::~CKelTraceThread()
{
    t_thread = m_previous;
}

EKelTraceThread CKelTraceThread::Current()
{
    return t_thread;
}
