/*
 * Decides what goes back for one request frame and counts the outcome in the caller's counters.
 * Answer turns away silent periods and malformed frames first, then either answers a probe
 * straight into outgoing_ or lets the model answer the request into reply_. Compose copies that
 * reply to outgoing_ and applies the planned faults to the copy only, so reply_ stays fit to be
 * sent again when the host retries.
 */
#include "FrameResponder.h"

#include <cstring>

#include "ReplyWriter.h"
#include "Wire.h"

namespace ostrelsim {

using namespace wire;

FrameResponder::FrameResponder(const DeviceSettings& device, const FaultSettings& faults, uint64_t startNs)
    : model_(device, startNs),
      lastRequest_(std::make_unique<uint8_t[]>(kMaxRequest)),
      reply_(std::make_unique<uint8_t[]>(kMaxDatagram)),
      outgoing_(std::make_unique<uint8_t[]>(kMaxDatagram))
{
    faults_.Reset(faults);
}

bool FrameResponder::Answer(const uint8_t* data, std::size_t length, uint64_t now, bool silent, Counters& delta,
                            Answered& out)
{
    if (silent || faults_.IsSilent(now)) {
        ++delta.ignoredWhileSilent;
        return false;
    }
    RequestFrame frame;
    if (!frame.Parse(data, length)) {
        ++delta.malformedDropped;
        return false;
    }
    out = {};
    out.data = outgoing_.get();
    if (frame.IsProbe()) {
        ++delta.probesReceived;
        if (faults_.DropProbe()) {
            ++delta.probesDropped;
            return false;
        }
        ++delta.probesAnswered;
        out.probe = true;
        out.length = AnswerProbe(frame);
        return true;
    }
    // The request runs before the fault plan is drawn, so a dropped reply has still executed its
    // commands and is kept in reply_ for the retry.
    AnswerRequest(frame, now, delta);
    const FaultPlan plan = faults_.PlanReply();
    if (plan.drop) {
        ++delta.repliesDropped;
        return false;
    }
    out.length = Compose(plan, frame, delta);
    faults_.ReplySent(now, delta);
    out.copies = plan.duplicate ? 2 : 1;
    delta.repliesDuplicated += out.copies - 1;
    out.delayed = plan.delay;
    out.due = now + static_cast<uint64_t>(faults_.Settings().delayMs) * 1'000'000;
    return true;
}

// Writes to outgoing_ directly and leaves reply_ and lastRequest_ untouched, so a probe between a
// request and its retry does not stop the retry from being recognised.
std::size_t FrameResponder::AnswerProbe(const RequestFrame& probe)
{
    ReplyWriter writer(outgoing_.get(), kMaxReplySize, probe, model_.Settings().echoTryIndex);
    writer.Commit(probe.Record(0).channel, 0);
    return writer.Finish();
}

// A request equal to the one before but for its try index is the host's retry after a lost reply: it
// gets the same reply again, so that no command runs twice and no recorded value is lost.
bool FrameResponder::IsRepeat(const RequestFrame& request) const
{
    const uint8_t* data = request.Data();
    const uint8_t* last = lastRequest_.get();
    // Equal lengths come first: they keep both comparisons within the stored bytes, and a
    // forgotten request with length 0 matches no frame. A 20-byte frame is compared in bytes 0 to
    // 3 and 6 to 19.
    return lastRequestLength_ == request.Length() && std::memcmp(data, last, 4) == 0 &&
           std::memcmp(data + 6, last + 6, request.Length() - 6) == 0;
}

void FrameResponder::AnswerRequest(const RequestFrame& request, uint64_t now, Counters& delta)
{
    ++delta.requestsReceived;
    const bool echo = model_.Settings().echoTryIndex;
    if (IsRepeat(request)) {
        ++delta.requestsRepeated;
        reply_[4] = echo ? 1 : 0;
        reply_[5] = request.TryIndex();
        return;
    }
    ReplyWriter writer(reply_.get(), model_.Settings().maxReplySize, request, echo);
    for (std::size_t i = 0; i < request.RecordCount(); ++i) {
        const RequestRecord record = request.Record(i);
        writer.Commit(record.channel, model_.Answer(record, writer.PayloadSpace(), writer.Room(), now, delta));
    }
    delta.recordsAnswered += request.RecordCount();
    replyLength_ = writer.Finish();
    std::memcpy(lastRequest_.get(), request.Data(), request.Length());
    lastRequestLength_ = request.Length();
}

std::size_t FrameResponder::Compose(const FaultPlan& plan, const RequestFrame& request, Counters& delta)
{
    uint8_t* out = outgoing_.get();
    if (plan.garbageLength > 0) {
        faults_.WriteGarbage(out, plan.garbageLength);
        ++delta.garbageInjected;
    }
    uint8_t* frame = out + plan.garbageLength;
    std::memcpy(frame, reply_.get(), replyLength_);
    if (plan.wrongSequence) {
        PutBe16(frame + 6, static_cast<uint32_t>(request.Sequence()) + 1);
        ++delta.wrongSequenceInjected;
    }
    if (plan.oldTryIndex) {
        // Try index 3 goes back as 2, and byte 4 is set even when the settings do not echo the try
        // index.
        frame[4] = 1;
        frame[5] = static_cast<uint8_t>(request.TryIndex() - 1);
        ++delta.oldTryIndexInjected;
    }
    return plan.garbageLength + replyLength_;
}

} // namespace ostrelsim
