#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "DeviceModel.h"
#include "FaultInjector.h"
#include "RequestFrame.h"
#include "ostrelsim/Counters.h"
#include "ostrelsim/DeviceSettings.h"
#include "ostrelsim/FaultSettings.h"

namespace ostrelsim {

// What the device sends back for one frame. The bytes stay valid until the next call to Answer.
struct Answered {
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    bool probe = false;      // the probe's answer, not a reply to a request
    unsigned copies = 1;     // 2 when the duplicate fault hit
    bool delayed = false;    // the delay fault holds it back until due
    uint64_t due = 0;
};

// The measuring system's side of the frame protocol, whatever carries the frames: checks a request
// frame, answers the probe or the request (the host's retry of the request before gets the same reply
// again) and applies the frame-level faults. Counts what it does; the carrier counts what it sends.
class FrameResponder {
public:
    FrameResponder(const DeviceSettings& device, const FaultSettings& faults, uint64_t startNs);
    FrameResponder(const FrameResponder&) = delete;
    FrameResponder& operator=(const FrameResponder&) = delete;

    // False when nothing goes back (silence, a malformed frame, a dropped probe or reply).
    bool Answer(const uint8_t* data, std::size_t length, uint64_t now, bool silent, Counters& delta, Answered& out);
    // A new host session: the request before is no longer one that a retry could repeat.
    void ForgetLastRequest() { lastRequestLength_ = 0; }

    DeviceModel& Model() { return model_; }
    FaultInjector& Faults() { return faults_; }
    const FaultInjector& Faults() const { return faults_; }

private:
    std::size_t AnswerProbe(const RequestFrame& probe);
    void AnswerRequest(const RequestFrame& request, uint64_t now, Counters& delta);
    bool IsRepeat(const RequestFrame& request) const;
    std::size_t Compose(const FaultPlan& plan, const RequestFrame& request, Counters& delta);

    DeviceModel model_;
    FaultInjector faults_;
    // Allocated once.
    std::unique_ptr<uint8_t[]> lastRequest_;
    std::unique_ptr<uint8_t[]> reply_;
    std::unique_ptr<uint8_t[]> outgoing_;
    std::size_t lastRequestLength_ = 0;
    std::size_t replyLength_ = 0;
};

} // namespace ostrelsim
