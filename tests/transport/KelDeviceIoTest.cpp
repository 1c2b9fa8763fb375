/*
 * Drives the device functions for opening, control requests, overlapped reads and writes, and
 * cancelling, and compares their results with what the fake server saw. BoundHandle opens a path
 * and binds one endpoint; a transfer is then started, reports that it is pending, and is finished
 * through Result. The server is scripted per test with queued input, a bulk handler or withheld
 * unlink answers. The later tests cover broken replies and late answers, where a request must
 * still end and a released buffer must stay untouched.
 */
#include "KelDeviceIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "KelUsbCodes.h"
#include "UsbServerFixture.h"

namespace {

using Device = CFakeUsbIpServer::Device;
using Submit = CFakeUsbIpServer::Submit;
using Raw = std::vector<uint8_t>;

// One handle open on the fake server's device and bound to an endpoint.
struct BoundHandle {
    HKelDevice handle = nullptr;
    // Shared by every request of this handle, so one request must be finished before the next
    // begins.
    CKelOverlapped overlapped;
    // The constructor cannot return a status, so the results of opening and binding are kept here
    // for the test to check.
    uint32_t opened = 0;
    uint32_t bound = 0;

    BoundHandle(const std::string& path, uint8_t endpoint)
    {
        opened = KelOpenDeviceFile(path.c_str(), handle);
        bound = Ioctl(KEL_IOCTL_BIND_PIPE, &endpoint, 1);
    }
    // Members are destroyed after this body, so the overlapped object still exists while the
    // handle is closed, even with a read outstanding.
    ~BoundHandle() { KelCloseDeviceFile(handle); }

