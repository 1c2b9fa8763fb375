/*
 * Picks the awaited reply out of a byte stream that may arrive in fragments or carry stray bytes.
 * Expect sets what a reply must match; Append then adds bytes behind those held and tests each
 * start mark, dropping bytes from the front until a candidate passes or too few remain. A complete
 * frame raises the ready flag, and Append takes nothing more until Discard, directly or through
 * Expect, lowers it.
 */
#include "CKelReceiveBuffer.h"

#include <cstring>
#include <new>

#include "KelFrame.h"

using namespace KelFrame;

bool CKelReceiveBuffer::Allocate(uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Size 0 still gets one byte, so success stays distinguishable from failure by the pointer;
    // m_size 0 makes Append ignore all input.
    m_buffer.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    m_size = m_buffer ? size : 0;
    m_begin = m_fill = 0;
    m_ready.store(false, std::memory_order_relaxed);
    return m_buffer != nullptr;
}

void CKelReceiveBuffer::Expect(uint8_t recordCount, uint16_t sequence, uint8_t tryIndex,
                               bool newFrame)
{
    m_expectCount = recordCount;
    m_expectSequence = sequence;
    m_expectTry = tryIndex;
    // A retry keeps the held bytes, so a partly received reply can still complete.
    if (newFrame)
        Discard();
}

void CKelReceiveBuffer::Discard()
{
    m_begin = m_fill = 0;
    m_ready.store(false, std::memory_order_relaxed);
}

void CKelReceiveBuffer::DropFront(uint32_t count)
{
    m_begin += count;
    m_fill -= count;
    if (m_fill == 0)
        m_begin = 0;
}

void CKelReceiveBuffer::NoteReject(const uint8_t* held, const char* reason)
{
    m_lastReject = {reason, KelGetBe16(held + kOffSequence), held[kOffTryIndex],
                    KelGetBe16(held + kOffTotalLength)};
}

void CKelReceiveBuffer::MakeRoom()
{
    if (m_begin == 0)
        return;
    std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_fill);
    m_begin = 0;
}

CKelReceiveBuffer::SScan CKelReceiveBuffer::Append(const uint8_t* data, uint32_t length)
{
    SScan scan;
    if (m_ready.load(std::memory_order_relaxed) || m_size == 0)
        return scan;
    // With size 100, begin 60 and fill 30, only 10 bytes are free at the end; moving the data to
    // the front makes that 70.
    if (m_size - m_begin - m_fill < length)
        MakeRoom();
    const uint32_t room = m_size - m_begin - m_fill;
    const uint32_t taken = length < room ? length : room;
    std::memcpy(m_buffer.get() + m_begin + m_fill, data, taken);
    m_fill += taken;

    // Rechecked after every drop, so the header fields read below always lie within the held
    // bytes.
    while (m_fill > kHeaderSize) {
        const uint8_t* held = Data();
        const void* mark = std::memchr(held, kStartMark, m_fill);
        if (mark == nullptr) {
            Discard();
            break;
        }
        if (mark != held) {
            DropFront(static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - held));
            continue;
        }
        if (held[kOffRecordCount] != m_expectCount) {
            // Only the mark goes, since the real frame may start in the bytes right behind it.
            DropFront(1);
            continue;
        }
        if (KelGetBe16(held + kOffSequence) != m_expectSequence ||
            (held[kOffTryEcho] != 0 && held[kOffTryIndex] != m_expectTry)) {
            NoteReject(held, KelGetBe16(held + kOffSequence) != m_expectSequence
                                 ? "sequence number"
                                 : "try index");
            DropFront(1);
            ++scan.mismatches;
            continue;
        }
        // A total length below the record headers, or one this buffer can never hold, makes
        // no frame: taken as one, it would end the retries with nothing delivered, or hold
        // up every later reply to the frame.
        const uint32_t total = KelGetBe16(held + kOffTotalLength);
        if (total < kHeaderSize + kRecordHeaderSize * m_expectCount || total > m_size) {
            NoteReject(held, "total length");
            DropFront(1);
            ++scan.mismatches;
            continue;
        }
        // An incomplete frame stays held, and the next Append tests it again from its mark.
        if (total <= m_fill) {
            m_ready.store(true, std::memory_order_release);
            scan.frameReady = true;
        }
        break;
    }
    return scan;
}
