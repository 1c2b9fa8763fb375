// The trace sink: from Start to Stop the trace points record at the level asked for. Lines go
// into a bounded ring that the writer thread drains to the output (a file or standard error),
// so a thread that traces never waits for the output. One sink runs in a process at a time;
// the library starts its own at load and stops it at unload.
#pragma once

#include <cstdint>
#include <memory>

#include "CKelAppendFile.h"
#include "CKelTraceLine.h"
#include "CKelTraceOption.h"
#include "CKelTraceRing.h"
#include "CKelTraceWriter.h"

class CKelTraceSink {
public:
    static constexpr uint32_t kDefaultRingBytes = 1024 * 1024;

    explicit CKelTraceSink(uint32_t ringBytes = kDefaultRingBytes);
    ~CKelTraceSink();
    CKelTraceSink(const CKelTraceSink&) = delete;
    CKelTraceSink& operator=(const CKelTraceSink&) = delete;

    // Nothing for the level Off. A target that cannot be opened is replaced by standard error,
    // and the first line says so. False, and nothing recorded, when another sink runs or the
    // ring or the writer cannot be had.
    bool Start(const CKelTraceOption& option);
    // Ends recording and returns once the writer has written every line taken in.
    void Stop();

    // Hands the line to the running sink, if there is one.
    static void Emit(CKelTraceLine& line);

private:
    void Push(CKelTraceLine& line);
    bool OpenTarget(const CKelTraceOption& option);

    uint32_t m_ringBytes;
    std::unique_ptr<CKelTraceRing> m_ring;
    CKelAppendFile m_output;
    std::unique_ptr<CKelTraceWriter> m_writer;
    bool m_running = false;
};