    // Makes a control request synchronous: a pending one is waited for and its final status
    // returned, any other status is passed on as it is. The transferred count is dropped.
    uint32_t Ioctl(uint32_t code, const void* in = nullptr, uint32_t inLength = 0)
    {
        uint32_t status = KelDeviceIoControl(handle, code, in, inLength, nullptr, 0, nullptr,
                                             overlapped);
        uint32_t ignored = 0;
        if (status == KEL_ERROR_IO_PENDING)
            status = KelGetOverlappedResult(handle, overlapped, ignored, true);
        return status;
    }
    // Waits for the request last started on this handle and gives its status and byte count.
    uint32_t Result(uint32_t& transferred)
    {
        return KelGetOverlappedResult(handle, overlapped, transferred, true);
    }
};

class DeviceIoTest : public UsbServerTest {};

TEST_F(DeviceIoTest, ListsTheDeviceUnderASystemStylePathWithItsSerialNumber)
{
    // The path is made of vendor, product, serial number and class. The class appears in lower
    // case although the settings hold it in upper case.
    EXPECT_EQ(OnlyPath(),
              "\\\\?\\usb#vid_0403&pid_6001#FT12AB34#{6e7b1d60-3f2a-4c1e-9b0d-2a5f8c7e4d11}");
}

TEST_F(DeviceIoTest, AClassWithoutSettingsListsNothing)
{
    // Replaces the whole settings file, so the tested class has no section left while the server
    // keeps running.
    WriteSettings({server.Endpoint()}, "{00000000-0000-0000-0000-000000000001}");
    EXPECT_TRUE(ListPaths().empty());
}

class DeviceWithoutSerialTest : public UsbServerTest {
protected:
    DeviceWithoutSerialTest() : UsbServerTest({Device{"1-2", 0x0403, 0x6001, ""}}) {}
};

TEST_F(DeviceWithoutSerialTest, IsNamedByItsPlaceOnTheServer)
{
    const std::string port = server.Endpoint().substr(server.Endpoint().find(':') + 1);
    EXPECT_EQ(OnlyPath(), "\\\\?\\usb#vid_0403&pid_6001#127.0.0.1_" + port +
                              "_1-2#{6e7b1d60-3f2a-4c1e-9b0d-2a5f8c7e4d11}");
}

TEST_F(DeviceIoTest, HandlesOfOneDeviceShareOneImportThatStaysListed)
{
    const std::string path = OnlyPath();
    // The listing's own brief import has ended on the server's side.
    ASSERT_TRUE(server.WaitFor([](const auto& seen) { return seen.activeImports == 0; }));
    BoundHandle first(path, 0x81);
    BoundHandle second(path, 0x02);
    ASSERT_EQ(first.opened, 0u);
    ASSERT_EQ(second.opened, 0u);
    // Two handles on different endpoints, yet the server counts a single import.
    EXPECT_EQ(server.State().activeImports, 1);
    // The server hides the device it exported; the driver lists it all the same.
    EXPECT_EQ(ListPaths(), std::vector<std::string>{path});
}

TEST_F(DeviceIoTest, APathNeverListedIsNotFound)
{
    HKelDevice handle = nullptr;
    EXPECT_EQ(KelOpenDeviceFile("\\\\?\\usb#vid_0403&pid_6001#NOPE#{x}", handle),
              KEL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(DeviceIoTest, BulkReadsAndWritesReachTheDevice)
{
    const std::string path = OnlyPath();
    BoundHandle in(path, 0x81);
    BoundHandle out(path, 0x02);
    uint8_t data[64] = {};
    // Nothing is queued yet, so the read has to stay pending until QueueIn supplies the bytes.
    ASSERT_EQ(KelReadFile(in.handle, data, sizeof data, in.overlapped), KEL_ERROR_IO_PENDING);
    server.QueueIn({0x01, 0x60, 'o', 'k'});
    uint32_t got = 0;
    ASSERT_EQ(in.Result(got), 0u);
    // The two status bytes are still there: this level hands on the raw transfer, and CUf_Reader
    // strips them.
    EXPECT_EQ(Raw(data, data + got), (Raw{0x01, 0x60, 'o', 'k'}));

    const uint8_t frame[] = {0x5A, 1, 0, 14};
    ASSERT_EQ(KelWriteFile(out.handle, frame, sizeof frame, out.overlapped), KEL_ERROR_IO_PENDING);
    ASSERT_EQ(out.Result(got), 0u);
    EXPECT_EQ(got, sizeof frame);
    EXPECT_EQ(server.State().out, Raw(frame, frame + sizeof frame));
}

TEST_F(DeviceIoTest, TransfersAgainstThePipeDirectionAreRefused)
{
    const std::string path = OnlyPath();
    BoundHandle in(path, 0x81);
    uint8_t data[4] = {};
    // Refused at once instead of pending, so there is no result to wait for.
    EXPECT_EQ(KelWriteFile(in.handle, data, sizeof data, in.overlapped),
              KEL_ERROR_INVALID_FUNCTION);
}

TEST_F(DeviceIoTest, CancelEndsAnOutstandingReadAsAborted)
{
    BoundHandle in(OnlyPath(), 0x81);
    uint8_t data[64];
    ASSERT_EQ(KelReadFile(in.handle, data, sizeof data, in.overlapped), KEL_ERROR_IO_PENDING);
    // Success here only means that the cancel was accepted. The read's own end still has to be
    // fetched through Result.
    EXPECT_EQ(KelCancelIo(in.handle), 0u);
    uint32_t got = 0;
    EXPECT_EQ(in.Result(got), KEL_ERROR_OPERATION_ABORTED);
    EXPECT_EQ(server.State().unlinks, 1);
}

TEST_F(DeviceIoTest, ResetPipeClearsTheEndpointHalt)
{
    BoundHandle in(OnlyPath(), 0x81);
    ASSERT_EQ(in.Ioctl(KEL_IOCTL_RESET_PIPE), 0u);
    const Submit last = server.State().submits.back();
    // The standard CLEAR_FEATURE request to an endpoint: type 0x02, request 1, feature 0
    // (ENDPOINT_HALT), index 0x81 and no data.
    const uint8_t clearHalt[8] = {0x02, 1, 0, 0, 0x81, 0, 0, 0};
    EXPECT_EQ(std::memcmp(last.setup, clearHalt, 8), 0);
}

TEST_F(DeviceIoTest, AStalledReadFailsAndTheDeviceStays)
{
    server.SetBulkHandler([](const Submit& s, const CFakeUsbIpServer::RawSender& send) {
        // USB/IP carries Linux error numbers; -32 is EPIPE, which reports a stalled endpoint.
        send(CFakeUsbIpServer::RetSubmit(s.seqnum, -32, {}, 0));
        return true;
    });
    BoundHandle in(OnlyPath(), 0x81);
    uint8_t data[64];
    ASSERT_EQ(KelReadFile(in.handle, data, sizeof data, in.overlapped), KEL_ERROR_IO_PENDING);
    uint32_t got = 0;
    EXPECT_EQ(in.Result(got), KEL_ERROR_GEN_FAILURE);
    // Pending again, so the stall ended one request and not the connection. After a removal this
    // call would fail at once, as the hostile reply test expects.
    EXPECT_EQ(KelReadFile(in.handle, data, sizeof data, in.overlapped), KEL_ERROR_IO_PENDING);
}

// A server reply that the driver cannot trust.
struct HostileReply {
    const char* name;
    // Builds the raw bytes to send from the submit, whose sequence number most cases need. A plain
    // function pointer is enough because the lambdas capture nothing.
    Raw (*reply)(const Submit&);
};

void PrintTo(const HostileReply& reply, std::ostream* os)
{
    *os << reply.name;
}

// Builds a reply header with another command. The field is a big-endian 32-bit number at the
// start, so byte 3 is its low byte and only commands up to 255 fit: 7 becomes 00 00 00 07.
Raw Header(uint32_t command, uint32_t seqnum)
{
    Raw header = CFakeUsbIpServer::RetSubmit(seqnum, 0, {}, 0);
    header[3] = static_cast<uint8_t>(command);
    return header;
}

// The driver asks for 64 bytes, so 100 are too many. Adding 1000 to the sequence number names a
// request that was never made. Command 7 does not exist in USB/IP, and 4 answers an unlink.
const HostileReply kHostileReplies[] = {
    {"LongerThanAsked",
     [](const Submit& s) { return CFakeUsbIpServer::RetSubmit(s.seqnum, 0, Raw(100, 1), 100); }},
    {"UnknownSeqnum",
     [](const Submit& s) { return CFakeUsbIpServer::RetSubmit(s.seqnum + 1000, 0, {}, 0); }},
    {"UnknownCommand", [](const Submit& s) { return Header(7, s.seqnum); }},
    {"UnlinkReplyNeverAsked", [](const Submit& s) { return Header(4, s.seqnum + 1000); }},
    {"ConnectionClosed", [](const Submit&) { return Raw{}; }},
    {"StallInTheHeader",
     [](const Submit& s) {
         Raw reply = Header(3, s.seqnum);
         // A USB/IP header has 48 bytes, so the receiver is left waiting for the other 28. The
         // last case does the same in the data, announcing 64 bytes and sending 10.
         reply.resize(20);
         return reply;
     }},
    {"StallInTheData",
     [](const Submit& s) { return CFakeUsbIpServer::RetSubmit(s.seqnum, 0, Raw(10, 1), 64); }},
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface instead of TestWithParam.
class HostileServerTest : public UsbServerTest,
                          public ::testing::WithParamInterface<HostileReply> {};

TEST_P(HostileServerTest, EndsEveryRequestAsRemoved)
{
    const HostileReply hostile = GetParam();
    // Captured by value, so the handler does not depend on a local variable of the test.
    server.SetBulkHandler([hostile](const Submit& s, const CFakeUsbIpServer::RawSender& send) {
        send(hostile.reply(s));
        return true;
    });
    const std::string path = OnlyPath();
    // On the heap, so that the handle can be closed in the middle of the test.
    auto in = std::make_unique<BoundHandle>(path, 0x81);
    auto buffer = std::make_unique<uint8_t[]>(64);
    ASSERT_EQ(KelReadFile(in->handle, buffer.get(), 64, in->overlapped), KEL_ERROR_IO_PENDING);
    uint32_t got = 0;
    EXPECT_EQ(in->Result(got), KEL_USB_DEVICE_REMOVED);
    // Once the device counts as removed, new requests fail immediately and never become pending.
    EXPECT_EQ(KelReadFile(in->handle, buffer.get(), 64, in->overlapped), KEL_USB_DEVICE_REMOVED);
    EXPECT_EQ(in->Ioctl(KEL_IOCTL_RESET_PIPE), KEL_USB_DEVICE_REMOVED);
    in.reset();
    // The removed import is not reused: the device is imported afresh.
    BoundHandle again(path, 0x81);
    EXPECT_EQ(again.opened, 0u);
    EXPECT_EQ(again.bound, 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileServerTest, ::testing::ValuesIn(kHostileReplies),
                         [](const ::testing::TestParamInfo<HostileReply>& param) { return std::string(param.param.name); });

TEST_F(DeviceIoTest, AnUnlinkNeverAnsweredEndsTheConnection)
{
    server.AnswerUnlinks(false);
    BoundHandle in(OnlyPath(), 0x81);
    uint8_t data[64];
    ASSERT_EQ(KelReadFile(in.handle, data, sizeof data, in.overlapped), KEL_ERROR_IO_PENDING);
    // The cancel needs the server's answer to complete. As none comes, the read ends as removed,
    // not as aborted like in the test with an answering server.
    KelCancelIo(in.handle);
    uint32_t got = 0;
    EXPECT_EQ(in.Result(got), KEL_USB_DEVICE_REMOVED);
}

TEST_F(DeviceIoTest, AReadOfAClosedHandleNeverTouchesItsBuffer)
{
    server.AnswerUnlinks(false);
    const std::string path = OnlyPath();
    // Holds the shared import open, so that closing the other handle leaves a connection on which
    // the late answer can arrive.
    BoundHandle keeper(path, 0x02);
    auto in = std::make_unique<BoundHandle>(path, 0x81);
    auto buffer = std::make_unique<uint8_t[]>(64);
    ASSERT_EQ(KelReadFile(in->handle, buffer.get(), 64, in->overlapped), KEL_ERROR_IO_PENDING);
    // The read must have reached the server before the handle closes. The count includes submits
    // made before the read, so it has to change if opening or binding sends more or fewer.
    ASSERT_TRUE(server.WaitFor([](const auto& seen) { return seen.submits.size() >= 3; }));
    in.reset();
    // Freed before the answer arrives, so any late write into it would be a use after free that a
    // memory checker can report.
    buffer.reset();
    // The server answers the read now; its bytes go nowhere.
    server.QueueIn(Raw(64, 0xEE));
    const uint8_t frame[] = {1, 2, 3};
    uint32_t got = 0;
    // A write that completes on the same connection shows that the late answer was consumed and
    // the stream is still in step.
    ASSERT_EQ(KelWriteFile(keeper.handle, frame, sizeof frame, keeper.overlapped),
              KEL_ERROR_IO_PENDING);
    EXPECT_EQ(keeper.Result(got), 0u);
}

}  // namespace
