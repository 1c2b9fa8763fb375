#include "ostrelsim/Module.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "CounterBoard.h"
#include "DelayQueue.h"
#include "DeviceModel.h"
#include "FaultInjector.h"
#include "HexTrace.h"
#include "ReplyWriter.h"
#include "RequestFrame.h"
#include "UdpEndpoint.h"
#include "Wire.h"

namespace ostrelsim {

using namespace wire;

namespace {

uint64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Datagrams read in one go before the delayed replies get their turn again.
constexpr int kReceiveBatch = 64;

} // namespace

class Module::Impl {
public:
    explicit Impl(ModuleSettings settings);
    ~Impl() { Stop(); }

    void Start();
    void Stop();
    uint64_t Now() const { return clock_(); }

    ModuleSettings settings_;
    Clock clock_;
    mutable std::mutex mutex_;  // guards model_ and faults_
    DeviceModel model_;
    FaultInjector faults_;
    CounterBoard counters_;
    std::atomic<bool> silent_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint16_t> port_{0};

private:
    void Run();
    void Handle(const uint8_t* data, std::size_t length, const sockaddr_in& from, Counters& delta);
    std::size_t AnswerProbe(const RequestFrame& probe);
    void AnswerRequest(const RequestFrame& request, uint64_t now, Counters& delta);
    bool IsRepeat(const RequestFrame& request) const;
    std::size_t Compose(const FaultPlan& plan, const RequestFrame& request, Counters& delta);
    void Transmit(const uint8_t* data, std::size_t length, const sockaddr_in& to, unsigned copies, Counters& delta);
    void SendDelayed(uint64_t now, Counters& delta);
    int PollTimeoutMs(uint64_t now) const;

