/*
 * Drains the ring on a thread of its own. Run repeats WriteChunk, which moves entries into
 * m_entries and their text through m_text to the output, and calls AwaitLines when the ring had
 * nothing. After a stop request it goes on writing until the ring is empty.
 */
#include "CKelTraceWriter.h"

#include <cstring>
#include <new>

#include "CKelTraceLine.h"
#include "KelClock.h"

CKelTraceWriter::CKelTraceWriter(CKelTraceRing& ring, CKelAppendFile& output)
    : m_ring(ring), m_output(output)
{
}

CKelTraceWriter::~CKelTraceWriter()
{
    // The thread uses this class's buffers and event, so it has to end before they are destroyed.
    CThreadBase::Stop();
}

bool CKelTraceWriter::Start()
{
    m_entries.reset(new (std::nothrow) uint8_t[kChunk]);
    m_text.reset(new (std::nothrow) char[kChunk]);
    return m_entries && m_text && m_wake.Create() && CThreadBase::Start();
}

void CKelTraceWriter::Run()
{
    const CKelTraceThread thread(EKelTraceThread::Writer);
    CKelAppendFile::KeepBrokenPipeFromEndingProcess();
    while (!StopRequested()) {
        // A wait that cannot be had would spin: the thread then only writes the rest.
        if (!WriteChunk() && !AwaitLines())
            break;
    }
    while (WriteChunk()) {
    }
}

bool CKelTraceWriter::AwaitLines()
{
    const EKelWait lingered = m_wake.Wait(kLingerMs);
    if (lingered != EKelWait::Timeout)
        return lingered != EKelWait::Failed;
    // Were the flag set after the look, a line pushed in between would find it unset and stay in
    // the ring until a later one woke the writer.
    m_asleep.store(true);
    if (WriteChunk()) {
        m_asleep.store(false);
        return true;
    }
    const EKelWait woken = m_wake.Wait(KEL_WAIT_INFINITE);
    m_asleep.store(false);
    return woken != EKelWait::Failed;
}

bool CKelTraceWriter::WriteChunk()
{
    const uint32_t taken = m_ring.Take(m_entries.get(), kChunk);
    if (taken == 0)
        return false;
    CKelTraceRing::Walk(
        m_entries.get(), taken, [this](const char* text, uint32_t length) { Append(text, length); },
        [this](uint32_t count) { AppendDropped(count); });
    Flush();
    return true;
}

void CKelTraceWriter::Append(const char* text, uint32_t length)
{
    // Lines shrink by their headers on the way here, but a 4-byte drop entry grows into a whole
    // line of text, so a full chunk can outgrow m_text.
    if (length > kChunk - m_textLength)
        Flush();
    if (length > kChunk)
        return;
    std::memcpy(m_text.get() + m_textLength, text, length);
    m_textLength += length;
}

void CKelTraceWriter::AppendDropped(uint32_t count)
{
    // Added straight to the text rather than emitted, so the notice needs no ring room and keeps
    // its place among the lines. Its time is that of writing, not of the loss.
    CKelTraceLine line(EKelTraceLevel::Warn, EKelTraceThread::Writer, nullptr, KelMonotonicNs());
    line.Append("%u lines dropped: the trace buffer was full", count);
    Append(line.Text(), line.Length());
}

void CKelTraceWriter::Flush()
{
    // An output that fails loses these lines; there is nowhere left to say so.
    m_output.Write(m_text.get(), m_textLength);
    m_textLength = 0;
}
