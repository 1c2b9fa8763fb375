/*
 * Serves virtual FTDI devices to USB/IP clients from a single loop thread. Each turn of Run polls
 * the sockets, lets the connections read, closes those of unplugged devices, pumps the chips,
 * publishes the counters, flushes the output and accepts newcomers. The public setters run on the
 * caller's thread: they change a device under the mutex and signal the loop, while counters are
 * read from the device's CounterBoard without that mutex. An imported device and its connection
 * refer to each other, so a connection has to end through Close, which clears the device's side
 * first.
 */
#include "ostrelsim/UsbIpServer.h"

#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "CounterBoard.h"
#include "DeviceThread.h"
#include "FtdiChip.h"
#include "MonotonicClock.h"
#include "TcpListener.h"
#include "UsbIpConnection.h"
#include "UsbIpWire.h"
#include "WakeEvent.h"

namespace ostrelsim {

using namespace wire;

namespace {

// Connections beyond this are closed as soon as they are accepted.
constexpr std::size_t kMaxConnections = 64;
// Bounds the accepts of one turn, so that a rush of new clients cannot keep the loop from the
// connections it has.
constexpr int kAcceptsPerTurn = 16;
// The longest the loop sleeps, so that a test's own clock is looked at now and then.
constexpr uint64_t kMaxWaitNs = 1'000'000'000;

} // namespace

class UsbIpServer::Impl final : public UsbIpDirectory {
public:
    explicit Impl(UsbIpServerSettings settings);
    ~Impl() override { Stop(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void Start();
    void Stop();
    uint64_t Now() const { return clock_(); }

    // Run hands this object to Receive with mutex_ held, so the two directory methods must not
    // lock it again.
    void WriteDeviceList(UsbIpOutput& output) override;
    FtdiChip* Import(const char* busId, std::size_t length, UsbIpConnection& importer, UsbIpOutput& output,
                     uint64_t now, uint32_t& status) override;

    struct Device {
        Device(const FtdiDeviceSettings& settings, std::size_t index, uint64_t now) : chip(settings, index, now) {}
        FtdiChip chip;
        CounterBoard counters;
        bool plugged = true;
        bool unplugRequested = false;  // its connection is to close
        UsbIpConnection* importer = nullptr;
    };
    // An index out of range throws std::out_of_range. The list is filled in the constructor and
    // not resized afterwards, so looking up a device needs no lock.
    Device& At(std::size_t device) const { return *devices_.at(device); }
    // Runs f on the device under the lock.
    template <typename F>
    auto Read(std::size_t device, F&& f)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return f(At(device));
    }
    // The same, then wakes the loop to act on what changed.
    template <typename F>
    void Change(std::size_t device, F&& f)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        f(At(device));
        wake_.Signal();
    }

    UsbIpServerSettings settings_;
    Clock clock_;
    mutable std::mutex mutex_;  // guards the devices and the connections
    std::vector<std::unique_ptr<Device>> devices_;
    DeviceThread thread_;
    // Atomic because Port reads it without the mutex; 0 until a Start has bound the listener, and
    // kept through a Stop.
    std::atomic<uint16_t> port_{0};
    WakeEvent wake_;

private:
    void Run();
    void Accept();
    void Close(std::size_t connection);
    void CloseUnplugged();
    void Publish();
    int64_t WaitNs(uint64_t now);

