/*
 * A worker thread moves datagrams from a socket into one buffer that it shares with a waiting
 * thread. The flag m_held says who owns the buffer: Run sets it after filling, Release clears it,
 * so each successful Await needs a Release before another datagram can be kept.
 */
#include "CBareReceiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CThreadUsage.h"

namespace {

void Signal(int event)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(event, &one, sizeof one);
}

}  // namespace

CBareReceiver::CBareReceiver(int socket)
    : m_socket(socket),
      m_ready(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_stop(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_buffer(65536),
      m_dropped(65536)
{
    m_worker = std::thread([this] { Run(); });
    // Thread() must return a real id as soon as the constructor ends, since usage meters are built
    // from it.
    while (m_thread.load() == 0)
        std::this_thread::yield();
}

CBareReceiver::~CBareReceiver()
{
    Signal(m_stop);
    m_worker.join();
    close(m_stop);
    close(m_ready);
}

void CBareReceiver::Run()
{
    m_thread = CThreadUsage::ThisThread();
    for (;;) {
        pollfd wait[2] = {{m_socket, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(wait, 2, -1) <= 0)
            continue;
        // Checked before the socket, so steady traffic cannot delay the stop.
        if ((wait[1].revents & POLLIN) != 0)
            return;
        if (m_held.load(std::memory_order_acquire)) {
            recv(m_socket, m_dropped.data(), m_dropped.size(), MSG_DONTWAIT);
            continue;
        }
        const ssize_t n = recv(m_socket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (n <= 0)
            continue;
        m_length = static_cast<size_t>(n);
        // Publishes the length and bytes written above.
        m_held.store(true, std::memory_order_release);
        Signal(m_ready);
    }
}

bool CBareReceiver::Await(int timeoutMs, const uint8_t*& data, size_t& length)
{
    pollfd wait = {m_ready, POLLIN, 0};
    uint64_t count = 0;
    // The read also resets the eventfd to zero, so the next Await sleeps until a new signal.
    if (poll(&wait, 1, timeoutMs) <= 0 || read(m_ready, &count, sizeof count) != sizeof count)
        return false;
    data = m_buffer.data();
    length = m_length;
    return true;
}
