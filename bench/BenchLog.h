// The arrival log the bare responder writes and the benchmark reads while both run: per socket a
// count and the arrival times (CLOCK_MONOTONIC ns) of its requests, in a file mapped by both.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kBenchMaxPorts = 64;
// The channel whose records the responder answers as full extended dynamic records.
constexpr uint8_t kBenchRecordChannel = 0x60;

// Values per probe in each reply the responder gives to a request for the recording channel
// alone: as many whole blocks as a frame of `frameSize` bytes holds behind its 14 bytes of
// headers and the record's 8-byte header.
constexpr uint32_t BenchValuesPerReply(uint32_t probes, uint32_t frameSize)
{
    return (frameSize - 14 - 8) / (4 * probes);
}

class CBenchLog {
public:
    CBenchLog() = default;
    ~CBenchLog()
    {
        if (m_base != nullptr)
            munmap(m_base, m_size);
    }
    CBenchLog(const CBenchLog&) = delete;
    CBenchLog& operator=(const CBenchLog&) = delete;

    // The responder's side: a new log of `ports` sockets with room for `capacity` arrivals each.
    bool Create(const char* path, uint32_t ports, uint64_t capacity)
    {
        return Map(path, O_RDWR | O_CREAT | O_TRUNC, ports, capacity, true);
    }
    // The benchmark's side: the log the responder made.
    bool Open(const char* path, uint32_t ports, uint64_t capacity)
    {
        return Map(path, O_RDWR, ports, capacity, false);
    }
    void Append(uint32_t port, uint64_t arrivalNs)
    {
        const uint64_t at = Count(port).load(std::memory_order_relaxed);
        if (at >= m_capacity)
            return;
        Times(port)[at] = arrivalNs;
        Count(port).store(at + 1, std::memory_order_release);
    }
    uint64_t Arrivals(uint32_t port) const
    {
        return Count(port).load(std::memory_order_acquire);
    }
    uint64_t At(uint32_t port, uint64_t index) const { return Times(port)[index]; }

private:
    bool Map(const char* path, int flags, uint32_t ports, uint64_t capacity, bool create)
    {
        m_ports = ports;
        m_capacity = capacity;
        m_size = (size_t{ports} + size_t{ports} * capacity) * sizeof(uint64_t);
        const int fd = open(path, flags | O_CLOEXEC, 0600);
        if (fd < 0 || (create && ftruncate(fd, static_cast<off_t>(m_size)) != 0)) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        void* base = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        m_base = base == MAP_FAILED ? nullptr : static_cast<uint64_t*>(base);
        return m_base != nullptr;
    }
    std::atomic<uint64_t>& Count(uint32_t port) const
    {
        return *reinterpret_cast<std::atomic<uint64_t>*>(m_base + port);
    }
    uint64_t* Times(uint32_t port) const { return m_base + m_ports + size_t{port} * m_capacity; }

    uint64_t* m_base = nullptr;
    size_t m_size = 0;
    uint32_t m_ports = 0;
    uint64_t m_capacity = 0;
};
