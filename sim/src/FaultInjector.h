#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrelsim/Counters.h"
#include "ostrelsim/FaultSettings.h"

namespace ostrelsim {

// What happens to one reply on its way out.
struct FaultPlan {
    bool drop = false;
    bool wrongSequence = false;
    bool oldTryIndex = false;
    std::size_t garbageLength = 0;
    bool duplicate = false;
    bool delay = false;
};

// Seeded fault decisions, so that a run repeats for the same seed and traffic.
class FaultInjector {
public:
    // Takes new settings and restarts the generator, the probe count and the silence count.
    void Reset(const FaultSettings& settings);
    const FaultSettings& Settings() const { return settings_; }

    // True while silence through silentAfterReplies lasts.
    bool IsSilent(uint64_t now);
    // Counts a probe; true when it is one of the first dropFirstProbes.
    bool DropProbe();
    FaultPlan PlanReply();
    // Fills length garbage bytes, at least one of them the start mark.
    void WriteGarbage(uint8_t* out, std::size_t length);
    // Counts a reply sent; may start the silence.
    void ReplySent(uint64_t now, Counters& counters);

private:
    uint64_t Next();
    bool Chance(double share);

    FaultSettings settings_;
    uint64_t state_ = 0;
    uint64_t probes_ = 0;
    uint64_t replies_ = 0;
    bool silenced_ = false;     // the silence has begun (it comes only once per Reset)
    uint64_t silentUntil_ = 0;  // 0 with silentForMs 0: silent until the next Reset
};

} // namespace ostrelsim