    TcpListener listener_;
    std::vector<std::unique_ptr<UsbIpConnection>> connections_;
    std::vector<pollfd> polled_;
};

// Without a clock in the settings the monotonic one is used. clock_ is initialised from settings_,
// so settings_ must stay declared before it.
UsbIpServer::Impl::Impl(UsbIpServerSettings settings)
    : settings_(std::move(settings)), clock_(settings_.clock ? settings_.clock : Clock(MonotonicNs))
{
    const uint64_t now = Now();
    for (std::size_t i = 0; i < settings_.devices.size(); ++i)
        devices_.push_back(std::make_unique<Device>(settings_.devices[i], i, now));
    connections_.reserve(kMaxConnections);
    // The two extra entries are the wake event and the listener, which Run puts in front.
    polled_.reserve(kMaxConnections + 2);
}

void UsbIpServer::Impl::Start()
{
    if (thread_.Running())
        return;
    // A restarted server comes back on the port it had.
    listener_.Open(settings_.address, port_ != 0 ? port_.load() : settings_.port, settings_.allowNonLoopback);
    // The loop polls the event, so it must be open before the thread starts. If that fails, the
    // listener is closed again and the server is left stopped.
    try {
        wake_.Open();
    } catch (...) {
        listener_.Close();
        throw;
    }
    port_ = listener_.BoundPort();
    thread_.Start([this] { Run(); });
}

void UsbIpServer::Impl::Stop()
{
    if (!thread_.Running())
        return;
    // With no deadline the loop sleeps in ppoll without a time limit, so it sees the stop only if
    // the event is signalled.
    thread_.Stop([this] { wake_.Signal(); });
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Taken from the back, so that each erase moves no other connection.
        while (!connections_.empty())
            Close(connections_.size() - 1);
        Publish();
    }
    listener_.Close();
    wake_.Close();
}

void UsbIpServer::Impl::Run()
{
    // The latency timer's expiries are due to the microsecond; the default slack of the thread's
    // timers would make every short packet late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    while (!thread_.StopRequested()) {
        polled_.clear();
        polled_.push_back({wake_.Fd(), POLLIN, 0});
        polled_.push_back({listener_.Fd(), POLLIN, 0});
        int64_t waitNs = 0;
        {
            // The lock is dropped before ppoll, so that other threads can change devices during
            // the wait. Only this thread alters connections_ while the loop runs, so entry i + 2
            // of polled_ still belongs to connection i afterwards.
            const std::lock_guard<std::mutex> lock(mutex_);
            const uint64_t now = Now();
            for (const auto& connection : connections_) {
                // A connection that wants neither direction is polled all the same, since errors
                // and hang-ups are reported whatever events asks for.
                const short events = static_cast<short>((connection->WantsInput() ? POLLIN : 0) |
                                                        (connection->WantsOutput(now) ? POLLOUT : 0));
                polled_.push_back({connection->Socket(), events, 0});
            }
            waitNs = WaitNs(now);
        }
        timespec wait{static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
        // After a failed wait, such as one interrupted by a signal, revents tell nothing, so the
        // turn starts over with a fresh list.
        if (::ppoll(polled_.data(), polled_.size(), waitNs < 0 ? nullptr : &wait, nullptr) < 0)
            continue;
        if (polled_[0].revents != 0)
            wake_.Consume();
        if (thread_.StopRequested())
            break;
        const std::lock_guard<std::mutex> lock(mutex_);
        // Read again because the wait may have been long; this one value serves the rest of the
        // turn.
        const uint64_t now = Now();
        // Connections are closed from the back, so the indices of those not yet looked at hold.
        const std::size_t polledConnections = polled_.size() - 2;
        for (std::size_t i = polledConnections; i-- > 0;) {
            const short revents = polled_[i + 2].revents;
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
                ((revents & POLLIN) != 0 && !connections_[i]->Receive(*this, now)))
                Close(i);
        }
        // Comes after the input loop, because closing a connection picked by its device would
        // shift the indices that polled_ goes by.
        CloseUnplugged();
        for (auto& device : devices_)
            device->chip.Pump(now);
        // Counted before the messages they count leave.
        Publish();
        // Tries every connection and not just those reported writable, since the replies written
        // in this turn were not there when the poll list was built.
        for (std::size_t i = connections_.size(); i-- > 0;) {
            if (!connections_[i]->Flush(now))
                Close(i);
        }
        // Accepts come last: a new connection has no entry in polled_ until the next turn.
        if (polled_[1].revents != 0)
            Accept();
        Publish();
    }
}

