#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Wire.h"

namespace ostrelsim {

// Replies held back by the delay fault, in slots whose buffers are allocated once, on first use.
class DelayQueue {
public:
    static constexpr std::size_t kSlots = 64;

    // False when every slot is busy.
    bool Push(const uint8_t* data, std::size_t length, const sockaddr_in& to, uint64_t due, unsigned copies);
    // Nanoseconds until the earliest slot is due (0 when overdue); false when the queue is empty.
    bool TimeToNext(uint64_t now, uint64_t& wait) const;
    // Calls send(data, length, to, copies) for every slot due at now, in due order, and frees it.
    template <typename Send>
    void SendDue(uint64_t now, Send&& send);

private:
    struct Slot {
        bool used = false;
        uint64_t due = 0;
        std::size_t length = 0;
        unsigned copies = 1;
        sockaddr_in to{};
        std::unique_ptr<uint8_t[]> data;
    };
    std::array<Slot, kSlots> slots_;
};

template <typename Send>
void DelayQueue::SendDue(uint64_t now, Send&& send)
{
    for (;;) {
        Slot* earliest = nullptr;
        for (Slot& slot : slots_) {
            if (slot.used && slot.due <= now && (earliest == nullptr || slot.due < earliest->due))
                earliest = &slot;
        }
        if (earliest == nullptr)
            return;
        send(earliest->data.get(), earliest->length, earliest->to, earliest->copies);
        earliest->used = false;
    }
}

} // namespace ostrelsim
