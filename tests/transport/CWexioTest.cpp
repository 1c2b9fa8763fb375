/*
 * Checks the device object CWexio and the timed write of CWexioPipe against the fixture's fake
 * server with its one default device. Most tests take the path from OnlyPath, open the object and
 * then look at the status codes that its open or closed state leads to. The last one scripts the
 * server to withhold an answer, so that a write has to be cancelled.
 */
#include "CWexio.h"

#include <gtest/gtest.h>

#include "CWexioPipe.h"
#include "UsbServerFixture.h"

namespace {

class WexioTest : public UsbServerTest {};

TEST_F(WexioTest, OpenTwiceKeepsTheFirstHandle)
{
    const std::string path = OnlyPath();
    CWexio device;
    ASSERT_EQ(device.Open(path.c_str()), 0u);
    EXPECT_EQ(device.Open(path.c_str()), KEL_USB_ALREADY_OPEN);
    // Reading the descriptor after the refused second open shows that the first handle still
    // works.
    uint8_t descriptor[CWexio::kDeviceDescriptorSize] = {};
    ASSERT_EQ(device.GetDeviceDescriptor(descriptor), 0u);
    // USB descriptors are little-endian, with the vendor at bytes 8 and 9 and the product at 10
    // and 11: 0x03 | 0x04 << 8 gives 0x0403.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, 0x0403);
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0x6001);
}

TEST_F(WexioTest, ControlOnAClosedObjectIsRefused)
{
    CWexio device;
    EXPECT_EQ(device.Control(KEL_IOCTL_DRIVER_INFO, nullptr, 0, nullptr, 0), KEL_USB_NOT_OPEN);
    const std::string path = OnlyPath();
    ASSERT_EQ(device.Open(path.c_str()), 0u);
    device.Close();
    // A repeated Close must do no harm.
    device.Close();
    EXPECT_EQ(device.Unconfigure(), KEL_USB_NOT_OPEN);
}

TEST_F(WexioTest, AnUnknownPathIsNotFound)
{
    CWexio device;
    EXPECT_EQ(device.Open("\\\\?\\usb#vid_0403&pid_6001#GONE#{x}"), KEL_USB_PATH_NOT_FOUND);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(WexioTest, InterfacesEndPastTheLastOne)
{
    HKelDeviceList list = CWexio::GetClassDevices(classGuid);
    ASSERT_NE(list, nullptr);
    CWexio device;
    // With one device, index 1 is the first past the end. The failed lookup must also leave no
    // path behind.
    EXPECT_EQ(device.GetInterfaceDetail(1, list, &classGuid), KEL_USB_NO_MORE_INTERFACES);
    EXPECT_EQ(device.GetInterfacePath(), nullptr);
    EXPECT_EQ(device.GetInterfaceDetail(0, nullptr, &classGuid), KEL_USB_INVALID_ARGUMENT);
    EXPECT_EQ(device.GetInterfaceDetail(0, list, nullptr), KEL_USB_INVALID_ARGUMENT);
    ASSERT_EQ(device.OpenInterface(0, list, &classGuid), 0u);
    EXPECT_EQ(device.OpenInterface(0, list, &classGuid), KEL_USB_ALREADY_OPEN);
    CWexio::DestroyClassDevices(list);
}

TEST_F(WexioTest, ReadsTheSerialNumberString)
{
    CWexio device;
    ASSERT_EQ(device.Open(OnlyPath().c_str()), 0u);
    uint8_t text[256] = {};
    uint32_t length = sizeof text;
    ASSERT_EQ(device.GetStringDescriptor(text, length, 3, 0), 0u);
    // Two header bytes plus eight UTF-16 characters of two bytes each make 18. The low byte of the
    // eighth character is at 2 + 2 * 7 = 16.
    ASSERT_EQ(length, 18u);
    EXPECT_EQ(text[2], 'F');
    EXPECT_EQ(text[16], '4');
}

TEST_F(WexioTest, AWriteThatTimesOutReturnsOnlyOnceTheCancelledWriteHasEnded)
{
    // The device never takes the bytes, and answers the cancel late.
    server.SetBulkHandler([](const CFakeUsbIpServer::Submit&, const CFakeUsbIpServer::RawSender&) {
        return true;
    });
    // The delay of 300 exceeds the write's limit of 100, so the cancel is still unanswered when
    // the write times out.
    server.AnswerUnlinks(true, 300);
    CWexioPipe pipe;
    ASSERT_EQ(pipe.Bind(OnlyPath().c_str(), 0x02), 0u);
    const uint8_t frame[] = {0x5A, 1, 0, 14};
    uint32_t length = sizeof frame;
    EXPECT_EQ(pipe.WriteSync(frame, length, 100), KEL_USB_TIMEOUT);
    EXPECT_EQ(length, 0u);
    // Already 1 when WriteSync returns, so the call waited for the cancel's answer and the frame
    // on the stack is no longer in use.
    EXPECT_EQ(server.State().unlinksAnswered, 1);
}

}  // namespace
