// The reply path of the library's design done lean, as a bare program would write it: a receive
// thread waits on the socket beside a stop eventfd, reads each datagram into its buffer and wakes
// the waiting thread through an eventfd. A datagram that comes while the last one is still held
// is read and dropped, as the library drops bytes behind a frame it has not yet handed on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class CBareReceiver {
public:
    explicit CBareReceiver(int socket);
    ~CBareReceiver();
    CBareReceiver(const CBareReceiver&) = delete;
    CBareReceiver& operator=(const CBareReceiver&) = delete;

    pid_t Thread() const { return m_thread; }
    // Waits up to timeoutMs for a datagram; its bytes stay valid until Release.
    bool Await(int timeoutMs, const uint8_t*& data, size_t& length);
    void Release() { m_held.store(false, std::memory_order_release); }

private:
    void Run();

    int m_socket;
    int m_ready = -1;
    int m_stop = -1;
    std::vector<uint8_t> m_buffer;
    std::vector<uint8_t> m_dropped;
    size_t m_length = 0;
    std::atomic<bool> m_held{false};
    std::atomic<pid_t> m_thread{0};
    std::thread m_worker;
};
