/*
 * Tests FTDI discovery, first with settings alone and then against a USB/IP server on loopback
 * that plays the device. Enumerate sends a 14-byte probe as a bulk OUT transfer; the fixture's
 * handler completes it, builds a reply with the function the test has set and queues that for the
 * next bulk IN request. Whether the device is listed then depends on that reply. The reply
 * function and the probe counter are shared between the test and the server's handler, hence the
 * lock and the atomic.
 */
#include "CKel_Ftdi_Enumerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "CFakeProvider.h"
#include "CKelCfg.h"
#include "CKel_Ftdi_Tp.h"
#include "UsbServerFixture.h"

namespace {

using Raw = std::vector<uint8_t>;
using Submit = CFakeUsbIpServer::Submit;

// Class entries are numbered from 1, so classes[0] becomes Guid1.
void FtdiConfig(CKelCfg& cfg, const std::vector<std::string>& classes)
{
    cfg.SetString("System", "FTDI", "ON");
    for (size_t i = 0; i < classes.size(); ++i)
        cfg.SetString("FTDI", ("Guid" + std::to_string(i + 1)).c_str(), classes[i].c_str());
    cfg.SetDword("FTDI", "EnumTimeout", 60);
    cfg.SetDword("FTDI", "EnumRetry", 0);
}

// Only the exact text ON enables the link; lower case counts as off. The value 77 shows that the
// count is left alone, so a caller must set it beforehand.
TEST(FtdiEnumeratorTest, NothingToSearchLeavesTheCountUnwritten)
{
    for (const char* link : {"OFF", "on", ""}) {
        CKelCfg cfg;
        FtdiConfig(cfg, {kUsbTestClass});
        cfg.SetString("System", "FTDI", link);
        CKel_Ftdi_Enumerator enumerator;
        uint32_t count = 77;
        EXPECT_EQ(enumerator.Enumerate(count, cfg), KEL_STATUS_NO_DEVICES) << link;
        EXPECT_EQ(count, 77u);
    }
}

// The test class cut to 36 characters plus a brace has 37, and with a 0 appended it has 39: one to
// either side of the 38 that a class entry needs.
TEST(FtdiEnumeratorTest, AClassEntryOfTheWrongLengthIsSkipped)
{
    // 37 characters are skipped and the scan goes on; 39 do not fit and end it.
    const std::string shortClass = std::string(kUsbTestClass).substr(0, 36) + "}";
    const std::string longClass = std::string(kUsbTestClass) + "0";
    CKel_Ftdi_Enumerator enumerator;
    uint32_t count = 77;
    CKelCfg shortEntry;
    FtdiConfig(shortEntry, {shortClass});
    EXPECT_EQ(enumerator.Enumerate(count, shortEntry), KEL_STATUS_NO_DEVICES);
    CKelCfg longEntry;
    FtdiConfig(longEntry, {longClass, kUsbTestClass});
    EXPECT_EQ(enumerator.Enumerate(count, longEntry), KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(count, 77u);
}

// The link type is checked first. A provider of the right type but without a connection record has
// nothing to build an id from and stays without one.
TEST(FtdiEnumeratorTest, AssignUniqueIdAcceptsOnlyItsOwnLink)
{
    CKel_Ftdi_Enumerator enumerator;
    CFakeProvider xport(KEL_BUS_XPORT);
    CFakeProvider ftdi(KEL_BUS_FTDI);
    EXPECT_EQ(enumerator.AssignUniqueId(xport), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(enumerator.AssignUniqueId(ftdi), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_FALSE(ftdi.IdValid());
}

// The measuring system behind the chip, as far as discovery goes: it answers each probe with
// the reply that `reply` makes of it, in one IN packet after the 2 status bytes.
class FtdiDeviceTest : public UsbServerTest {
protected:
    // The default is one device with the server's default ids and serial number.
    explicit FtdiDeviceTest(std::vector<CFakeUsbIpServer::Device> devices = {{}})
        : UsbServerTest(std::move(devices))
    {
    }

    void SetUp() override
    {
        UsbServerTest::SetUp();
        server.SetBulkHandler([this](const Submit& s, const CFakeUsbIpServer::RawSender& send) {
            // Everything else, IN requests included, is left to the server's own handling.
            if (s.in || s.data.size() != 14 || s.data[0] != 0x5A)
                return false;
            // Completes the OUT transfer with its full length before the reply is queued, so the
            // sender sees its write succeed even when no reply follows.
            send(CFakeUsbIpServer::RetSubmit(s.seqnum, 0, {}, s.length));
            // Counted before the reply is made, so probes that stay unanswered count too.
            ++probes;
            Raw packet = {0x01, 0x60};
            const Raw answer = Reply()(s.data);
            packet.insert(packet.end(), answer.begin(), answer.end());
            // An empty answer queues nothing at all, not even the 2 status bytes, so the IN
            // request is left waiting as with a silent device.
            if (!answer.empty())
                server.QueueIn(packet);
            return true;
        });
    }

    // Drops the status and returns the count, which starts at 0 because Enumerate leaves it
    // unwritten when there is nothing to search. The settings are new for each call but the
    // enumerator is kept, so a second call tests enumerating again.
    uint32_t Enumerate(const std::vector<std::string>& classes = {kUsbTestClass})
    {
        uint32_t count = 0;
        CKelCfg cfg;
        FtdiConfig(cfg, classes);
        enumerator.Enumerate(count, cfg);
        return count;
    }

    std::string IdOf(uint32_t index)
    {
        uint32_t bus = 0;
        char id[KEL_UNIQUEID_FIELD] = {};
        EXPECT_EQ(enumerator.GetDeviceInfo(index, bus, id), KEL_STATUS_SUCCESS);
        EXPECT_EQ(bus, KEL_BUS_FTDI);
        return id;
    }

    // A well-formed reply, echoing the probe's try fields.
    static Raw GoodReply(const Raw& probe) { return {0x5A, 0, 0, 8, 1, probe[5], 0, 1}; }

    void SetReply(std::function<Raw(const Raw&)> make)
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        m_reply = std::move(make);
    }
    // Returns a copy, so the lock is free again by the time the handler calls the function.
    std::function<Raw(const Raw&)> Reply()
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        return m_reply;
    }

    std::atomic<int> probes{0};
    CKel_Ftdi_Enumerator enumerator;

private:
    std::mutex m_replyLock;
    std::function<Raw(const Raw&)> m_reply = GoodReply;
};

// The id joins vendor, product and release, each as 4 hex digits, with the serial number.
TEST_F(FtdiDeviceTest, FindsTheDeviceAndNamesItByItsIdsAndSerialNumber)
{
    EXPECT_EQ(Enumerate(), 1u);
    EXPECT_EQ(IdOf(0), "FTDI_0403_6001_0600_FT12AB34");
}

// Both classes point to the same server, so one device is met twice and must give a single entry.
TEST_F(FtdiDeviceTest, ADeviceFoundUnderTwoClassesIsListedOnce)
{
    const char* other = "{11111111-2222-3333-4444-555555555555}";
    WriteSections({{kUsbTestClass, {server.Endpoint()}}, {other, {server.Endpoint()}}});
    EXPECT_EQ(Enumerate({kUsbTestClass, other}), 1u);
}

TEST_F(FtdiDeviceTest, ADeviceThatNeverAnswersIsDropped)
{
    SetReply([](const Raw&) { return Raw{}; });
    EXPECT_EQ(Enumerate(), 0u);
    // Its import has been given up.
    EXPECT_TRUE(server.WaitFor([](const auto& seen) { return seen.activeImports == 0; }));
}

TEST_F(FtdiDeviceTest, AnOpenDeviceEnumeratedAgainKeepsItsProviderAndIsNotProbed)
{
    ASSERT_EQ(Enumerate(), 1u);
    CKelBaseTransportProvider* provider = nullptr;
    ASSERT_EQ(enumerator.GetProviderToOpen(0, provider), KEL_STATUS_SUCCESS);
    // Marks the provider as open without opening it, which is enough for the next enumeration to
    // keep it.
    provider->SetInUse(true);
    // The count must still be the same after the second enumeration, which shows that no further
    // probe was sent.
    const int probed = probes;
    ASSERT_EQ(Enumerate(), 1u);
    CKelBaseTransportProvider* again = nullptr;
    ASSERT_EQ(enumerator.GetProviderToOpen(0, again), KEL_STATUS_SUCCESS);
    EXPECT_EQ(again, provider);
    EXPECT_EQ(probes, probed);
    // Not found again: unlisted while in use.
    WriteSettings({});
    EXPECT_EQ(Enumerate(), 0u);
    provider->SetInUse(false);
}

TEST_F(FtdiDeviceTest, SendReportsNoDevicesOnceTheDeviceIsGone)
{
    ASSERT_EQ(Enumerate(), 1u);
    CKelBaseTransportProvider* provider = nullptr;
    ASSERT_EQ(enumerator.GetProviderToOpen(0, provider), KEL_STATUS_SUCCESS);
    ASSERT_EQ(provider->Open(), KEL_STATUS_SUCCESS);
    // The handler looks only at the size and the first byte, so it takes this frame for a probe as
    // well: it completes the transfer and queues a reply.
    const uint8_t frame[14] = {0x5A, 1, 0, 14, 0, 0, 0, 10, 0x40, 0, 0, 0, 0, 0};
    uint32_t sent = 0;
    ASSERT_EQ(provider->Send(frame, sizeof frame, 0, &sent), KEL_STATUS_SUCCESS);
    EXPECT_EQ(sent, sizeof frame);
    server.Unplug();
    // Starts as success so that the loop runs at least once; it ends at the first loss reported,
    // or after 100 sends.
    KEL_STATUS status = KEL_STATUS_SUCCESS;
    // The driver learns of the loss from the connection; a send in between may still go out.
    for (int i = 0; i < 100 && status != KEL_STATUS_NO_DEVICES; ++i)
        status = provider->Send(frame, sizeof frame, 0, &sent);
    EXPECT_EQ(status, KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(provider->StartReception(), KEL_STATUS_FAILED);
}

class FtdiWithoutSerialTest : public FtdiDeviceTest {
protected:
    // The empty serial is the point here; bus id 1-3 makes the fallback name easy to recognise.
    FtdiWithoutSerialTest() : FtdiDeviceTest({CFakeUsbIpServer::Device{"1-3", 0x0403, 0x6001, ""}})
    {
    }
};

TEST_F(FtdiWithoutSerialTest, IsNamedByItsPathSerial)
{
    const std::string endpoint = server.Endpoint();
    ASSERT_EQ(Enumerate(), 1u);
    EXPECT_EQ(IdOf(0), "FTDI_0403_6001_0600_127.0.0.1_" +
                           endpoint.substr(endpoint.find(':') + 1) + "_1-3");
}

// A discovery reply and whether it counts.
struct ProbeReplyCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    Raw (*reply)(const Raw& probe);
    bool accepted;
};

void PrintTo(const ProbeReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each refused row breaks one rule of a valid reply. It is exactly 8 bytes long, starts with 0x5A,
// gives its own length in byte 3 and has 1 in byte 7. With 1 in byte 4, byte 5 must repeat the
// probe's; with 0 there, byte 5 may hold anything, such as 0x77. The row Short has a length field
// that agrees with its 7 bytes and is still refused.
const ProbeReplyCase kProbeReplies[] = {
    {"Echoed", [](const Raw& p) { return Raw{0x5A, 0, 0, 8, 1, p[5], 0, 1}; }, true},
    {"NoEchoAnyTryIndex", [](const Raw&) { return Raw{0x5A, 0, 0, 8, 0, 0x77, 0, 1}; }, true},
    {"EchoOfAnotherProbe", [](const Raw& p) { return Raw{0x5A, 0, 0, 8, 1, static_cast<uint8_t>(p[5] + 1), 0, 1}; }, false},
    {"LengthOneShort", [](const Raw&) { return Raw{0x5A, 0, 0, 7, 0, 0, 0, 1}; }, false},
    {"FurtherBytes", [](const Raw&) { return Raw{0x5A, 0, 0, 8, 0, 0, 0, 1, 0x5A}; }, false},
    {"OtherSequence", [](const Raw&) { return Raw{0x5A, 0, 0, 8, 0, 0, 0, 2}; }, false},
    {"NoStartMark", [](const Raw&) { return Raw{0x5B, 0, 0, 8, 0, 0, 0, 1}; }, false},
    {"Short", [](const Raw&) { return Raw{0x5A, 0, 0, 7, 0, 0, 0}; }, false},
};

class FtdiProbeReplyTest : public FtdiDeviceTest,
                           public ::testing::WithParamInterface<ProbeReplyCase> {};

TEST_P(FtdiProbeReplyTest, ListsTheDeviceOnlyForAValidReply)
{
    // Set before enumerating, as the handler asks for the function at each probe.
    SetReply(GetParam().reply);
    EXPECT_EQ(Enumerate(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, FtdiProbeReplyTest, ::testing::ValuesIn(kProbeReplies),
                         [](const ::testing::TestParamInfo<ProbeReplyCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
