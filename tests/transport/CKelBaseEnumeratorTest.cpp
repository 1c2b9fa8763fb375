#include <gtest/gtest.h>

#include <cstring>

#include "CFakeProvider.h"
#include "CKelBaseEnumerator.h"
#include "CKelCfg.h"

namespace {

// Lists the candidates a test prepares, the way a link does with those that answered its probes.
class CTestEnumerator : public CKelBaseEnumerator {
public:
    KEL_STATUS Enumerate(uint32_t& count, const CKelCfg&) override
    {
        Clear();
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
    uint32_t EnumerateWith(std::initializer_list<CKelBaseTransportProvider*> providers)
    {
        for (CKelBaseTransportProvider* provider : providers)
            enumerator.candidates.Insert(provider);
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
    EXPECT_EQ(enumerator.GetDeviceInfo(0, busType, id), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(busType, KEL_BUS_FTDI);
    EXPECT_EQ(std::memcmp(id, "\0\0\0\0", 4), 0);

    CFakeProvider unrelated;
    CKelBaseTransportProvider* provider = &unrelated;
    EXPECT_EQ(enumerator.GetProviderToOpen(0, provider), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(provider, nullptr);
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
    enum { kUsed, kIdle, kOther, kCandidate };
    CFakeProvider* used = Make("DEV_A", kUsed);
    EnumerateWith({used, Make("DEV_B", kIdle)});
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
    EXPECT_TRUE(enumerator.Lists(used));
}

TEST_F(BaseEnumeratorTest, KeptProviderNoLongerInUseIsDestroyedAtTheNextEnumeration)
{
    CFakeProvider* used = Make("DEV_A", 0);
    EnumerateWith({used});
    used->SetInUse(true);
    EnumerateWith({});
    ASSERT_FALSE(gone[0]);

    used->SetInUse(false);
    EXPECT_EQ(EnumerateWith({Make("DEV_C", 1)}), 1u);
    EXPECT_TRUE(gone[0]);
}

}  // namespace