// Without a deadline the loop waits for traffic or a wake-up alone (-1).
int64_t UsbIpServer::Impl::WaitNs(uint64_t now)
{
    uint64_t earliest = 0;
    bool any = false;
    auto consider = [&](uint64_t at) {
        earliest = any ? std::min(earliest, at) : at;
        any = true;
    };
    for (const auto& device : devices_) {
        uint64_t at = 0;
        if (device->chip.NextDeadline(at))
            consider(at);
    }
    for (const auto& connection : connections_) {
        uint64_t at = 0;
        if (connection->NextDue(at))
            consider(at);
    }
    if (!any)
        return -1;
    // With now at 5 ms, a deadline at 7 ms gives a wait of 2 ms, one at 4 ms gives 0 instead of
    // wrapping around, and one 3 s away is cut to 1 s.
    return static_cast<int64_t>(std::min(earliest > now ? earliest - now : 0, kMaxWaitNs));
}

void UsbIpServer::Impl::Accept()
{
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        const int socket = listener_.Accept();
        if (socket < 0)
            return;
        // Wrapped before the limit is checked, so that a socket beyond the limit goes with the
        // connection object dropped at the end of the pass.
        auto connection = std::make_unique<UsbIpConnection>(socket);
        if (connections_.size() < kMaxConnections)
            connections_.push_back(std::move(connection));
    }
}

// Ends one connection and frees the device it imported. Later connections move down by one, so a
// caller walking the list goes from the back or stops after the call.
void UsbIpServer::Impl::Close(std::size_t index)
{
    UsbIpConnection& connection = *connections_[index];
    if (FtdiChip* chip = connection.Imported()) {
        // The chip was attached to the output inside this connection, so it must let go before the
        // connection is destroyed.
        chip->Detach();
        for (auto& device : devices_) {
            // A null importer lets WriteDeviceList and Import offer the device again, provided it
            // is plugged in.
            if (device->importer == &connection)
                device->importer = nullptr;
        }
    }
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

void UsbIpServer::Impl::CloseUnplugged()
{
    for (auto& device : devices_) {
        if (!device->unplugRequested)
            continue;
        device->unplugRequested = false;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            // If the importer was already closed in this turn, the pointer is null and matches no
            // connection.
            if (connections_[i].get() == device->importer) {
                Close(i);
                break;
            }
        }
    }
}

// Passes what each chip has counted to its CounterBoard, where GetCounters and WaitFor find it.
// Called with mutex_ held, as the chips belong to the loop.
void UsbIpServer::Impl::Publish()
{
    for (auto& device : devices_)
        device->counters.Commit(device->chip.TakeCounters());
}

void UsbIpServer::Impl::WriteDeviceList(UsbIpOutput& output)
{
    // Counted in a first pass because the reply's size must be known for Reserve; the second pass
    // has to skip exactly the same devices. With none listed the reply is 12 bytes, the 8-byte
    // header and a zero count.
    std::size_t listed = 0;
    for (const auto& device : devices_)
        listed += device->plugged && device->importer == nullptr ? 1 : 0;
    const std::size_t recordSize = usbip::kDeviceRecordSize + FtdiChip::kInterfaces * usbip::kInterfaceRecordSize;
    const std::size_t size = usbip::kOpHeaderSize + 4 + listed * recordSize;
    uint8_t* out = output.Reserve(size);
    usbip::PutOpHeader(out, usbip::kRepDevlist, usbip::kOk);
    PutBe32(out + usbip::kOpHeaderSize, static_cast<uint32_t>(listed));
    uint8_t* record = out + usbip::kOpHeaderSize + 4;
    for (const auto& device : devices_) {
        if (!device->plugged || device->importer != nullptr)
            continue;
        device->chip.WriteDeviceRecord(record);
        device->chip.WriteInterfaceRecords(record + usbip::kDeviceRecordSize);
        record += recordSize;
    }
    output.Commit(size, 0);
}

