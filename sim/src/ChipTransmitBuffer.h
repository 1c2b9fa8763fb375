#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostrelsim {

// The chip's buffer of bytes from the measuring system waiting for the host's bulk IN reads, and how
// they go out in 64-byte packets of two modem-status bytes and up to 62 data bytes.
class ChipTransmitBuffer {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;
    static constexpr std::size_t kPacketSize = 64;
    static constexpr std::size_t kStatusBytes = 2;
    static constexpr uint8_t kModemStatus[kStatusBytes] = {0x01, 0x60};

    ChipTransmitBuffer();

    // False (and nothing taken) when the bytes do not fit. With cutAfter not 0 the packet that holds
    // byte cutAfter of these ends after it.
    bool Push(const uint8_t* data, std::size_t length, std::size_t cutAfter = 0);
    void Clear();
    std::size_t Size() const { return static_cast<std::size_t>(write_ - read_); }

    // What a read of `length` bytes receives now: whole packets as long as data fills them, ended by
    // the first short packet. A short packet goes out only at a cut or when the latency period is
    // over; before that the read waits (ready false).
    struct Layout {
        bool ready = false;
        std::size_t dataBytes = 0;   // taken from the buffer
        std::size_t totalBytes = 0;  // the read's actual length, status bytes included
    };
    Layout Plan(std::size_t length, bool latencyOver) const;
    // Writes the packets of a planned read and takes their data out of the buffer.
    void WritePackets(const Layout& layout, uint8_t* out);

private:
    std::size_t ToNextCut() const;
    void Pop(uint8_t* out, std::size_t n);

    std::unique_ptr<uint8_t[]> ring_;
    uint64_t read_ = 0;   // stream positions; the ring index is the position modulo the capacity
    uint64_t write_ = 0;
    static constexpr std::size_t kMaxCuts = 64;
    std::array<uint64_t, kMaxCuts> cuts_{};  // stream positions of cuts, ascending
    std::size_t firstCut_ = 0;
    std::size_t cutCount_ = 0;
};

} // namespace ostrelsim
