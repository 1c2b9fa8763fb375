/*
 * Decides from a seeded generator which faults hit each reply, and counts probes and replies to
 * drop the first probes or fall silent. PlanReply only makes the plan; the caller carries it out
 * and reports sent replies through ReplySent, which may begin the silence that IsSilent tells of.
 */
#include "FaultInjector.h"

#include <algorithm>

#include "Wire.h"

namespace ostrelsim {

void FaultInjector::Reset(const FaultSettings& settings)
{
    settings_ = settings;
    state_ = settings.seed;
    probes_ = 0;
    replies_ = 0;
    silenced_ = false;
    silentUntil_ = 0;
}

bool FaultInjector::IsSilent(uint64_t now)
{
    return silenced_ && (settings_.silentForMs == 0 || now < silentUntil_);
}

bool FaultInjector::DropProbe() { return probes_++ < settings_.dropFirstProbes; }

// SplitMix64: small, fast and good enough for fault decisions.
uint64_t FaultInjector::Next()
{
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool FaultInjector::Chance(double share)
{
    if (share <= 0.0)
        return false;
    // The top 53 bits become a number from 0 up to but not including 1, so a share of 1 always
    // hits.
    return static_cast<double>(Next() >> 11) * 0x1.0p-53 < share;
}

FaultPlan FaultInjector::PlanReply()
{
    FaultPlan plan;
    plan.drop = Chance(settings_.dropShare);
    if (plan.drop)
        return plan;
    // Each share above 0 draws a number, so reordering these lines changes what a seed produces.
    plan.wrongSequence = Chance(settings_.wrongSequenceShare);
    plan.oldTryIndex = Chance(settings_.oldTryIndexShare);
    if (Chance(settings_.garbageShare)) {
        const uint64_t maxLength = settings_.garbageMaxLength == 0 ? 1 : settings_.garbageMaxLength;
        // Lengths run from 1 to the maximum, at most 255.
        plan.garbageLength = 1 + static_cast<std::size_t>(Next() % std::min<uint64_t>(maxLength, 255));
    }
    plan.duplicate = Chance(settings_.duplicateShare);
    plan.delay = Chance(settings_.delayShare);
    return plan;
}

void FaultInjector::WriteGarbage(uint8_t* out, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(Next());
    // Needs a length of at least 1, being a modulus.
    out[Next() % length] = wire::kStartMark;
}

void FaultInjector::ReplySent(uint64_t now, Counters& counters)
{
    ++replies_;
    // With silentAfterReplies 3, the third reply starts the silence.
    if (silenced_ || settings_.silentAfterReplies == 0 || replies_ < settings_.silentAfterReplies)
        return;
    silenced_ = true;
    silentUntil_ = now + static_cast<uint64_t>(settings_.silentForMs) * 1'000'000;
    ++counters.silentPeriods;
}

} // namespace ostrelsim
