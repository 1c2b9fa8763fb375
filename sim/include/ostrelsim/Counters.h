#pragma once

#include <cstdint>

namespace ostrelsim {

// What a module has seen and done since it was created. Read with Module::GetCounters or waited on
// with Module::WaitFor. A reply is counted before it leaves, so a host holding it sees it counted.
struct Counters {
    uint64_t datagramsReceived = 0;
    uint64_t malformedDropped = 0;    // bad start mark, lengths or offsets not fitting the datagram
    uint64_t ignoredWhileSilent = 0;  // datagrams not looked at while silent
    uint64_t probesReceived = 0;
    uint64_t probesAnswered = 0;
    uint64_t probesDropped = 0;       // dropFirstProbes
    uint64_t requestsReceived = 0;    // well-formed request frames, repeats included
    uint64_t requestsRepeated = 0;    // same sequence number and bytes as the one before: same reply again
    uint64_t recordsAnswered = 0;     // reply records built for new requests
    uint64_t repliesSent = 0;         // reply frames handed to the socket (a duplicate counts once)
    uint64_t datagramsSent = 0;       // datagrams handed to the socket: probe replies, replies, duplicates
    uint64_t sendErrors = 0;          // of those, the ones the socket refused
    uint64_t textCommandsAccepted = 0;  // answered "#0#" (or the system string)
    uint64_t textCommandsRefused = 0;   // answered with an error reply
    uint64_t dynamicValuesSent = 0;     // values per listed probe in new 0x60 records
    uint64_t repliesDropped = 0;
    uint64_t repliesDelayed = 0;
    uint64_t delayOverflows = 0;        // delayed replies sent at once because every delay slot was busy
    uint64_t repliesDuplicated = 0;
    uint64_t garbageInjected = 0;
    uint64_t wrongSequenceInjected = 0;
    uint64_t oldTryIndexInjected = 0;
    uint64_t silentPeriods = 0;         // times the module went silent through silentAfterReplies

    // A virtual FTDI device on a UsbIpServer (frames come out of the bulk OUT stream; the frame
    // counters above count them as datagrams).
    uint64_t imports = 0;               // connections that imported the device
    uint64_t importsRefused = 0;        // refused because the device was imported already
    uint64_t connectionsClosed = 0;     // importing connections ended, for whatever reason
    uint64_t protocolErrors = 0;        // importing connections closed for a malformed or unknown message
    uint64_t controlRequests = 0;       // control transfers answered (stalls included)
    uint64_t urbsSubmitted = 0;         // CMD_SUBMIT received, every endpoint
    uint64_t urbsCompleted = 0;         // RET_SUBMIT sent
    uint64_t urbsStalled = 0;           // of those, answered with -32
    uint64_t urbsUnlinked = 0;          // cancelled by CMD_UNLINK before they completed (RET_UNLINK -104)
    uint64_t unlinksTooLate = 0;        // CMD_UNLINK for a request already completed (RET_UNLINK 0)
    uint64_t bulkOutBytes = 0;          // bytes taken from bulk OUT submits
    uint64_t bulkInBytes = 0;           // data bytes (status bytes not counted) sent in bulk IN packets
    uint64_t statusOnlyPackets = 0;     // IN reads completed with the two status bytes alone
    uint64_t inOverflows = 0;           // replies lost because the chip's transmit buffer was full

    Counters& operator+=(const Counters& other);
};

} // namespace ostrelsim
