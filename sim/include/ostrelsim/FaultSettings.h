#pragma once

#include <cstdint>

namespace ostrelsim {

// Faults injected into the replies to request frames (probe replies only know dropFirstProbes and
// silence). Every share is a probability from 0 to 1, drawn from a generator seeded with `seed`, so a
// run repeats exactly for the same seed, settings and request sequence. Module::SetFaults restarts the
// generator from the seed. Decisions per reply, in this order: drop, wrong sequence number, old try
// index, garbage prefix, duplicate, delay.
struct FaultSettings {
    uint64_t seed = 1;
    // The reply is not sent.
    double dropShare = 0.0;
    // The reply is held back delayMs milliseconds (other replies overtake it).
    double delayShare = 0.0;
    uint32_t delayMs = 0;
    // The reply is sent twice, back to back.
    double duplicateShare = 0.0;
    // 1..garbageMaxLength bytes, at least one of them 0x5A, precede the reply in its datagram.
    double garbageShare = 0.0;
    uint32_t garbageMaxLength = 16;
    // The reply carries the request's sequence number plus one.
    double wrongSequenceShare = 0.0;
    // The reply carries try echo flag 1 and a try index other than the request's (the one before it).
    double oldTryIndexShare = 0.0;
    // After this many replies (counted from SetFaults or start; 0 = never) the module answers nothing,
    // not even probes, for silentForMs milliseconds (0 = until the faults are set again), then comes back.
    uint32_t silentAfterReplies = 0;
    uint32_t silentForMs = 0;
    // The first N probes are not answered.
    uint32_t dropFirstProbes = 0;
};

} // namespace ostrelsim
