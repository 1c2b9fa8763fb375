/*
 * Runs a simulated UDP device on a thread of its own. The loop sleeps until a datagram, a wake-up
 * or the next delayed reply, sends what is due, then has the responder answer a batch of
 * datagrams; an answer leaves at once or goes through the delay queue. Other threads reach the
 * responder under mutex_, the silent flag and the port through atomics, and the counts through the
 * counter board. The socket is opened before the thread starts and closed after it was told to
 * stop.
 */
#include "ostrelsim/Module.h"

#include <atomic>
#include <mutex>

#include "CounterBoard.h"
#include "DelayQueue.h"
#include "DeviceThread.h"
#include "FrameResponder.h"
#include "HexTrace.h"
#include "MonotonicClock.h"
#include "UdpEndpoint.h"
#include "Wire.h"

namespace ostrelsim {

using namespace wire;

namespace {

// Datagrams read in one go before the delayed replies get their turn again.
constexpr int kReceiveBatch = 64;

} // namespace

class Module::Impl {
public:
    explicit Impl(ModuleSettings settings);
    // Stops the loop while the members it uses still exist.
    ~Impl() { Stop(); }

    void Start();
    void Stop();
    uint64_t Now() const { return clock_(); }

    // Stays ahead of clock_ and responder_: members are built in declaration order, and both are
    // initialised from it.
    ModuleSettings settings_;
    Clock clock_;
    mutable std::mutex mutex_;  // guards responder_
    FrameResponder responder_;
    CounterBoard counters_;
    std::atomic<bool> silent_{false};
    DeviceThread thread_;
    std::atomic<uint16_t> port_{0};

private:
    void Run();
    void Handle(const uint8_t* data, std::size_t length, const sockaddr_in& from, Counters& delta);
    void Transmit(const uint8_t* data, std::size_t length, const sockaddr_in& to, unsigned copies, Counters& delta);
    void SendDelayed(uint64_t now, Counters& delta);
    int PollTimeoutMs(uint64_t now) const;

    UdpEndpoint endpoint_;
    DelayQueue<sockaddr_in> delayed_;
    // Buffers of the loop thread, allocated once.
    std::unique_ptr<uint8_t[]> request_ = std::make_unique<uint8_t[]>(kMaxRequest);
};

Module::Impl::Impl(ModuleSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? settings_.clock : Clock(MonotonicNs)),
      responder_(settings_.device, settings_.faults, clock_())
{
}

void Module::Impl::Start()
{
    if (thread_.Running())
        return;
    // A restarted module comes back on the port it had.
    endpoint_.Open(settings_.address, port_ != 0 ? port_.load() : settings_.port, settings_.allowNonLoopback);
    // With port 0 in the settings the system picks one, so the bound port is read back, and before
    // the thread starts, so that Port() is right once Start returns.
    port_ = endpoint_.BoundPort();
    thread_.Start([this] { Run(); });
}

void Module::Impl::Stop()
{
    if (!thread_.Running())
        return;
    // The loop may be asleep without a time limit, so the stop request needs a wake-up to be
    // noticed.
    thread_.Stop([this] { endpoint_.Wake(); });
    endpoint_.Close();
}

void Module::Impl::Run()
{
    while (!thread_.StopRequested()) {
        Counters delta;
        const UdpEndpoint::Ready ready = endpoint_.Wait(PollTimeoutMs(Now()));
        // The clock is read again because the wait took time; a reply that came due meanwhile goes
        // out now.
        SendDelayed(Now(), delta);
        if (ready == UdpEndpoint::Ready::kSocket) {
            sockaddr_in from{};
            for (int i = 0; i < kReceiveBatch && !thread_.StopRequested(); ++i) {
                const long length = endpoint_.Receive(request_.get(), kMaxRequest, from);
                // Length 0 is an empty datagram and is still handled; only a negative value ends
                // the batch.
                if (length < 0)
                    break;
                Handle(request_.get(), static_cast<std::size_t>(length), from, delta);
            }
        }
        // Publishes what Transmit has not: datagrams without an answer, newly delayed replies and
        // send errors.
        counters_.Commit(delta);
    }
}

int Module::Impl::PollTimeoutMs(uint64_t now) const
{
    uint64_t wait = 0;
    // With nothing queued the wait has no limit; only the socket or a wake-up ends it.
    if (!delayed_.TimeToNext(now, wait))
        return -1;
    // Rounds up, so 1,500,000 ns become 2 ms; rounding down would make the loop spin through the
    // last part of a millisecond. The cap has the clock looked at once a second while a reply is
    // queued.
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
    Answered answer;
    if (!responder_.Answer(data, length, Now(), silent_, delta, answer))
        return;
    // Released before queueing and sending, so that callers of SetFaults or State do not wait for
    // the socket.
    lock.unlock();
    if (answer.delayed) {
        if (delayed_.Push(answer.data, answer.length, from, answer.due, answer.copies)) {
            ++delta.repliesDelayed;
            return;
        }
        // A reply the queue refuses is not lost: it goes out below without its delay.
        ++delta.delayOverflows;
    }
    // A probe answer sent here adds to datagramsSent but not to repliesSent, so WaitForReplies
    // does not see it.
    delta.repliesSent += answer.probe ? 0 : 1;
    Transmit(answer.data, answer.length, from, answer.copies, delta);
}

// The counters are published before the datagram leaves, so that a host that has its reply also sees
// it counted.
void Module::Impl::Transmit(const uint8_t* data, std::size_t length, const sockaddr_in& to, unsigned copies,
                            Counters& delta)
{
    delta.datagramsSent += copies;
    counters_.Commit(delta);
    // Cleared so that the loop's own Commit does not add these counts again; send errors from here
    // on wait for that Commit.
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

bool Module::IsRunning() const { return impl_->thread_.Running(); }

const std::string& Module::Address() const { return impl_->settings_.address; }

// The port of the last Start outlives Stop; before the first Start this is the configured one,
// which may be 0.
uint16_t Module::Port() const { return impl_->port_ != 0 ? impl_->port_.load() : impl_->settings_.port; }

std::string Module::Endpoint() const { return Address() + ":" + std::to_string(Port()); }

void Module::SetFaults(const FaultSettings& faults)
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->responder_.Faults().Reset(faults);
}

FaultSettings Module::Faults() const
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->responder_.Faults().Settings();
}

void Module::SetSilent(bool silent) { impl_->silent_ = silent; }

void Module::SetDevice(const DeviceSettings& device)
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->responder_.Model().Apply(device);
}

DeviceSettings Module::Device() const
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->responder_.Model().Settings();
}

DeviceState Module::State() const
{
    const std::lock_guard<std::mutex> lock(impl_->mutex_);
    // The time is read under the lock, as in Handle, so a clock that never runs back gives the
    // responder its times in order.
    return impl_->responder_.Model().State(impl_->Now());
}

Counters Module::GetCounters() const { return impl_->counters_.Snapshot(); }

bool Module::WaitFor(const std::function<bool(const Counters&)>& predicate, std::chrono::milliseconds timeout) const
{
    return impl_->counters_.WaitFor(predicate, timeout);
}

bool Module::WaitForReplies(uint64_t count, std::chrono::milliseconds timeout) const
{
    // Compares with the running total: to await 5 more replies, add 5 to an earlier repliesSent.
    return WaitFor([count](const Counters& c) { return c.repliesSent >= count; }, timeout);
}

} // namespace ostrelsim
