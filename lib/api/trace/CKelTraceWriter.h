// The sink's writer thread: it takes the lines out of the ring and writes them to the output,
// so that no thread that traces ever waits for the output. Once the ring is empty it waits a
// little for more and then sleeps until a line wakes it: while lines keep coming, the threads
// that trace make no wake-up call. At its stop it writes what is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "CKelAppendFile.h"
#include "CKelEvent.h"
#include "CKelTraceRing.h"
#include "CThreadBase.h"

class CKelTraceWriter : public CThreadBase {
public:
    // Bytes taken from the ring in one go, and written to the output in one piece at most.
    static constexpr uint32_t kChunk = 64 * 1024;
    // How long an empty ring is watched before the writer sleeps until woken.
    static constexpr uint32_t kLingerMs = 5;

    CKelTraceWriter(CKelTraceRing& ring, CKelAppendFile& output);
    ~CKelTraceWriter() override;

    // False when its buffers, its event or its thread cannot be had.
    bool Start();
    // After a line went into the ring: wakes the writer if it sleeps.
    void Notify()
    {
        if (m_asleep.load() && m_asleep.exchange(false))
            m_wake.Set();
    }

protected:
    void Run() override;
    void Wake() override { m_wake.Set(); }

private:
    // Writes one chunk; false when the ring had nothing.
    bool WriteChunk();
    // Waits for lines to come into an empty ring; false when waiting fails.
    bool AwaitLines();
    void Append(const char* text, uint32_t length);
    void AppendDropped(uint32_t count);
    void Flush();

    CKelTraceRing& m_ring;
    CKelAppendFile& m_output;
    CKelEvent m_wake;
    // The writer sleeps until woken. It says so before it last looks at the ring, and a line
    // that goes in after that look finds it said.
    std::atomic<bool> m_asleep{false};
    std::unique_ptr<uint8_t[]> m_entries;
    std::unique_ptr<char[]> m_text;
    uint32_t m_textLength = 0;
};
