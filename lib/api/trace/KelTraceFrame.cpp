/*
 * Renders a device frame as text and hands the line to the running sink. Trace stamps the line and
 * Describe fills it, reading no further than the shown bytes. Neither looks at the level, so that
 * test is left to the caller.
 */
#include "KelTraceFrame.h"

#include "CKelTraceSink.h"
#include "KelClock.h"
#include "KelFrame.h"

using namespace KelFrame;

namespace KelTraceFrame {

void Describe(CKelTraceLine& line, const char* direction, const uint8_t* frame, uint32_t length)
{
    const uint32_t shown = length < kShownBytes ? length : kShownBytes;
    line.Append("%s ", direction);
    if (shown >= kHeaderSize) {
        const uint32_t records = frame[kOffRecordCount];
        line.Append("seq %u try %u echo %u length %u records %u ", KelGetBe16(frame + kOffSequence),
                    frame[kOffTryIndex], frame[kOffTryEcho], KelGetBe16(frame + kOffTotalLength),
                    records);
        // The count comes from the frame and may promise more records than it holds; the loop ends
        // at the first header that reaches past the shown bytes.
        for (uint32_t i = 0; i < records; ++i) {
            const uint32_t at = kHeaderSize + kRecordHeaderSize * i;
            if (at + kRecordHeaderSize > shown)
                break;
            const uint8_t* header = frame + at;
            line.Append("[0x%02X %u@%u] ", header[kRecOffChannel],
                        KelGetBe16(header + kRecOffLength), KelGetBe16(header + kRecOffOffset));
        }
    }
    // The full length is printed even when the dump is shorter: a 300-byte frame reads "bytes
    // 300", then 256 bytes and " ...".
    line.Append("bytes %u: ", length);
    line.AppendHex(frame, shown);
    if (shown < length)
        line.Append(" ...");
}

void Trace(const char* id, const char* direction, const uint8_t* frame, uint32_t length)
{
    CKelTraceLine line(EKelTraceLevel::Wire, CKelTraceThread::Current(), id, KelMonotonicNs());
    Describe(line, direction, frame, length);
    CKelTraceSink::Emit(line);
}

}  // namespace KelTraceFrame
