/*
 * Queues outgoing bytes in one growing buffer where sent_ <= released_ <= size_: bytes below sent_
 * are gone, those up to released_ may leave, and the rest wait behind the marks in held_. A writer
 * calls Reserve, fills the room and calls Commit; Flush then releases the marks that are due,
 * sends, and rewinds the buffer once everything has gone.
 */
#include "UsbIpOutput.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace ostrelsim {

namespace {

constexpr std::size_t kInitialCapacity = 256 * 1024;

} // namespace

UsbIpOutput::UsbIpOutput() : data_(std::make_unique<uint8_t[]>(kInitialCapacity)), capacity_(kInitialCapacity) {}

uint8_t* UsbIpOutput::Reserve(std::size_t n)
{
    if (capacity_ - size_ < n) {
        Compact();
        if (capacity_ - size_ < n) {
            std::size_t capacity = capacity_;
            // With 256 KiB unsent and 300 KiB wanted, 512 KiB would leave only 256 KiB free, so
            // the capacity goes on to 1 MiB.
            while (capacity - size_ < n)
                capacity *= 2;
            auto grown = std::make_unique<uint8_t[]>(capacity);
            std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
    }
    return data_.get() + size_;
}

void UsbIpOutput::Commit(std::size_t n, uint64_t due)
{
    size_ += n;
    // While earlier messages are held, one without a delay gets a mark too, so that it cannot
    // overtake them.
    if (due == 0 && held_.empty())
        released_ = size_;
    else
        held_.push_back({size_, due});
}

void UsbIpOutput::Release(uint64_t now)
{
    while (!held_.empty() && held_.front().due <= now) {
        released_ = held_.front().end;
        held_.pop_front();
    }
}

bool UsbIpOutput::Sendable(uint64_t now)
{
    Release(now);
    return released_ > sent_;
}

bool UsbIpOutput::NextDue(uint64_t& due) const
{
    if (held_.empty())
        return false;
    due = held_.front().due;
    return true;
}

bool UsbIpOutput::Flush(int socket, uint64_t now)
{
    Release(now);
    while (sent_ < released_) {
        const ssize_t n = ::send(socket, data_.get() + sent_, released_ - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        sent_ += static_cast<std::size_t>(n);
    }
    if (sent_ == size_)
        sent_ = released_ = size_ = 0;
    return true;
}

void UsbIpOutput::Compact()
{
    if (sent_ == 0)
        return;
    std::memmove(data_.get(), data_.get() + sent_, size_ - sent_);
    // Marks are offsets into the buffer, so they move down with the bytes.
    for (Mark& mark : held_)
        mark.end -= sent_;
    size_ -= sent_;
    released_ -= sent_;
    sent_ = 0;
}

} // namespace ostrelsim
