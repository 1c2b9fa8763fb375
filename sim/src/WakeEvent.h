#pragma once

namespace ostrelsim {

// A descriptor polled beside a device's sockets, so that a stop or a change of settings never waits
// for traffic or a time-out.
class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Throws std::system_error.
    void Open();
    void Close();
    int Fd() const { return fd_; }
    void Signal() const;
    // Clears the signal.
    void Consume() const;

private:
    int fd_ = -1;
};

} // namespace ostrelsim
