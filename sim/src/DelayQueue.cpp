/*
 * Holds replies in a fixed set of slots until they are due: Push copies a reply into the first
 * free slot, and TimeToNext scans the used ones for the shortest wait.
 */
#include "DelayQueue.h"

#include <cstring>

namespace ostrelsim {

bool DelayQueue::Push(const uint8_t* data, std::size_t length, const sockaddr_in& to, uint64_t due, unsigned copies)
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

bool DelayQueue::TimeToNext(uint64_t now, uint64_t& wait) const
{
    bool any = false;
    for (const Slot& slot : slots_) {
        if (!slot.used)
            continue;
        // The test keeps the unsigned difference from wrapping: at now 700, due 900 gives 200 and
        // due 500 gives 0.
        const uint64_t w = slot.due > now ? slot.due - now : 0;
        // The first used slot overwrites whatever wait held; an empty queue leaves wait untouched.
        wait = any && wait < w ? wait : w;
        any = true;
    }
    return any;
}

} // namespace ostrelsim
