/*
 * Checks the common behaviour of transport providers and enumerators without a real link, and the
 * little that the FTDI enumerator does. CFakeProvider answers the link calls with fixed results
 * and reports its destruction through a flag. CTestEnumerator passes prepared candidates to
 * ListAnswered, which merges them with providers still in use by comparing their ids. Providers
 * given to EnumerateWith belong to the enumerator from then on, so the tests watch the flags to
 * see which ones it destroyed and when.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CKelBaseEnumerator.h"
#include "CKelCfg.h"
#include "CKel_Ftdi_Enumerator.h"

namespace {

// A provider with nothing behind it; it notes its destruction.
class CFakeProvider : public CKelBaseTransportProvider {
public:
    // The flag is optional and is written from the destructor, so it must outlive the provider.
    explicit CFakeProvider(uint32_t busType = KEL_BUS_XPORT, bool* destroyed = nullptr)
        : CKelBaseTransportProvider(busType), m_destroyed(destroyed)
    {
    }
    // Delegates first and assigns the id afterwards, when the base part is fully constructed.
    CFakeProvider(const char* id, bool* destroyed) : CFakeProvider(KEL_BUS_XPORT, destroyed)
    {
        AssignUniqueId(id);
    }
    ~CFakeProvider() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }
    void PrepareRetry(uint8_t) override {}
    void FrameReceived(uint32_t) override {}
    // Reports success without writing the sent count, so a caller must not read it.
    KEL_STATUS Send(const uint8_t*, int32_t, uint32_t, uint32_t*) override
    {
        return KEL_STATUS_SUCCESS;
    }
    KEL_STATUS StartReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS StopReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS SendProbe(uint8_t) override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS CheckProbeReply() override { return KEL_STATUS_SUCCESS; }

private:
    bool* m_destroyed;
};

struct SConnection : CKelBaseConnection {
    SConnection() : CKelBaseConnection(KEL_BUS_XPORT) {}
};

// A provider holds one connection record for good: null and a second record are refused, and the
// first stays attached.
TEST(TransportProvider, SetConnectionRefusesNullAndASecondRecord)
{
    CFakeProvider provider;
    EXPECT_EQ(provider.SetConnection(nullptr), KEL_STATUS_INVALID_PARAMS);
    auto* first = new SConnection;
    // On the stack, so the provider must neither keep nor delete the record it refuses.
    SConnection second;
    EXPECT_EQ(provider.SetConnection(first), KEL_STATUS_SUCCESS);
    EXPECT_EQ(provider.SetConnection(&second), KEL_STATUS_ALREADY_INITIALIZED);
    CKelBaseConnection* attached = nullptr;
    EXPECT_EQ(provider.GetConnection(attached), KEL_STATUS_SUCCESS);
    EXPECT_EQ(attached, first);
}

TEST(TransportProvider, GetConnectionWithoutRecordWritesNull)
{
    CFakeProvider provider;
    SConnection unrelated;
    // Starts as a valid pointer, so the test can tell that the failing call really wrote null.
    CKelBaseConnection* attached = &unrelated;
    EXPECT_EQ(provider.GetConnection(attached), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(attached, nullptr);
}

TEST(TransportProvider, UniqueIdIsCopiedAsAWhole40ByteField)
{
    CFakeProvider provider;
    char out[80];
    // The fill pattern shows which bytes the call wrote: 0 to 39 must change, and 40 onwards must
    // keep 0xAA.
    std::memset(out, 0xAA, sizeof out);
    // Even without an id the whole field is cleared, so the caller never sees old bytes.
    EXPECT_EQ(provider.GetUniqueId(out), KEL_STATUS_NOT_INITIALIZED);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], 0) << i;
    // Plain char may be signed, and 0xAA would then compare as -86; hence the cast.
    EXPECT_EQ(static_cast<uint8_t>(out[40]), 0xAA);

    const std::string longId(50, 'x');
    provider.AssignUniqueId(longId.c_str());
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(provider.GetUniqueId(out), KEL_STATUS_SUCCESS);
    // The field holds 39 characters and a terminator, so an id of 50 is cut to its first 39.
    EXPECT_EQ(std::string(out), longId.substr(0, 39));
    EXPECT_EQ(static_cast<uint8_t>(out[40]), 0xAA);

    provider.AssignUniqueId("AB");
    provider.GetUniqueId(out);
    for (int i = 2; i < 40; ++i)
        EXPECT_EQ(out[i], 0) << "a shorter id leaves no trace of the earlier one, byte " << i;
}

TEST(TransportProvider, MatchesUniqueIdComparesWholeTexts)
{
    CFakeProvider provider;
    const char* id = "XPORT_127.000.000.002:1000";
    EXPECT_FALSE(provider.MatchesUniqueId(id)) << "no id assigned yet";
    // An unassigned id is not the same as an empty one: the empty text does not match either.
    EXPECT_FALSE(provider.MatchesUniqueId(""));
    provider.AssignUniqueId(id);
    // Covers a text one character shorter, one longer and one in another case, so neither a prefix
    // comparison nor one that ignores case would pass.
    const struct {
        const char* text;
        bool matches;
    } cases[] = {
        {"XPORT_127.000.000.002:1000", true},  {"XPORT_127.000.000.002:100", false},
        {"XPORT_127.000.000.002:10001", false}, {"xport_127.000.000.002:1000", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(provider.MatchesUniqueId(c.text), c.matches) << c.text;

    const std::string longId(45, 'y');
    provider.AssignUniqueId(longId.c_str());
    // The stored id was cut to 39 characters, while the text asked for is compared uncut. The 45
    // characters that were assigned therefore no longer match.
    EXPECT_TRUE(provider.MatchesUniqueId(longId.substr(0, 39).c_str()));
    EXPECT_FALSE(provider.MatchesUniqueId(longId.c_str()));
}

struct SDelivery {
    // Keeps the pointer and not the bytes, because the test checks that the provider passes the
    // caller's buffer on without copying it.
    const uint8_t* data = nullptr;
    int32_t length = 0;
    void* context = nullptr;
    int calls = 0;
};

void Record(const uint8_t* data, int32_t length, void* context)
{
    auto* delivery = static_cast<SDelivery*>(context);
    delivery->data = data;
    delivery->length = length;
    delivery->context = context;
    ++delivery->calls;
}

TEST(TransportProvider, DeliverReachesTheInstalledCallbackOnly)
{
    CFakeProvider provider;
    const uint8_t bytes[3] = {1, 2, 3};
    provider.Deliver(bytes, 3);  // none installed: dropped

    SDelivery delivery;
    EXPECT_EQ(provider.SetReceiveCallback(&Record, &delivery), KEL_STATUS_SUCCESS);
    provider.Deliver(bytes, 3);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.data, bytes);
    EXPECT_EQ(delivery.length, 3);
    EXPECT_EQ(delivery.context, &delivery);

    // Installing null removes the callback, and the next delivery is dropped, so the call count
    // stays at 1.
    provider.SetReceiveCallback(nullptr, nullptr);
    provider.Deliver(bytes, 3);
    EXPECT_EQ(delivery.calls, 1);
}

// Lists the candidates a test prepares, the way a link does with those that answered its probes.
class CTestEnumerator : public CKelBaseEnumerator {
public:
    KEL_STATUS Enumerate(uint32_t& count, const CKelCfg&) override
    {
        // Clear runs before the new candidates are listed, so the count covers this enumeration
        // only. A provider in use must survive it.
        Clear();
        // Has to leave the candidate set empty, because the tests enumerate again with nothing
        // inserted and expect a count of 0.
        ListAnswered(candidates);
        count = FoundCount();
        return KEL_STATUS_SUCCESS;
    }
    KEL_STATUS AssignUniqueId(CKelBaseTransportProvider&) override
    {
        return KEL_STATUS_INVALID_PARAMS;
    }
    // Whether `provider` is listed, and at which index.
    bool Lists(const CKelBaseTransportProvider* provider) const
    {
        // Asks through the public call for each index. A listed provider without an id is not
        // found this way, since the call then fails and writes null.
        for (uint32_t i = 0; i < FoundCount(); ++i) {
            CKelBaseTransportProvider* listed = nullptr;
            if (GetProviderToOpen(i, listed) == KEL_STATUS_SUCCESS && listed == provider)
                return true;
        }
        return false;
    }

    CBaseSet<CKelBaseTransportProvider> candidates;
};

class BaseEnumeratorTest : public ::testing::Test {
protected:
    // Runs one enumeration over the given providers and returns the count. The enumerator destroys
    // them later, so pass objects made with new and do not delete them.
    uint32_t EnumerateWith(std::initializer_list<CKelBaseTransportProvider*> providers)
    {
        for (CKelBaseTransportProvider* provider : providers)
            enumerator.candidates.Insert(provider);
        // A value no test expects, so a count left unwritten shows up.
        uint32_t count = 99;
        enumerator.Enumerate(count, cfg);
        return count;
    }

    // A provider that notes its destruction in gone[slot].
    CFakeProvider* Make(const char* id, int slot) { return new CFakeProvider(id, &gone[slot]); }

    bool gone[4] = {};  // outlives the enumerator, which destroys what is left at the end
    CKelCfg cfg;
    CTestEnumerator enumerator;
};

TEST_F(BaseEnumeratorTest, GetDeviceInfoWritesBusTypeAndExactly40Bytes)
{
    EnumerateWith({new CFakeProvider("XPORT_127.000.000.002:1000", nullptr)});
    uint32_t busType = 0;
    char id[80];
    std::memset(id, 0xAA, sizeof id);
    EXPECT_EQ(enumerator.GetDeviceInfo(0, busType, id), KEL_STATUS_SUCCESS);
    EXPECT_EQ(busType, KEL_BUS_XPORT);
    EXPECT_STREQ(id, "XPORT_127.000.000.002:1000");
    // The id has 26 characters, so bytes 26 to 39 are padding and must be zero, while 40 to 79 lie
    // outside the field and must stay as they were.
    for (int i = 26; i < 40; ++i)
        EXPECT_EQ(id[i], 0) << i;
    for (int i = 40; i < 80; ++i)
        EXPECT_EQ(static_cast<uint8_t>(id[i]), 0xAA) << i;
    EXPECT_EQ(enumerator.GetDeviceInfo(1, busType, id), KEL_STATUS_FAILED);
}

TEST_F(BaseEnumeratorTest, ProviderWithoutIdGivesEmptyIdAndNotInitialized)
{
    EnumerateWith({new CFakeProvider(KEL_BUS_FTDI)});
    uint32_t busType = 0;
    char id[40];
    std::memset(id, 0xAA, sizeof id);
    // The bus type is written even though the missing id makes the call fail.
    EXPECT_EQ(enumerator.GetDeviceInfo(0, busType, id), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(busType, KEL_BUS_FTDI);
    EXPECT_EQ(std::memcmp(id, "\0\0\0\0", 4), 0);

    CFakeProvider unrelated;
    CKelBaseTransportProvider* provider = &unrelated;
    EXPECT_EQ(enumerator.GetProviderToOpen(0, provider), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(provider, nullptr);
    // An index past the end gives another status than a listed provider without an id, so callers
    // can tell the two apart.
    EXPECT_EQ(enumerator.GetProviderToOpen(1, provider), KEL_STATUS_FAILED);
}

TEST_F(BaseEnumeratorTest, EmptyEnumerationLeavesNothingToAskFor)
{
    EXPECT_EQ(EnumerateWith({}), 0u);
    uint32_t busType = 0;
    char id[40];
    EXPECT_EQ(enumerator.GetDeviceInfo(0, busType, id), KEL_STATUS_FAILED);
}

TEST_F(BaseEnumeratorTest, ProviderInUseSurvivesAndReturnsInPlaceOfItsCandidate)
{
    // Slots of the destruction flags. kIdle serves twice, for DEV_B and later for the second
    // DEV_C, and is therefore checked only before its second use.
    enum { kUsed, kIdle, kOther, kCandidate };
    CFakeProvider* used = Make("DEV_A", kUsed);
    EnumerateWith({used, Make("DEV_B", kIdle)});
    // From here on the enumerator may not destroy this provider, whether or not its device is
    // found again.
    used->SetInUse(true);

    // Not found again: the idle one goes, the one in use is kept out of the list.
    EXPECT_EQ(EnumerateWith({}), 0u);
    EXPECT_TRUE(gone[kIdle]);
    EXPECT_FALSE(gone[kUsed]);

    // Another device only: the one in use stays kept.
    EXPECT_EQ(EnumerateWith({Make("DEV_C", kOther)}), 1u);
    EXPECT_FALSE(gone[kUsed]);
    EXPECT_FALSE(enumerator.Lists(used));

    // Its device found again: listed with its own provider, the new candidate destroyed, and
    // the earlier DEV_C provider, not in use, replaced.
    EXPECT_EQ(EnumerateWith({Make("DEV_A", kCandidate), Make("DEV_C", kIdle)}), 2u);
    EXPECT_TRUE(gone[kOther]);
    EXPECT_TRUE(gone[kCandidate]);
    EXPECT_FALSE(gone[kUsed]);
    // Compares pointers, so a new provider with the same id would not pass.
    EXPECT_TRUE(enumerator.Lists(used));
}

TEST_F(BaseEnumeratorTest, KeptProviderNoLongerInUseIsDestroyedAtTheNextEnumeration)
{
    CFakeProvider* used = Make("DEV_A", 0);
    EnumerateWith({used});
    used->SetInUse(true);
    EnumerateWith({});
    ASSERT_FALSE(gone[0]);

    // Releasing the provider does not destroy it; the next enumeration does. The pointer must not
    // be used after that.
    used->SetInUse(false);
    EXPECT_EQ(EnumerateWith({Make("DEV_C", 1)}), 1u);
    EXPECT_TRUE(gone[0]);
}

TEST(FtdiEnumerator, FindsNothingYetAndLeavesTheCountUnwritten)
{
    CKelCfg cfg;
    cfg.SetString("System", "FTDI", "ON");
    CKel_Ftdi_Enumerator enumerator;
    // The call must leave this value alone when it finds nothing, so callers have to look at the
    // status before the count.
    uint32_t count = 77;
    EXPECT_EQ(enumerator.Enumerate(count, cfg), KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(enumerator.FoundCount(), 0u);
}

TEST(FtdiEnumerator, AssignUniqueIdAcceptsOnlyItsOwnLink)
{
    CKel_Ftdi_Enumerator enumerator;
    CFakeProvider xport(KEL_BUS_XPORT);
    CFakeProvider ftdi(KEL_BUS_FTDI);
    // Two refusals: a provider of another bus is an invalid argument, one of its own bus merely
    // fails. The second must stay without a valid id.
    EXPECT_EQ(enumerator.AssignUniqueId(xport), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(enumerator.AssignUniqueId(ftdi), KEL_STATUS_FAILED);
    EXPECT_FALSE(ftdi.IdValid());
}

}  // namespace
