// A link object for device tests: it records every frame sent and lets the test answer it,
// from the exchange thread itself (a responder) or from the test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "CKelBaseTransportProvider.h"

using Bytes = std::vector<uint8_t>;

// The exchange thread sends while the test thread looks on, so m_mutex guards the recorded frames,
// the retries, the responder and the failure switch. A responder's answers are delivered from
// inside Send, so the device gets its reply before the send is reported as done.
class FakeProvider : public CKelBaseTransportProvider {
public:
    // Pieces to deliver in answer to one transmission (may be empty: no answer).
    using Responder = std::function<std::vector<Bytes>(const Bytes& request, size_t index)>;

    explicit FakeProvider(uint32_t maxSend = 800, uint32_t maxReceive = 800)
        : CKelBaseTransportProvider(KEL_BUS_XPORT)
    {
        m_maxSend = maxSend;
        m_maxReceive = maxReceive;
        AssignUniqueId("FAKE_1");
    }

    // Send copies the responder under the same lock, so a change takes effect with a later send
    // and does not disturb an answer in progress.
    void SetResponder(Responder responder)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_responder = std::move(responder);
    }
    void SetFailSends(bool fail)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_failSends = fail;
    }

    // The n-th frame sent (from 0), waiting for it up to a generous bound; empty if none came.
    Bytes WaitFrame(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_frames.size() > n; });
        // Returned by value, since m_frames may grow and move its elements as soon as the lock is
        // released.
        return m_frames.size() > n ? m_frames[n] : Bytes();
    }
    size_t FrameCount()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_frames.size();
    }
    uint64_t FailedSends()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_failedSends;
    }
    std::vector<uint8_t> Retries()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_retries;
    }
    void DeliverBytes(const Bytes& bytes) { Deliver(bytes.data(), static_cast<int32_t>(bytes.size())); }

    void PrepareRetry(uint8_t tryIndex) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_retries.push_back(tryIndex);
    }
    void FrameReceived(uint32_t) override {}
    KEL_STATUS Send(const uint8_t* data, int32_t length, uint32_t, uint32_t* sent) override
    {
        Responder responder;
        size_t index = 0;
        Bytes frame(data, data + length);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // A failed send is counted but not recorded, so it takes no frame index, wakes no
            // WaitFrame and leaves *sent untouched.
            if (m_failSends) {
                ++m_failedSends;
                return KEL_STATUS_FAILED;
            }
            index = m_frames.size();
            m_frames.push_back(frame);
            responder = m_responder;
        }
        m_changed.notify_all();
        *sent = static_cast<uint32_t>(length);
        // The copied responder is called without the lock. It may therefore use this object's
        // other methods, and so may the device while the pieces are delivered; m_mutex is not
        // recursive, so holding it here would deadlock them.
        if (responder) {
            for (const Bytes& piece : responder(frame, index))
                DeliverBytes(piece);
        }
        return KEL_STATUS_SUCCESS;
    }
    KEL_STATUS StartReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS StopReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS SendProbe(uint8_t) override { return KEL_STATUS_FAILED; }
    KEL_STATUS CheckProbeReply() override { return KEL_STATUS_FAILED; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_frames;
    std::vector<uint8_t> m_retries;
    Responder m_responder;
    bool m_failSends = false;
    uint64_t m_failedSends = 0;
};

// A reply frame to `request` with the given payload per record (same channels, same order).
// tryEcho/tryIndex go to bytes 4 and 5; sequence overrides the request's when not negative.
inline Bytes MakeReply(const Bytes& request, const std::vector<Bytes>& payloads,
                       uint8_t tryEcho = 0, uint8_t tryIndex = 0, int sequence = -1)
{
    const size_t n = request.at(1);
    size_t total = 8 + 6 * n;
    for (const Bytes& p : payloads)
        total += p.size();
    // Filled with zeros, so header bytes that are not set below, such as byte 1 of each record,
    // stay 0.
    Bytes reply(8 + 6 * n, 0);
    reply[0] = 0x5A;
    reply[1] = static_cast<uint8_t>(n);
    reply[2] = static_cast<uint8_t>(total >> 8);
    reply[3] = static_cast<uint8_t>(total);
    reply[4] = tryEcho;
    reply[5] = tryIndex;
    reply[6] = sequence < 0 ? request[6] : static_cast<uint8_t>(sequence >> 8);
    reply[7] = sequence < 0 ? request[7] : static_cast<uint8_t>(sequence);
    // Payloads lie behind all the record headers: two of 4 and 3 bytes get offsets 20 and 24 in a
    // frame of 27.
    size_t offset = 8 + 6 * n;
    for (size_t i = 0; i < n; ++i) {
        // A record for which no payload was passed gets length 0.
        const size_t len = i < payloads.size() ? payloads[i].size() : 0;
        uint8_t* h = &reply[8 + 6 * i];
        h[0] = request[8 + 6 * i];
        h[2] = static_cast<uint8_t>(len >> 8);
        h[3] = static_cast<uint8_t>(len);
        h[4] = static_cast<uint8_t>(offset >> 8);
        h[5] = static_cast<uint8_t>(offset);
        offset += len;
    }
    for (const Bytes& p : payloads)
        reply.insert(reply.end(), p.begin(), p.end());
    return reply;
}

// High byte first: 0x00 0x0A gives 10. The frame must have at least 8 bytes, as [] checks nothing.
inline uint16_t SequenceOf(const Bytes& frame) { return static_cast<uint16_t>(frame[6] << 8 | frame[7]); }
