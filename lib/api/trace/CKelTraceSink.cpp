/*
 * Starts and stops tracing for the process and passes finished lines to the ring. g_running admits
 * one sink at a time and is how the static Emit finds it, while g_level opens and closes the
 * KEL_TRACE points. Start publishes the sink before it raises the level; Stop lowers the level
 * before it withdraws the sink.
 */
#include "CKelTraceSink.h"

#include <atomic>
#include <new>

namespace {

std::atomic<CKelTraceSink*> g_running{nullptr};

}  // namespace

CKelTraceSink::CKelTraceSink(uint32_t ringBytes) : m_ringBytes(ringBytes) {}

CKelTraceSink::~CKelTraceSink()
{
    Stop();
}

bool CKelTraceSink::Start(const CKelTraceOption& option)
{
    if (option.Level() == EKelTraceLevel::Off || m_running)
        return false;
    // The ring and the writer outlive a stop: a thread that found the sink running just before
    // may still hand it a line.
    if (!m_ring)
        m_ring.reset(new (std::nothrow) CKelTraceRing(m_ringBytes));
    if (!m_ring || m_ring->Capacity() == 0)
        return false;
    if (!m_writer)
        m_writer.reset(new (std::nothrow) CKelTraceWriter(*m_ring, m_output));
    CKelTraceSink* none = nullptr;
    if (!m_writer || !g_running.compare_exchange_strong(none, this))
        return false;
    // Opened only once g_running is claimed, so a sink refused because another runs never touches
    // its target.
    const bool opened = OpenTarget(option);
    if (!m_writer->Start()) {
        m_output.Close();
        g_running.store(nullptr);
        return false;
    }
    m_running = true;
    KelTraceState::g_level.store(static_cast<uint8_t>(option.Level()));
    // This line travels through the ring like any other, so it must follow the raised level. Error
    // passes at every level but Off.
    if (!opened)
        KEL_TRACE(EKelTraceLevel::Error, nullptr,
                  "trace target %s cannot be opened; tracing to standard error",
                  option.Target().c_str());
    return true;
}

bool CKelTraceSink::OpenTarget(const CKelTraceOption& option)
{
    if (!option.Target().empty() && m_output.OpenFile(option.Target().c_str()))
        return true;
    m_output.OpenStandardError();
    // With no target named, standard error is what was asked for and counts as opened.
    return option.Target().empty();
}

void CKelTraceSink::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    KelTraceState::g_level.store(static_cast<uint8_t>(EKelTraceLevel::Off));
    g_running.store(nullptr);
    m_writer->Stop();
    m_output.Close();
}

void CKelTraceSink::Emit(CKelTraceLine& line)
{
    if (CKelTraceSink* sink = g_running.load())
        sink->Push(line);
}

void CKelTraceSink::Push(CKelTraceLine& line)
{
    if (m_ring->Push(line.Text(), line.Length()))
        m_writer->Notify();
}
