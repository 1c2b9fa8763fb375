#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Wire.h"

namespace ostrelsim {

// Replies held back by the delay fault, in slots whose buffers are allocated once, on first use.
// Peer is whatever the carrier needs to send a reply later (the host's address for a datagram).
template <typename Peer>
class DelayQueue {
public:
    static constexpr std::size_t kSlots = 64;

    // False when every slot is busy.
    bool Push(const uint8_t* data, std::size_t length, const Peer& to, uint64_t due, unsigned copies);
    // Nanoseconds until the earliest slot is due (0 when overdue); false when the queue is empty.
    bool TimeToNext(uint64_t now, uint64_t& wait) const;
    // Calls send(data, length, to, copies) for every slot due at now, in due order, and frees it.
    template <typename Send>
    void SendDue(uint64_t now, Send&& send);
    void Clear();

private:
    struct Slot {
        bool used = false;
        uint64_t due = 0;
        std::size_t length = 0;
        unsigned copies = 1;
        Peer to{};
        std::unique_ptr<uint8_t[]> data;
    };
    std::array<Slot, kSlots> slots_;
};

template <typename Peer>
bool DelayQueue<Peer>::Push(const uint8_t* data, std::size_t length, const Peer& to, uint64_t due, unsigned copies)
{
    for (Slot& slot : slots_) {
        if (!slot.used) {
            // A slot's buffer is made on its first use and kept.
            if (!slot.data)
                slot.data = std::make_unique<uint8_t[]>(wire::kMaxDatagram);
            std::memcpy(slot.data.get(), data, length);
            slot.length = length;
            slot.to = to;
            slot.due = due;
            slot.copies = copies;
            slot.used = true;
            return true;
        }
    }
    return false;
}

template <typename Peer>
bool DelayQueue<Peer>::TimeToNext(uint64_t now, uint64_t& wait) const
{
    bool any = false;
    for (const Slot& slot : slots_) {
        if (!slot.used)
            continue;
        const uint64_t w = slot.due > now ? slot.due - now : 0;
        wait = any && wait < w ? wait : w;
        any = true;
    }
    return any;
}

template <typename Peer>
template <typename Send>
void DelayQueue<Peer>::SendDue(uint64_t now, Send&& send)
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

template <typename Peer>
void DelayQueue<Peer>::Clear()
{
    for (Slot& slot : slots_)
        slot.used = false;
}

} // namespace ostrelsim