    UdpEndpoint endpoint_;
    DelayQueue delayed_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Buffers of the loop thread, allocated once.
    std::unique_ptr<uint8_t[]> request_ = std::make_unique<uint8_t[]>(kMaxRequest);
    std::unique_ptr<uint8_t[]> lastRequest_ = std::make_unique<uint8_t[]>(kMaxRequest);
    std::unique_ptr<uint8_t[]> reply_ = std::make_unique<uint8_t[]>(kMaxDatagram);
    std::unique_ptr<uint8_t[]> outgoing_ = std::make_unique<uint8_t[]>(kMaxDatagram);
    std::size_t lastRequestLength_ = 0;
    std::size_t replyLength_ = 0;
};

Module::Impl::Impl(ModuleSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? settings_.clock : Clock(MonotonicNs)),
      model_(settings_.device, clock_())
{
    faults_.Reset(settings_.faults);
}

void Module::Impl::Start()
{
    if (running_)
        return;
    // A restarted module comes back on the port it had.
    endpoint_.Open(settings_.address, port_ != 0 ? port_.load() : settings_.port, settings_.allowNonLoopback);
    port_ = endpoint_.BoundPort();
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void Module::Impl::Stop()
{
    if (!running_)
        return;
    stop_ = true;
    endpoint_.Wake();
    thread_.join();
    endpoint_.Close();
    running_ = false;
}

void Module::Impl::Run()
{
    while (!stop_) {
        Counters delta;
        const UdpEndpoint::Ready ready = endpoint_.Wait(PollTimeoutMs(Now()));
        SendDelayed(Now(), delta);
        if (ready == UdpEndpoint::Ready::kSocket) {
            sockaddr_in from{};
            for (int i = 0; i < kReceiveBatch && !stop_; ++i) {
                const long length = endpoint_.Receive(request_.get(), kMaxRequest, from);
                if (length < 0)
                    break;
                Handle(request_.get(), static_cast<std::size_t>(length), from, delta);
            }
        }
        counters_.Commit(delta);
    }
}

int Module::Impl::PollTimeoutMs(uint64_t now) const
{
    uint64_t wait = 0;
    if (!delayed_.TimeToNext(now, wait))
        return -1;
    return static_cast<int>(std::min<uint64_t>((wait + 999'999) / 1'000'000, 1000));
}

void Module::Impl::SendDelayed(uint64_t now, Counters& delta)
{
    delayed_.SendDue(now, [&](const uint8_t* data, std::size_t length, const sockaddr_in& to, unsigned copies) {
        ++delta.repliesSent;
        Transmit(data, length, to, copies, delta);
    });
}

void Module::Impl::Handle(const uint8_t* data, std::size_t length, const sockaddr_in& from, Counters& delta)
{
    ++delta.datagramsReceived;
    if (settings_.trace != nullptr)
        WriteHexTrace(settings_.trace, "rx", from, data, length);
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t now = Now();
    if (silent_ || faults_.IsSilent(now)) {
        ++delta.ignoredWhileSilent;
        return;
    }
    RequestFrame frame;
    if (!frame.Parse(data, length)) {
        ++delta.malformedDropped;
        return;
    }
    if (frame.IsProbe()) {
        ++delta.probesReceived;
        if (faults_.DropProbe()) {
            ++delta.probesDropped;
            return;
        }
        const std::size_t size = AnswerProbe(frame);
        lock.unlock();
        ++delta.probesAnswered;
        Transmit(outgoing_.get(), size, from, 1, delta);
        return;
    }
    AnswerRequest(frame, now, delta);
    const FaultPlan plan = faults_.PlanReply();
    if (plan.drop) {
        ++delta.repliesDropped;
        return;
    }
    const std::size_t size = Compose(plan, frame, delta);
    faults_.ReplySent(now, delta);
    const uint64_t due = now + static_cast<uint64_t>(faults_.Settings().delayMs) * 1'000'000;
    lock.unlock();
    const unsigned copies = plan.duplicate ? 2 : 1;
    delta.repliesDuplicated += copies - 1;
    if (plan.delay) {
        if (delayed_.Push(outgoing_.get(), size, from, due, copies)) {
            ++delta.repliesDelayed;
            return;
        }
        ++delta.delayOverflows;
    }
    ++delta.repliesSent;
    Transmit(outgoing_.get(), size, from, copies, delta);
}

std::size_t Module::Impl::AnswerProbe(const RequestFrame& probe)
{
    ReplyWriter writer(outgoing_.get(), kMaxReplySize, probe, model_.Settings().echoTryIndex);
    writer.Commit(probe.Record(0).channel, 0);
    return writer.Finish();
}

// A request equal to the one before but for its try index is the host's retry after a lost reply: it
// gets the same reply again, so that no command runs twice and no recorded value is lost.
bool Module::Impl::IsRepeat(const RequestFrame& request) const
{
    const uint8_t* data = request.Data();
    const uint8_t* last = lastRequest_.get();
    return lastRequestLength_ == request.Length() && std::memcmp(data, last, 4) == 0 &&
           std::memcmp(data + 6, last + 6, request.Length() - 6) == 0;
}

void Module::Impl::AnswerRequest(const RequestFrame& request, uint64_t now, Counters& delta)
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

std::size_t Module::Impl::Compose(const FaultPlan& plan, const RequestFrame& request, Counters& delta)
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
        frame[4] = 1;
        frame[5] = static_cast<uint8_t>(request.TryIndex() - 1);
        ++delta.oldTryIndexInjected;
    }
    return plan.garbageLength + replyLength_;
}

// The counters are published before the datagram leaves, so that a host that has its reply also sees
// it counted.
void Module::Impl::Transmit(const uint8_t* data, std::size_t length, const sockaddr_in& to, unsigned copies,
                            Counters& delta)
{
    delta.datagramsSent += copies;
    counters_.Commit(delta);
    delta = {};
    for (unsigned i = 0; i < copies; ++i) {
        if (settings_.trace != nullptr)
            WriteHexTrace(settings_.trace, "tx", to, data, length);
        delta.sendErrors += endpoint_.Send(data, length, to) ? 0 : 1;
    }
}

Module::Module(ModuleSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Module::~Module() = default;

void Module::Start() { impl_->Start(); }

void Module::Stop() { impl_->Stop(); }

bool Module::IsRunning() const { return impl_->running_; }

const std::string& Module::Address() const { return impl_->settings_.address; }

uint16_t Module::Port() const { return impl_->port_ != 0 ? impl_->port_.load() : impl_->settings_.port; }

std::string Module::Endpoint() const { return Address() + ":" + std::to_string(Port()); }

void Module::SetFaults(const FaultSettings& faults)
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->faults_.Reset(faults);
}

FaultSettings Module::Faults() const
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->faults_.Settings();
}

void Module::SetSilent(bool silent) { impl_->silent_ = silent; }

void Module::SetDevice(const DeviceSettings& device)
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->model_.Apply(device);
}

DeviceSettings Module::Device() const
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->model_.Settings();
}

DeviceState Module::State() const
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->model_.State(impl_->Now());
}

Counters Module::GetCounters() const { return impl_->counters_.Snapshot(); }

bool Module::WaitFor(const std::function<bool(const Counters&)>& predicate, std::chrono::milliseconds timeout) const
{
    return impl_->counters_.WaitFor(predicate, timeout);
}

bool Module::WaitForReplies(uint64_t count, std::chrono::milliseconds timeout) const
{
    return WaitFor([count](const Counters& c) { return c.repliesSent >= count; }, timeout);
}

} // namespace ostrelsim
