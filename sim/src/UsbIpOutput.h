#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace ostrelsim {

// The bytes a USB/IP connection still has to send. A message may be held back until a due time (the
// completion delay fault); messages leave in the order they were written whatever their due times.
class UsbIpOutput {
public:
    UsbIpOutput();

    // Room for n bytes at the end, valid until the next Reserve or Commit.
    uint8_t* Reserve(std::size_t n);
    // Appends n of the reserved bytes as one message that may leave from due on.
    void Commit(std::size_t n, uint64_t due);

    // Sends what may leave at now without blocking; false when the socket failed.
    bool Flush(int socket, uint64_t now);
    // Bytes written and not yet sent.
    std::size_t Pending() const { return size_ - sent_; }
    // True when bytes may leave at now.
    bool Sendable(uint64_t now);
    // The due time of the first held-back message; false when none is held back.
    bool NextDue(uint64_t& due) const;

private:
    struct Mark {
        std::size_t end;
        uint64_t due;
    };
    void Release(uint64_t now);
    void Compact();

    std::unique_ptr<uint8_t[]> data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::size_t sent_ = 0;
    std::size_t released_ = 0;  // bytes below this may leave
    std::deque<Mark> held_;      // messages held back, in order
};

} // namespace ostrelsim