FtdiChip* UsbIpServer::Impl::Import(const char* busId, std::size_t length, UsbIpConnection& importer,
                                    UsbIpOutput& output, uint64_t now, uint32_t& status)
{
    for (auto& device : devices_) {
        const std::string& id = device->chip.BusId();
        // Comparing the lengths first keeps memcmp within both strings and stops "1-1" from
        // matching "1-10".
        if (id.size() != length || std::memcmp(id.data(), busId, length) != 0)
            continue;
        // Tested before the importer, so a device unplugged while its connection is still open is
        // answered as absent, not busy, and does not count as a refused import.
        if (!device->plugged) {
            status = usbip::kNoDev;
            return nullptr;
        }
        if (device->importer != nullptr) {
            ++device->chip.Counted().importsRefused;
            status = usbip::kDevBusy;
            return nullptr;
        }
        device->importer = &importer;
        device->chip.Attach(output, now);
        return &device->chip;
    }
    status = usbip::kNoDev;
    return nullptr;
}

UsbIpServer::UsbIpServer(UsbIpServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defaulted here, where Impl is a complete type, as the unique_ptr needs it to be.
UsbIpServer::~UsbIpServer() = default;

void UsbIpServer::Start() { impl_->Start(); }

void UsbIpServer::Stop() { impl_->Stop(); }

bool UsbIpServer::IsRunning() const { return impl_->thread_.Running(); }

// Gives the configured port until the first successful bind, then the bound one, even while the
// server is stopped.
uint16_t UsbIpServer::Port() const { return impl_->port_ != 0 ? impl_->port_.load() : impl_->settings_.port; }

std::string UsbIpServer::Endpoint() const { return impl_->settings_.address + ":" + std::to_string(Port()); }

size_t UsbIpServer::DeviceCount() const { return impl_->devices_.size(); }

std::string UsbIpServer::BusId(size_t device) const { return impl_->At(device).chip.BusId(); }

void UsbIpServer::Unplug(size_t device)
{
    impl_->Change(device, [](Impl::Device& d) {
        d.plugged = false;
        // Set only when there is a connection to close. The closing itself is left to
        // CloseUnplugged, because the loop thread may be using the connections.
        d.unplugRequested = d.importer != nullptr;
    });
}

void UsbIpServer::Replug(size_t device)
{
    // Leaves unplugRequested as it is, so that an unplug and replug within one turn still ends the
    // old connection.
    impl_->Change(device, [](Impl::Device& d) { d.plugged = true; });
}

void UsbIpServer::SetStall(size_t device, uint8_t endpointAddress, bool stalled)
{
    if (endpointAddress != FtdiDescriptors::kInEndpoint && endpointAddress != FtdiDescriptors::kOutEndpoint)
        throw std::invalid_argument("the device has endpoints 0x81 and 0x02 only");
    impl_->Change(device, [&](Impl::Device& d) { d.chip.SetStall(endpointAddress, stalled); });
}

void UsbIpServer::SetCompletionDelayMs(size_t device, uint32_t ms)
{
    impl_->Change(device, [&](Impl::Device& d) { d.chip.SetCompletionDelayMs(ms); });
}

void UsbIpServer::SetSplitReplies(size_t device, bool split)
{
    impl_->Change(device, [&](Impl::Device& d) { d.chip.SetSplitReplies(split); });
}

void UsbIpServer::SetFaults(size_t device, const FaultSettings& faults)
{
    impl_->Change(device, [&](Impl::Device& d) { d.chip.Responder().Faults().Reset(faults); });
}

DeviceState UsbIpServer::State(size_t device) const
{
    return impl_->Read(device, [&](Impl::Device& d) { return d.chip.Responder().Model().State(impl_->Now()); });
}

uint8_t UsbIpServer::Latency(size_t device) const
{
    return impl_->Read(device, [](Impl::Device& d) { return d.chip.Latency(); });
}

Counters UsbIpServer::GetCounters(size_t device) const { return impl_->At(device).counters.Snapshot(); }

bool UsbIpServer::WaitFor(size_t device, const std::function<bool(const Counters&)>& predicate,
                          std::chrono::milliseconds timeout) const
{
    // Waits without holding mutex_, which the loop needs in order to publish the very counts being
    // waited for.
    return impl_->At(device).counters.WaitFor(predicate, timeout);
}

} // namespace ostrelsim
