/*
 * Tests a USB/IP server that simulates USB serial devices, from the device list and import through
 * control and bulk transfers to faults, malformed messages and shutdown. Each fixture test starts
 * a server in this process and talks to it through client connections. The server works alongside
 * the test, so the tests wait on its per-device counters before they take a step that depends on
 * earlier ones. Tests about timing restart the server on a hand-stepped clock, so a latency period
 * or delay passes only when they advance it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "SimClient.h"
#include "UsbIpTestClient.h"
#include "ostrelsim/UsbIpServer.h"

namespace simtest {
namespace {

using namespace ostrelsim;
using namespace std::chrono_literals;

// The command codes USB/IP gives its two kinds of answers. Tests pass them to the client's WaitFor
// together with the sequence number of the request.
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
// Linux's -EPIPE, the URB status that reports a stalled endpoint or a refused control request.
constexpr int32_t kStalled = -32;
constexpr uint16_t kFtdiVendor = 0x0403;

// Standard and vendor request types, as USB defines them.
constexpr uint8_t kFromDevice = 0x80, kToDevice = 0x00, kToEndpoint = 0x02, kFromEndpoint = 0x82;
// Bit 7 gives the direction, set for device to host, and bit 6 marks a vendor request, so 0xC0 is
// a vendor read.
constexpr uint8_t kVendorOut = 0x40, kVendorIn = 0xC0;
constexpr uint8_t kGetStatus = 0, kClearFeature = 1, kGetDescriptor = 6, kGetConfiguration = 8, kSetConfiguration = 9;

class UsbIpServerTest : public ::testing::Test {
protected:
    // Device 1-1 with serial SIM00001, device 1-2 without a serial-number string.
    void SetUp() override { StartServer(false); }
    // Some tests have stopped the server themselves by now, so this can be a second Stop.
    void TearDown() override { server->Stop(); }

    void StartServer(bool manualClock)
    {
        // A test that calls this again replaces the server from SetUp. Clients of the old one lose
        // their connection and must connect and import anew.
        if (server)
            server->Stop();
        UsbIpServerSettings settings;
        settings.devices.resize(2);
        settings.devices[1].serial = "SIM00002";
        // The serial text stays set, so the tests show that this flag alone withholds the string.
        settings.devices[1].hasSerial = false;
        if (manualClock)
            settings.clock = clock.Function();
        server = std::make_unique<UsbIpServer>(settings);
        server->Start();
    }

    std::unique_ptr<UsbIpTestClient> Connect() { return std::make_unique<UsbIpTestClient>(server->Port()); }

    // The device stays taken for as long as the returned client lives. A failed import is recorded
    // but the client is returned all the same.
    std::unique_ptr<UsbIpTestClient> Imported(const std::string& busId = "1-1")
    {
        auto client = Connect();
        EXPECT_EQ(client->Import(busId), 0u) << busId;
        return client;
    }

    std::vector<std::string> ListedBusIds()
    {
        const Bytes reply = Connect()->DeviceListReply();
        std::vector<std::string> ids;
        // Entries follow a 12-byte header in steps of 316: a 312-byte device record and 4 bytes
        // for its single interface. Two devices therefore start at 12 and 328. A device with more
        // interfaces would need a longer step.
        for (std::size_t at = 12; at + 312 <= reply.size(); at += 316)
            ids.emplace_back(reinterpret_cast<const char*>(&reply[at + 0x100]));
        return ids;
    }

    // Returns false when the counters do not satisfy the predicate within 10 seconds of real time,
    // even if the server runs on the manual clock.
    bool WaitFor(const std::function<bool(const Counters&)>& predicate, std::size_t device = 0)
    {
        return server->WaitFor(device, predicate, 10s);
    }

    // Reads (one outstanding at a time, of readLength) until a whole frame has come; checks the
    // packets of every read and returns the frame's bytes.
    Bytes ReadFrame(UsbIpTestClient& client, uint32_t readLength = 4096, std::vector<std::size_t>* reads = nullptr)
    {
        Bytes frame;
        // The length sits in bytes 2 and 3, so it is looked at only once four bytes are there. The
        // last read may also bring bytes of a following frame, and these are returned too.
        while (frame.size() < 4 || frame.size() < Be16(&frame[2])) {
            const std::optional<Completion> c = client.WaitFor(kRetSubmit, client.SubmitBulkIn(readLength));
            // On failure the partial frame is returned, so a caller that parses it fails as well
            // instead of waiting on.
            if (!c || c->status != 0) {
                ADD_FAILURE() << "read failed";
                return frame;
            }
            const Bytes payload = StrippedPackets(c->data);
            // Reads that brought only status bytes depend on timing, so they are left out of the
            // recorded sizes.
            if (reads != nullptr && !payload.empty())
                reads->push_back(payload.size());
            frame.insert(frame.end(), payload.begin(), payload.end());
        }
        return frame;
    }

    // Declared before the server so that it is destroyed after it: the server's clock function
    // points at this object.
    ManualClock clock;
    std::unique_ptr<UsbIpServer> server;
};

TEST_F(UsbIpServerTest, DeviceListRecordsByteForByte)
{
    auto client = Connect();
    const Bytes reply = client->DeviceListReply();
    // The 12-byte header and two entries of 316 bytes make 644.
    ASSERT_EQ(reply.size(), 12u + 2 * 316);
    // Version 0x0111, reply code 5, status 0 and a count of two devices, all big-endian.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 12), (Bytes{0x01, 0x11, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 2}));
    for (std::size_t device = 0; device < 2; ++device) {
        const std::string busId = "1-" + std::to_string(device + 1);
        // Starting from zeros makes the comparison cover the padding behind the strings and the
        // fields not set below.
        Bytes expected(316, 0);
        const std::string path = "/sys/devices/platform/ostrel-sim/usb1/" + busId;
        std::memcpy(expected.data(), path.data(), path.size());
        std::memcpy(expected.data() + 0x100, busId.data(), busId.size());
        PutBe32(expected, 0x120, 1);
        // Device numbers start at 2 here, so 1-1 is device 2 and 1-2 is device 3 on bus 1.
        PutBe32(expected, 0x124, static_cast<uint32_t>(device + 2));
        PutBe32(expected, 0x128, 2);  // full speed
        PutBe16(expected, 0x12C, kFtdiVendor);
        PutBe16(expected, 0x12E, 0x6001);
        PutBe16(expected, 0x130, 0x0600);
        expected[0x135] = 1;  // configuration value
        expected[0x136] = 1;  // configurations
        expected[0x137] = 1;  // interfaces
        expected[0x138] = expected[0x139] = expected[0x13A] = 0xFF;  // vendor-specific interface
        const auto at = reply.begin() + 12 + static_cast<long>(316 * device);
        EXPECT_EQ(Bytes(at, at + 316), expected) << busId;
    }
    EXPECT_TRUE(client->ClosedByServer());
}

TEST_F(UsbIpServerTest, AnImportedDeviceIsHiddenAndBusyUntilItsConnectionCloses)
{
    auto first = Imported("1-1");
    EXPECT_EQ(first->ImportedRecord().size(), 312u);
    // The bus number is in the upper half and the device number in the lower: bus 1, device 2.
    EXPECT_EQ(first->DevId(), 0x00010002u);
    EXPECT_EQ(ListedBusIds(), (std::vector<std::string>{"1-2"}));

    auto second = Connect();
    EXPECT_EQ(second->Import("1-1"), 2u);  // DEV_BUSY
    EXPECT_TRUE(second->ClosedByServer());
    auto unknown = Connect();
    EXPECT_EQ(unknown->Import("3-7"), 4u);  // NODEV
    EXPECT_TRUE(unknown->ClosedByServer());
    // Two imports failed but one is counted: the busy refusal belongs to device 0, while 3-7 names
    // no device that could count it.
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.importsRefused == 1; }));

    first.reset();
    // The server notices the closed connection in its own time. Listing or importing before this
    // wait could still find the device taken.
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.connectionsClosed == 1; }));
    EXPECT_EQ(ListedBusIds(), (std::vector<std::string>{"1-1", "1-2"}));
    EXPECT_EQ(Connect()->Import("1-1"), 0u);
}

TEST_F(UsbIpServerTest, DescriptorsAndTheSerialNumberString)
{
    auto client = Imported("1-1");
    // The upper byte of the value is the descriptor type and the lower one the index: 0x0100 asks
    // for the device descriptor, 0x0303 further down for string 3.
    const Completion device = client->Control(kFromDevice, kGetDescriptor, 0x0100, 0, 18);
    EXPECT_EQ(device.status, 0);
    EXPECT_EQ(device.data, (Bytes{18, 1, 0x00, 0x02, 0, 0, 0, 8, 0x03, 0x04, 0x01, 0x60, 0x00, 0x06, 1, 2, 3, 1}));

    // Hosts read the first 9 bytes to learn the total length, here 32, and then ask for the whole.
    // The two requests below follow that order.
    const Completion head = client->Control(kFromDevice, kGetDescriptor, 0x0200, 0, 9);
    EXPECT_EQ(head.data, (Bytes{9, 2, 32, 0, 1, 1, 0, 0x80, 45}));
    const Completion configuration = client->Control(kFromDevice, kGetDescriptor, 0x0200, 0, 255);
    // A request for 255 bytes is answered with what exists: 9 for the configuration, 9 for the
    // interface and 7 for each of two endpoints.
    ASSERT_EQ(configuration.data.size(), 32u);
    EXPECT_EQ(Bytes(configuration.data.begin() + 9, configuration.data.end()),
              (Bytes{9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2, 7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x02, 2, 64, 0, 0}));

    EXPECT_EQ(client->Control(kFromDevice, kGetDescriptor, 0x0300, 0, 255).data, (Bytes{4, 3, 0x09, 0x04}));
    const Completion serial = client->Control(kFromDevice, kGetDescriptor, 0x0303, 0x0409, 255);
    // Two header bytes and eight UTF-16 characters of two bytes each give the length 18.
    EXPECT_EQ(serial.data, (Bytes{18, 3, 'S', 0, 'I', 0, 'M', 0, '0', 0, '0', 0, '0', 0, '0', 0, '1', 0}));
    EXPECT_EQ(client->Control(kFromDevice, kGetDescriptor, 0x0304, 0, 255).status, kStalled);
    // Type 6 is the device qualifier, which a device that runs at full speed only answers with a
    // stall.
    EXPECT_EQ(client->Control(kFromDevice, kGetDescriptor, 0x0600, 0, 10).status, kStalled);

    // Both devices are now imported at once, each over its own connection.
    auto withoutSerial = Imported("1-2");
    const Completion other = withoutSerial->Control(kFromDevice, kGetDescriptor, 0x0100, 0, 18);
    ASSERT_EQ(other.data.size(), 18u);
    EXPECT_EQ(other.data[16], 0);  // no serial-number string
    EXPECT_EQ(withoutSerial->Control(kFromDevice, kGetDescriptor, 0x0303, 0x0409, 255).status, kStalled);
}

TEST_F(UsbIpServerTest, ConfigurationAndVendorRequests)
{
    auto client = Imported();
    EXPECT_EQ(client->Control(kToDevice, kSetConfiguration, 1, 0, 0).status, 0);
    EXPECT_EQ(client->Control(kFromDevice, kGetConfiguration, 0, 0, 1).data, Bytes{1});
    // The device has one configuration, numbered 1, so selecting 7 is refused.
    EXPECT_EQ(client->Control(kToDevice, kSetConfiguration, 7, 0, 0).status, kStalled);

    // Vendor request 10 reads the latency timer in milliseconds and request 9 sets it.
    EXPECT_EQ(client->Control(kVendorIn, 10, 0, 0, 1).data, Bytes{16});  // the chip's default latency
    EXPECT_EQ(client->Control(kVendorOut, 9, 5, 0, 0).status, 0);
    EXPECT_EQ(client->Control(kVendorIn, 10, 0, 0, 1).data, Bytes{5});
    EXPECT_EQ(server->Latency(0), 5);
    for (uint16_t purge : {0, 1, 2})
        EXPECT_EQ(client->Control(kVendorOut, 0, purge, 0, 0).status, 0) << purge;
    EXPECT_EQ(client->Control(kVendorOut, 0, 3, 0, 0).status, kStalled);
    EXPECT_EQ(client->Control(kVendorOut, 0x33, 0, 0, 0).status, kStalled);
    // A request whose direction differs from its transfer's.
    const uint32_t mixed = client->SubmitControl(SetupPacket(kVendorIn, 10, 0, 0, 1), 1, false, {0});
    // The setup packet asks for a read while the transfer around it is a write with one data byte.
    // The server must stall it rather than follow either.
    EXPECT_EQ(client->WaitFor(kRetSubmit, mixed)->status, kStalled);

    // A new import starts the chip afresh.
    client.reset();
    // Without this wait the next import could arrive while the old connection still holds the
    // device and be answered as busy.
    ASSERT_TRUE(WaitFor([](const Counters& c) { return c.connectionsClosed == 1; }));
    EXPECT_EQ(Imported()->Control(kVendorIn, 10, 0, 0, 1).data, Bytes{16});
}

TEST_F(UsbIpServerTest, AFrameSplitAcrossManyWritesIsAnsweredInPacketsWithStatusBytes)
{
    auto client = Imported();
    // With a latency of 1 ms the short packet at the end of a reply does not wait the default 16
    // ms.
    client->Control(kVendorOut, 9, 1, 0, 0);
    // 0x40 answers 48 probes: 8 + 6 + 192 = 206 bytes, more than three packets.
    const Bytes request = BuildFrame(10, {{0x40, {0}}});
    std::size_t at = 0;
    // The pieces grow from 1 to 5 bytes and start over. The request has 8 + 6 + 1 = 15 bytes, so
    // it goes out as 1, 2, 3, 4 and 5, and even its header is split.
    for (std::size_t piece = 1; at < request.size(); piece = piece % 5 + 1) {
        const std::size_t n = std::min(piece, request.size() - at);
        const uint32_t seqnum = client->SubmitBulkOut(Bytes(request.begin() + static_cast<long>(at),
                                                            request.begin() + static_cast<long>(at + n)));
        const std::optional<Completion> written = client->WaitFor(kRetSubmit, seqnum);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->status, 0);
        EXPECT_EQ(written->actual, n);
        at += n;
    }
    const Bytes frame = ReadFrame(*client);
    const std::optional<Reply> reply = ParseReply(frame);
    ASSERT_TRUE(reply) << frame.size();
    EXPECT_EQ(reply->sequence, 10);
    ASSERT_EQ(reply->records.size(), 1u);
    // 48 probes of 4 bytes each.
    EXPECT_EQ(reply->records[0].payload.size(), 192u);
    const Counters counters = server->GetCounters(0);
    EXPECT_EQ(counters.bulkOutBytes, request.size());
    // Five writes made up one request, so one reply is counted.
    EXPECT_EQ(counters.repliesSent, 1u);
}

TEST_F(UsbIpServerTest, FramesJoinedInOneWriteAndBytesBeforeTheStartMark)
{
    auto client = Imported();
    client->Control(kVendorOut, 9, 1, 0, 0);
    // Neither byte is the start mark 0x5A, so the server has to skip both to find the first frame.
    Bytes stream{0x00, 0x13};
    for (uint16_t sequence : {10, 11, 12}) {
        const Bytes frame = BuildFrame(sequence, {{0x44, {}}});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(stream));
    Bytes replies;
    // One read can bring several replies at once, so the loop counts bytes and the frames are cut
    // apart afterwards at 26 bytes each.
    while (replies.size() < 3 * 26) {
        const Bytes more = ReadFrame(*client);
        replies.insert(replies.end(), more.begin(), more.end());
    }
    ASSERT_EQ(replies.size(), 3u * 26);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<Reply> reply = ParseReply(Bytes(replies.begin() + static_cast<long>(26 * i),
                                                            replies.begin() + static_cast<long>(26 * (i + 1))));
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->sequence, 10 + i);
    }
}

// A read completes when it is full or at the first short packet; with nothing to send the chip
// answers the two status bytes once per latency period.
TEST_F(UsbIpServerTest, ReadsEndWhenFullOrAtTheFirstShortPacket)
{
    auto client = Imported();
    client->Control(kVendorOut, 9, 1, 0, 0);
    const std::optional<Completion> idle = client->WaitFor(kRetSubmit, client->SubmitBulkIn(4096));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->data, (Bytes{0x01, 0x60}));
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.statusOnlyPackets >= 1; }));

    client->WaitFor(kRetSubmit, client->SubmitBulkOut(BuildFrame(10, {{0x40, {0}}})));
    std::vector<std::size_t> reads;
    // A read of 64 bytes holds one packet, two status bytes and up to 62 of payload, so the sizes
    // recorded are those of the packets.
    const Bytes frame = ReadFrame(*client, 64, &reads);
    EXPECT_TRUE(ParseReply(frame));
    // 206 bytes: three full packets of 62, then 20 in a short one.
    EXPECT_EQ(reads, (std::vector<std::size_t>{62, 62, 62, 20}));

    client->WaitFor(kRetSubmit, client->SubmitBulkOut(BuildFrame(11, {{0x40, {0}}})));
    reads.clear();
    EXPECT_TRUE(ParseReply(ReadFrame(*client, 4096, &reads)));
    // The larger read goes on past the three full packets and ends at the short one, taking the
    // whole reply.
    EXPECT_EQ(reads, (std::vector<std::size_t>{206}));
}

// Fewer than 62 bytes wait for the latency timer, which expires every period (16 ms after an import)
// from the import, whenever the reads before completed.
TEST_F(UsbIpServerTest, TheLatencyTimerRunsFreely)
{
    StartServer(true);
    auto client = Imported();
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(ProbeFrame(1)));
    const uint32_t first = client->SubmitBulkIn(4096);
    // The write and the read make two. Both must have reached the server before the clock moves,
    // or the 10 ms step would prove nothing about a waiting read.
    ASSERT_TRUE(WaitFor([](const Counters& c) { return c.urbsSubmitted == 2; }));
    clock.AdvanceMs(10);
    // These 200 ms are real time, in which the manual clock stands still at 10 ms.
    EXPECT_FALSE(client->Next(200ms));
    clock.AdvanceMs(10);  // 20 ms: past the first expiry at 16
    const std::optional<Completion> probe = client->WaitFor(kRetSubmit, first);
    ASSERT_TRUE(probe);
    EXPECT_EQ(StrippedPackets(probe->data).size(), 14u);

    const uint32_t second = client->SubmitBulkIn(4096);
    // A timer restarted by the read completed at 20 ms would expire at 36, so an answer at 33
    // shows that it runs on from the import.
    clock.AdvanceMs(13);  // 33 ms: past the expiry at 32, though only 13 ms after the last read
    const std::optional<Completion> idle = client->WaitFor(kRetSubmit, second);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->data, (Bytes{0x01, 0x60}));
}

TEST_F(UsbIpServerTest, UnlinkBeforeAndAfterCompletion)
{
    StartServer(true);  // the latency period passes only when the test moves the clock
    auto client = Imported();
    // Nothing is queued and the clock stands still, so this read is sure to be pending when the
    // unlink arrives.
    const uint32_t waiting = client->SubmitBulkIn(4096);
    const std::optional<Completion> cancelled = client->WaitFor(kRetUnlink, client->Unlink(waiting));
    ASSERT_TRUE(cancelled);
    // Linux's -ECONNRESET, by which an unlink reports that it caught the request before it
    // completed.
    EXPECT_EQ(cancelled->status, -104);
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.urbsUnlinked == 1; }));

    // A full read completes at once; unlinked afterwards, its completion comes first and the unlink
    // answers 0.
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(BuildFrame(10, {{0x40, {0}}})));
    const uint32_t full = client->SubmitBulkIn(64);
    // Waits until the read has taken its 62 payload bytes, so that the unlink is certain to come
    // too late. The two status bytes are not in this count.
    ASSERT_TRUE(WaitFor([](const Counters& c) { return c.bulkInBytes == 62; }));
    const uint32_t late = client->Unlink(full);
    const std::optional<Completion> first = client->Next();
    const std::optional<Completion> second = client->Next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->command, kRetSubmit);
    EXPECT_EQ(first->seqnum, full);
    EXPECT_EQ(first->data.size(), 64u);
    EXPECT_EQ(second->command, kRetUnlink);
    EXPECT_EQ(second->seqnum, late);
    EXPECT_EQ(second->status, 0);

    // The cancelled read took nothing: the rest of the reply is all there.
    const uint32_t rest = client->SubmitBulkIn(4096);
    // The 144 bytes left are two full packets and 20 more. Those 20 wait for the latency timer, so
    // the clock has to pass 16 ms.
    clock.AdvanceMs(20);
    const std::optional<Completion> tail = client->WaitFor(kRetSubmit, rest);
    ASSERT_TRUE(tail);
    EXPECT_EQ(StrippedPackets(tail->data).size(), 206u - 62);
    EXPECT_EQ(server->GetCounters(0).unlinksTooLate, 1u);
}

TEST_F(UsbIpServerTest, AStalledEndpointFailsUntilTheHostClearsTheHalt)
{
    auto client = Imported();
    client->Control(kVendorOut, 9, 1, 0, 0);
    // Endpoints go by their USB address: 0x02 is the bulk endpoint for writes, 0x81 the one for
    // reads.
    server->SetStall(0, 0x02, true);
    const std::optional<Completion> refused = client->WaitFor(kRetSubmit, client->SubmitBulkOut(ProbeFrame(1)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, kStalled);
    // The endpoint status is two bytes, low byte first, and bit 0 says that the endpoint is
    // halted.
    EXPECT_EQ(client->Control(kFromEndpoint, kGetStatus, 0, 0x02, 2).data, (Bytes{1, 0}));
    // Feature 0 is the endpoint halt, and the index names the endpoint it is cleared on.
    EXPECT_EQ(client->Control(kToEndpoint, kClearFeature, 0, 0x02, 0).status, 0);
    EXPECT_EQ(client->Control(kFromEndpoint, kGetStatus, 0, 0x02, 2).data, (Bytes{0, 0}));
    EXPECT_EQ(client->WaitFor(kRetSubmit, client->SubmitBulkOut(ProbeFrame(1)))->status, 0);
    EXPECT_EQ(server->GetCounters(0).bulkOutBytes, 14u);  // the refused write was not taken

    // A stall fails the reads waiting on the endpoint and those that follow.
    StartServer(true);
    // The old client belonged to the server just replaced; assigning the new one drops it.
    client = Imported();
    const uint32_t waiting = client->SubmitBulkIn(4096);
    // The read must be waiting before the stall is set, otherwise both checks below would cover a
    // read that follows the stall.
    ASSERT_TRUE(WaitFor([](const Counters& c) { return c.urbsSubmitted == 1; }));
    server->SetStall(0, 0x81, true);
    EXPECT_EQ(client->WaitFor(kRetSubmit, waiting)->status, kStalled);
    EXPECT_EQ(client->WaitFor(kRetSubmit, client->SubmitBulkIn(4096))->status, kStalled);
    EXPECT_EQ(client->Control(kToEndpoint, kClearFeature, 0, 0x81, 0).status, 0);
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(ProbeFrame(2)));
    const uint32_t read = client->SubmitBulkIn(4096);
    // The 14 bytes of the probe reply do not fill a packet, so they come out with the latency
    // timer.
    clock.AdvanceMs(20);
    const std::optional<Completion> probe = client->WaitFor(kRetSubmit, read);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 0);
    EXPECT_EQ(StrippedPackets(probe->data).size(), 14u);
}

TEST_F(UsbIpServerTest, UnplugClosesTheConnectionAndLeavesTheListUntilReplug)
{
    auto client = Imported("1-1");
    server->Unplug(0);
    EXPECT_TRUE(client->ClosedByServer());
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.connectionsClosed == 1; }));
    EXPECT_EQ(ListedBusIds(), (std::vector<std::string>{"1-2"}));
    // An unplugged device is answered like an unknown one, with 4, and not as busy with 2.
    EXPECT_EQ(Connect()->Import("1-1"), 4u);

    server->Replug(0);
    EXPECT_EQ(ListedBusIds(), (std::vector<std::string>{"1-1", "1-2"}));
    client = Imported("1-1");
    client->Control(kVendorOut, 9, 1, 0, 0);
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(ProbeFrame(4)));
    // The reply echoes probe number 4 in byte 5 and sets the try echo flag before it. Its payload
    // offset is 14, where the request carried 0.
    EXPECT_EQ(ReadFrame(*client), (Bytes{0x5A, 0x01, 0x00, 0x0E, 0x01, 0x04, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0E}));
}

TEST_F(UsbIpServerTest, SplitRepliesAreCutAtEveryOffsetInTurn)
{
    auto client = Imported();
    client->Control(kVendorOut, 9, 1, 0, 0);
    server->SetSplitReplies(0, true);
    // 0x44 answers 8 + 6 + 12 = 26 bytes: cuts after 1, 2, ..., 25 bytes, then 1 again.
    for (std::size_t cut = 1; cut <= 26; ++cut) {
        const uint16_t sequence = static_cast<uint16_t>(10 + cut);
        client->WaitFor(kRetSubmit, client->SubmitBulkOut(BuildFrame(sequence, {{0x44, {}}})));
        std::vector<std::size_t> reads;
        // Each part ends in a packet that is not full, which completes the read. Even a 4096-byte
        // read therefore returns the two parts separately.
        const std::optional<Reply> reply = ParseReply(ReadFrame(*client, 4096, &reads));
        ASSERT_TRUE(reply) << cut;
        EXPECT_EQ(reply->sequence, sequence);
        // A cut of 3 gives reads of 3 and 23 bytes, and 25 gives 25 and 1. At 26 the turn starts
        // over with 1 and 25.
        EXPECT_EQ(reads, (std::vector<std::size_t>{cut % 26 == 0 ? 1 : cut, 26 - (cut % 26 == 0 ? 1 : cut)}));
    }
}

TEST_F(UsbIpServerTest, CompletionsAreDelayedInOrder)
{
    StartServer(true);
    auto client = Imported();
    server->SetCompletionDelayMs(0, 50);
    const uint32_t written = client->SubmitBulkOut(ProbeFrame(1));
    const uint32_t asked = client->SubmitControl(SetupPacket(kVendorIn, 10, 0, 0, 1), 1, true);
    // The counter rises when a request is done, before its delayed answer is sent. This wait makes
    // sure that both delays began at the clock's starting time.
    ASSERT_TRUE(WaitFor([](const Counters& c) { return c.urbsCompleted == 2; }));
    EXPECT_FALSE(client->Next(200ms));  // the clock has not moved
    clock.AdvanceMs(60);
    const std::optional<Completion> first = client->Next();
    const std::optional<Completion> second = client->Next();
    ASSERT_TRUE(first && second);
    // The control request could be answered on its own, but it must not overtake the write
    // submitted before it.
    EXPECT_EQ(first->seqnum, written);
    EXPECT_EQ(second->seqnum, asked);
    EXPECT_EQ(second->data, Bytes{16});
}

TEST_F(UsbIpServerTest, FrameFaultsApplyAsOnTheNetworkLink)
{
    auto client = Imported();
    client->Control(kVendorOut, 9, 1, 0, 0);
    FaultSettings faults;
    // A share of 1.0 hits every reply, so the outcome does not depend on chance.
    faults.duplicateShare = 1.0;
    server->SetFaults(0, faults);
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(BuildFrame(10, {{0x44, {}}})));
    for (int copy = 0; copy < 2; ++copy) {
        // 28 bytes hold two status bytes and one reply of 26, so a read is full after one copy and
        // leaves the second for the next pass.
        const std::optional<Reply> reply = ParseReply(ReadFrame(*client, 26 + 2));
        ASSERT_TRUE(reply) << copy;
        EXPECT_EQ(reply->sequence, 10);
    }
    EXPECT_EQ(server->GetCounters(0).repliesDuplicated, 1u);
}

TEST_F(UsbIpServerTest, ADelayedReplyWaitsInTheChipOnItsClock)
{
    StartServer(true);
    auto client = Imported();
    FaultSettings faults;
    faults.delayShare = 1.0;
    faults.delayMs = 50;
    server->SetFaults(0, faults);
    client->WaitFor(kRetSubmit, client->SubmitBulkOut(BuildFrame(10, {{0x44, {}}})));
    // The delay counts from when the reply was made, so the clock may move only after that.
    ASSERT_TRUE(WaitFor([](const Counters& c) { return c.repliesDelayed == 1; }));
    const uint32_t early = client->SubmitBulkIn(4096);
    clock.AdvanceMs(20);  // the latency period (16 ms) is over, the delay is not
    EXPECT_EQ(client->WaitFor(kRetSubmit, early)->data, (Bytes{0x01, 0x60}));
    const uint32_t late = client->SubmitBulkIn(4096);
    // The clock is now at 60 ms, past the 50 ms delay and a further latency expiry.
    clock.AdvanceMs(40);
    const std::optional<Completion> reply = client->WaitFor(kRetSubmit, late);
    ASSERT_TRUE(reply);
    const std::optional<Reply> frame = ParseReply(StrippedPackets(reply->data));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->sequence, 10);
}

// One message that must end its connection. Without an import the server reads it as an operation
// request, after one as a URB command.
struct HostileCase {
    const char* name;
    bool imported;  // sent after a successful import
    Bytes message;
    bool endsStream = false;  // the client ends its stream after the message (no protocol error)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

Bytes OpHeader(uint16_t version, uint16_t code)
{
    // The last four bytes are the status and stay 0.
    Bytes b(8);
    PutBe16(b, 0, version);
    PutBe16(b, 2, code);
    return b;
}

Bytes Submit(uint32_t devid, uint32_t direction, uint32_t endpoint, uint32_t length, uint32_t packets = 0)
{
    // Command 1 is a submit. Called with the right device id and fields in range, it gives a
    // well-formed header, so a case can spoil a single field and be refused for that alone.
    Bytes b = SubmitHeader(1, devid, direction, endpoint, length);
    PutBe32(b, 0x20, packets);
    return b;
}

// Inherits the fixture, so each case gets a fresh server with counters at zero.
class UsbIpServerHostileTest : public UsbIpServerTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(UsbIpServerHostileTest, ClosesTheConnectionAndServesOn)
{
    const HostileCase& c = GetParam();
    auto client = c.imported ? Imported() : Connect();
    client->Send(c.message);
    if (c.endsStream)
        client->EndStream();
    EXPECT_TRUE(client->ClosedByServer());
    // The counters belong to a device. A connection without an import has none, so only its
    // closing can be checked.
    if (c.imported) {
        const uint64_t errors = c.endsStream ? 0 : 1;
        EXPECT_TRUE(WaitFor([&](const Counters& n) { return n.connectionsClosed == 1 && n.protocolErrors == errors; }));
    }
    // The server still answers, and the device held by the closed connection is free again.
    EXPECT_EQ(ListedBusIds(), (std::vector<std::string>{"1-1", "1-2"}));
}

constexpr uint32_t kDevId = 0x00010002;

// The cases with a huge length send the header alone, so the server has to refuse on the announced
// length without waiting for data. The truncated ones end the stream, since until then the server
// can only wait for the rest.
INSTANTIATE_TEST_SUITE_P(
    Messages, UsbIpServerHostileTest,
    ::testing::Values(HostileCase{"WrongVersion", false, OpHeader(0x0106, 0x8005)},
                      HostileCase{"UnknownOpCode", false, OpHeader(0x0111, 0x8007)},
                      HostileCase{"ReplyCodeFromTheClient", false, OpHeader(0x0111, 0x0005)},
                      HostileCase{"UnknownCommand", true, [] {
                                      // A valid submit whose command code is then overwritten with
                                      // one that is not defined.
                                      Bytes b = Submit(kDevId, 0, 2, 0);
                                      PutBe32(b, 0, 7);
                                      return b;
                                  }()},
                      HostileCase{"ReturnFromTheClient", true, [] {
                                      Bytes b = Submit(kDevId, 1, 1, 64);
                                      PutBe32(b, 0, 3);
                                      return b;
                                  }()},
                      HostileCase{"HugeOutLength", true, Submit(kDevId, 0, 2, 0x7FFFFFFF)},
                      HostileCase{"HugeInLength", true, Submit(kDevId, 1, 1, 0xFFFFFFFF)},
                      HostileCase{"LengthOneBeyondTheLimit", true, Submit(kDevId, 1, 1, 65537)},
                      HostileCase{"WrongDevId", true, Submit(0x00010003, 1, 1, 64)},
                      HostileCase{"IsochronousPackets", true, Submit(kDevId, 1, 1, 64, 5)},
                      HostileCase{"DirectionTwo", true, Submit(kDevId, 2, 1, 64)},
                      HostileCase{"EndpointSixteen", true, Submit(kDevId, 1, 16, 64)},
                      HostileCase{"TruncatedOpHeader", false, {0x01, 0x11, 0x80}, true},
                      HostileCase{"TruncatedImport", false, [] {
                                      Bytes b = OpHeader(0x0111, 0x8003);
                                      // A full import request has 8 header bytes and a 32-byte bus
                                      // id; this one stops after 12 characters of the id.
                                      b.resize(20, '1');
                                      return b;
                                  }(), true},
                      HostileCase{"TruncatedUrbHeader", true, [] {
                                      Bytes b = Submit(kDevId, 1, 1, 64);
                                      b.resize(30);
                                      return b;
                                  }(), true},
                      HostileCase{"TruncatedOutData", true, [] {
                                      Bytes b = Submit(kDevId, 0, 2, 100);
                                      // The header announces 100 bytes and 99 follow.
                                      b.resize(b.size() + 99);
                                      return b;
                                  }(), true}),
    [](const ::testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.name); });

TEST_F(UsbIpServerTest, TooManyOutstandingReadsCloseTheConnection)
{
    StartServer(true);
    auto client = Imported();
    // Sends 129 reads. The clock stands still and nothing is queued, so none completes and all of
    // them count as outstanding.
    for (int i = 0; i <= 128; ++i)
        client->SubmitBulkIn(64);
    EXPECT_TRUE(client->ClosedByServer());
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.protocolErrors == 1; }));
}

// Half a header, half a submit and a client that never reads hold nothing up: others are served and
// Stop returns at once.
TEST_F(UsbIpServerTest, StalledConnectionsBlockNeitherOthersNorStop)
{
    auto halfHeader = Connect();
    halfHeader->Send({0x01, 0x11, 0x80});
    auto halfSubmit = Imported("1-1");
    Bytes partial = SubmitHeader(1, kDevId, 0, 2, 1000);
    // The 48-byte header arrives whole, but only 52 of the 1000 announced data bytes follow it.
    partial.resize(100);
    halfSubmit->Send(partial);
    auto notReading = Imported("1-2");
    // Zeros contain no start mark, so these writes cause no replies. The client leaves their
    // completions unread while it sends 6,000,000 bytes.
    for (int i = 0; i < 100; ++i)
        notReading->SubmitBulkOut(Bytes(60000, 0x00));
    // Both devices are imported, so the list is empty, but getting it at all shows that new
    // connections are still served.
    EXPECT_EQ(ListedBusIds(), std::vector<std::string>{});
    EXPECT_TRUE(WaitFor([](const Counters& c) { return c.bulkOutBytes == 100 * 60000; }, 1));
    // A submit counts once its data is complete, which the half one never is.
    EXPECT_EQ(server->GetCounters(0).urbsSubmitted, 0u);

    // Stop runs on its own thread so that the wait below can time it.
    auto stopped = std::async(std::launch::async, [&] { server->Stop(); });
    EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(halfHeader->ClosedByServer());
    EXPECT_TRUE(halfSubmit->ClosedByServer());
    EXPECT_TRUE(notReading->ClosedByServer());
}

TEST_F(UsbIpServerTest, RestartedServerComesBackOnItsPort)
{
    // Taken before the stop, to show that a restart keeps the port and clients can come back to
    // the same address.
    const uint16_t port = server->Port();
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    server->Start();
    EXPECT_EQ(server->Port(), port);
    EXPECT_EQ(server->Endpoint(), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(server->BusId(1), "1-2");
    EXPECT_EQ(ListedBusIds().size(), 2u);
}

TEST(UsbIpServerAddressTest, OnlyLoopbackAddressesUnlessAllowed)
{
    // Uses no fixture, since Start has to throw before anything listens. The loopback names
    // localhost and ::1 are refused too, as neither is IPv4 text.
    ExpectOnlyLoopbackAddresses<UsbIpServer, UsbIpServerSettings>();
}

} // namespace
} // namespace simtest
