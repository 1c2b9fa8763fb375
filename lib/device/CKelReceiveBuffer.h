// The bytes received from the link, in which the reply frames are found. The link's reception
// thread appends and scans; the exchange thread reads a complete frame. Both hold Lock() while
// they change the buffer, so a frame is never changed while it is being dispatched. A found
// frame is published through an atomic flag: the exchange thread may see it, and read it, without
// the lock, since nothing but its own Discard or Expect changes the bytes behind a raised flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CKelReceiveBuffer {
public:
    struct SScan {
        bool frameReady = false;  // a complete frame lies at Data()
        // start marks rejected for their sequence number, try index or total length
        uint32_t mismatches = 0;
    };

    bool Allocate(uint32_t size);
    std::mutex& Lock() { return m_lock; }

    // What the frame in flight must carry. A new frame also discards everything held.
    void Expect(uint8_t recordCount, uint16_t sequence, uint8_t tryIndex, bool newFrame);
    // Appends what fits and looks for the reply frame. While a found frame waits for the
    // exchange thread, further bytes are dropped: they would be discarded with it.
    SScan Append(const uint8_t* data, uint32_t length);

    bool FrameReady() const { return m_ready.load(std::memory_order_acquire); }
    // The header of the start mark rejected last and why, for the trace; under Lock().
    struct SReject {
        const char* reason = "";
        uint16_t sequence = 0;
        uint8_t tryIndex = 0;
        uint16_t length = 0;
    };
    const SReject& LastReject() const { return m_lastReject; }
    const uint8_t* Data() const { return m_buffer.get() + m_begin; }
    uint32_t Fill() const { return m_fill; }
    void Discard();

private:
    void DropFront(uint32_t count);
    void NoteReject(const uint8_t* held, const char* reason);
    void MakeRoom();

    std::mutex m_lock;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size = 0;
    uint32_t m_begin = 0;  // held bytes start here; dropping a byte moves it instead of the data
    uint32_t m_fill = 0;
    std::atomic<bool> m_ready{false};
    uint8_t m_expectCount = 0;
    uint16_t m_expectSequence = 0;
    uint8_t m_expectTry = 0;
    SReject m_lastReject;
};
