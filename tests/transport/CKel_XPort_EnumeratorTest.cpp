/*
 * Runs the enumerator against fake modules on loopback addresses and checks which of them a
 * configuration makes it list. A test first binds modules with AddModules, which settles the one
 * port they share, then writes entries built from that port, enumerates, and compares the listed
 * ids with the expected ones. The probes recorded by each module show the other side: whether it
 * was asked at all, and in how many passes. The last tests keep one provider in use over several
 * enumerations and send datagrams to its socket, to see that it stays alive and receiving whether
 * or not it is listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CFakeXPortModule.h"
#include "CFrameCollector.h"
#include "CKelCfg.h"
#include "CKel_XPort_Enumerator.h"
#include "CKel_XPort_Tp.h"

namespace {

using Octets = std::vector<uint8_t>;

class XPortEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg.SetString("System", "XPort", "ON");
        cfg.SetDword("XPort", "EnumTimeout", 60);
        // Three retries make four passes, so a module that gives no accepted answer sees probes 0
        // to 3.
        cfg.SetDword("XPort", "EnumRetry", 3);
    }

    // Modules at 127.0.0.<octet>, all at one port.
    void AddModules(const Octets& octets, EAnswer answer, uint8_t lastPass = 0)
    {
        // With no port fixed yet, the first module binds to port 0 and reports the port it got,
        // and the others must bind to that same port at their own addresses. If one cannot, the
        // modules made so far are destroyed with the local map at the end of the round, and the
        // next round starts with a new port.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::map<uint8_t, std::unique_ptr<CFakeXPortModule>> made;
            uint16_t chosen = port;
            bool bound = true;
            for (uint8_t octet : octets) {
                auto module = std::make_unique<CFakeXPortModule>(octet, chosen, answer, lastPass);
                bound = module->IsBound();
                if (!bound)
                    break;
                chosen = module->Port();
                made[octet] = std::move(module);
            }
            if (bound) {
                port = chosen;
                // The finished modules move into the fixture only when the whole group is bound,
                // so a failed round leaves nothing behind there.
                modules.merge(made);
                return;
            }
            if (port != 0)
                break;  // the port is fixed by the modules made before
        }
        FAIL() << "cannot bind the fake modules";
    }

    std::string At(uint8_t octet) const
    {
        return "127.0.0." + std::to_string(octet) + ":" + std::to_string(port);
    }
    std::string Id(uint8_t octet) const
    {
        char id[40];
        std::snprintf(id, sizeof id, "XPORT_127.000.000.%03d:%d", octet, port);
        return id;
    }
    std::vector<std::string> Ids(const Octets& octets) const
    {
        std::vector<std::string> ids;
        for (uint8_t octet : octets)
            ids.push_back(Id(octet));
        // Both Ids and Listed sort, so comparisons ignore the listing order but still count
        // duplicates.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < enumerator.FoundCount(); ++i) {
            uint32_t busType = 0;
            char id[40];
            EXPECT_EQ(enumerator.GetDeviceInfo(i, busType, id), KEL_STATUS_SUCCESS);
            EXPECT_EQ(busType, KEL_BUS_XPORT);
            ids.emplace_back(id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    CKelBaseTransportProvider* ProviderOf(uint8_t octet) const
    {
        // Returns the first listed provider with the module's id. Null means that it is not
        // listed, which says nothing about whether a provider in use for that module still exists.
        for (uint32_t i = 0; i < enumerator.FoundCount(); ++i) {
            CKelBaseTransportProvider* provider = nullptr;
            if (enumerator.GetProviderToOpen(i, provider) == KEL_STATUS_SUCCESS &&
                provider->MatchesUniqueId(Id(octet).c_str()))
                return provider;
        }
        return nullptr;
    }
    size_t ProbesAt(uint8_t octet) const { return modules.at(octet)->Probes().size(); }
    // Whether an enumeration lists `count` modules, having probed module `octet`.
    ::testing::AssertionResult EnumeratesProbing(uint8_t octet, uint32_t count)
    {
        // Probes add up over the whole test, so the count is taken before enumerating and
        // subtracted afterwards; only the probes of this enumeration remain.
        const size_t before = ProbesAt(octet);
        const uint32_t listed = Enumerate();
        const size_t probes = modules.at(octet)->WaitProbes(before + 1).size() - before;
        if (listed == count && probes != 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << listed << " listed, " << probes << " probes at module " << int(octet);
    }
    // What a device object does when it opens and starts: the provider of module `octet`, in
    // use and receiving into the collector; null if that module is not listed.
    CKelBaseTransportProvider* StartUsing(uint8_t octet)
    {
        CKelBaseTransportProvider* used = ProviderOf(octet);
        if (used == nullptr)
            return nullptr;
        // This mark makes later enumerations keep the provider; once it is cleared, the next one
        // replaces it.
        used->SetInUse(true);
        EXPECT_EQ(used->Open(), KEL_STATUS_SUCCESS);
        // The callback is set before reception starts, so that the first datagram already has a
        // receiver.
        used->SetReceiveCallback(&CFrameCollector::Callback, &collector);
        EXPECT_EQ(used->StartReception(), KEL_STATUS_SUCCESS);
        return used;
    }
    // Whether a datagram from module `octet` to the socket of `provider` reaches the collector.
    bool Receives(const CKelBaseTransportProvider& provider, uint8_t octet)
    {
        const size_t before = collector.Wait(0).size();
        // The cast is unchecked, so the provider passed in must really be a CKel_XPort_Tp, as the
        // ones listed by this enumerator are.
        const uint16_t local = static_cast<const CKel_XPort_Tp&>(provider).LocalAddress().port;
        // The second byte is the low byte of the number of frames so far, which tells successive
        // datagrams apart. The total must grow by exactly one, so a frame delivered twice in that
        // time fails too.
        return modules.at(octet)->SendToLoopbackPort(local, Bytes{0x5A, uint8_t(before)}) &&
               collector.Wait(before + 1).size() == before + 1;
    }
    KEL_STATUS Enumerate(uint32_t& count) { return enumerator.Enumerate(count, cfg); }
    // Enumerates expecting success; returns the count.
    uint32_t Enumerate()
    {
        // The start value differs from the counts the tests expect, so a successful enumeration
        // that forgets to write the count is noticed.
        uint32_t count = 77;
        EXPECT_EQ(Enumerate(count), KEL_STATUS_SUCCESS);
        return count;
    }

    CKelCfg cfg;
    // Zero until the first AddModules succeeds, then fixed for the test; At and Id give usable
    // results only after that.
    uint16_t port = 0;
    std::map<uint8_t, std::unique_ptr<CFakeXPortModule>> modules;
    CFrameCollector collector;  // outlives the providers that call it
    // Members are destroyed in reverse order, so the enumerator goes first. That matters because a
    // test may end with a provider still receiving, whose thread needs the collector.
    CKel_XPort_Enumerator enumerator;
};

TEST_F(XPortEnumeratorTest, AddressEntriesListTheModulesThatAnswerAfterEveryPass)
{
    AddModules({2, 3}, EAnswer::Valid);
    // The silent module is configured like the others but must be missing from the list; its
    // recorded probes show that each pass asked it again.
    AddModules({4}, EAnswer::Silent);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    cfg.SetString("XPort", "Address2", At(3).c_str());
    cfg.SetString("XPort", "Address3", At(4).c_str());
    EXPECT_EQ(Enumerate(), 2u);
    EXPECT_EQ(Listed(), Ids({2, 3}));
    EXPECT_EQ(modules[4]->WaitProbes(4), (std::vector<uint8_t>{0, 1, 2, 3}))
        << "EnumRetry + 1 passes, numbered from 0";
}

TEST_F(XPortEnumeratorTest, NumberedEntriesEndAtTheFirstMissingNumber)
{
    AddModules({2, 3}, EAnswer::Valid);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    // Address2 is absent, so reading stops there: module 3 would answer, but it is neither probed
    // nor listed.
    cfg.SetString("XPort", "Address3", At(3).c_str());
    cfg.SetString("XPort", "Range2", "127.0.0.[3,3]:1");
    EXPECT_EQ(Enumerate(), 1u);
    EXPECT_EQ(Listed(), Ids({2}));
    EXPECT_EQ(ProbesAt(3), 0u);
}

TEST_F(XPortEnumeratorTest, DuplicateEntriesAreListedTwice)
{
    AddModules({2}, EAnswer::Valid);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    // The range [2,2] holds one address, the same as Address1. Entries are not merged, so the
    // module is listed once for each.
    cfg.SetString("XPort", "Range1", ("127.0.0.[2,2]:" + std::to_string(port)).c_str());
    EXPECT_EQ(Enumerate(), 2u);
    EXPECT_EQ(Listed(), Ids({2, 2}));
}

struct SEntryCase {
    const char* name;
    const char* entry;
    // A function rather than a text, because the port is known only after the modules are bound,
    // long after this table is set up.
    std::string (*value)(uint16_t port);
    Octets listed;

    friend void PrintTo(const SEntryCase& c, std::ostream* os) { *os << c.name; }
};

std::string Port(uint16_t port) { return std::to_string(port); }

// Numbers too large are cut to their low bits: 383 is 256 + 127 and gives 127, 258 gives 2, 261
// gives 5, and a port raised by 65536 gives the port itself. The range up to 255 must end there,
// although an 8-bit counter would wrap to 0 and never pass the end.
const SEntryCase kEntryCases[] = {
    {"Address", "Address1", [](uint16_t p) { return "127.0.0.2:" + Port(p); }, {2}},
    {"AddressLowBits", "Address1",
     [](uint16_t p) { return "383.256.0.258:" + std::to_string(p + 65536); }, {2}},
    {"AddressWithoutPort", "Address1", [](uint16_t) -> std::string { return "127.0.0.2"; }, {}},
    {"Range", "Range1", [](uint16_t p) { return "127.0.0.[5,7]:" + Port(p); }, {5, 6, 7}},
    {"RangeLowBits", "Range1", [](uint16_t p) { return "383.0.0.[261,263]:" + Port(p); },
     {5, 6, 7}},
    {"RangeEndsAfter255", "Range1", [](uint16_t p) { return "127.0.0.[250,255]:" + Port(p); },
     {250, 251, 252, 253, 254, 255}},
    {"RangeWithoutBrackets", "Range1", [](uint16_t p) { return "127.0.0.5:" + Port(p); }, {}},
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class XPortEntryTest : public XPortEnumeratorTest,
                       public ::testing::WithParamInterface<SEntryCase> {};

TEST_P(XPortEntryTest, EntryYieldsExactlyItsModules)
{
    const SEntryCase& c = GetParam();
    // Modules 4, 8 and 249 lie just outside the ranges in the table, so a range that starts too
    // early or ends too late would probe one of them.
    const Octets all = {2, 4, 5, 6, 7, 8, 249, 250, 251, 252, 253, 254, 255};
    AddModules(all, EAnswer::Valid);
    cfg.SetString("XPort", c.entry, c.value(port).c_str());
    // Enumerate also expects success here: an entry that cannot be parsed gives success with a
    // count of 0, unlike an entry that names no address at all, which gives KEL_STATUS_NO_DEVICES.
    EXPECT_EQ(Enumerate(), c.listed.size());
    EXPECT_EQ(Listed(), Ids(c.listed));
    for (uint8_t octet : all) {
        const bool listed = std::find(c.listed.begin(), c.listed.end(), octet) != c.listed.end();
        // A listed module answered in some pass; the others were never asked.
        EXPECT_EQ(ProbesAt(octet) != 0, listed) << "module " << int(octet);
    }
    uint32_t busType = 0;
    char id[40];
    // Valid indexes end at FoundCount() - 1, so the count itself is the first index to be refused,
    // even with an empty list.
    EXPECT_EQ(enumerator.GetDeviceInfo(enumerator.FoundCount(), busType, id), KEL_STATUS_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Entries, XPortEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(XPortEnumeratorTest, EntriesNamingNothingLeaveTheCountUnwritten)
{
    AddModules({2, 5}, EAnswer::Valid);
    // The text starts with a valid address, and the scanner ignores trailing characters, so only
    // its length can keep module 2 from being found.
    const std::string tooLong = At(2) + std::string(40, 'x');
    const struct {
        const char* entry;
        std::string value;
    } cases[] = {
        {"Range1", "127.0.0.[7,5]:" + std::to_string(port)},
        {"Address1", tooLong},  // does not fit its buffer: ends the scan
    };
    for (const auto& c : cases) {
        CKelCfg only;
        only.SetString("System", "XPort", "ON");
        only.SetString("XPort", c.entry, c.value.c_str());
        // Must stay unread in both cases: in the first there is no Address1, and in the second the
        // overlong Address1 ends the numbering.
        only.SetString("XPort", "Address2", At(2).c_str());
        uint32_t count = 77;
        EXPECT_EQ(enumerator.Enumerate(count, only), KEL_STATUS_NO_DEVICES) << c.value;
        EXPECT_EQ(count, 77u);
    }
    EXPECT_EQ(ProbesAt(2) + ProbesAt(5), 0u);
}

TEST_F(XPortEnumeratorTest, UnparseableEntriesListNothingAndSpoilNothingElse)
{
    AddModules({2}, EAnswer::Valid);
    // Address2 shows that a present but unparseable Address1 does not end the numbering, as a
    // missing one would.
    cfg.SetString("XPort", "Address2", At(2).c_str());
    for (const char* garbage : {"garbage", "", "127.0.0", "127.0.0.2:", ":::", "-1.-1.-1.-1:-1",
                                "127.0.0.2 :1", "999999999999999999999999999999"}) {
        cfg.SetString("XPort", "Address1", garbage);
        cfg.SetString("XPort", "Range1", garbage);
        EXPECT_EQ(Enumerate(), 1u) << garbage;
        EXPECT_EQ(Listed(), Ids({2})) << garbage;
    }
}

TEST_F(XPortEnumeratorTest, LinkIsSearchedOnlyWhenSwitchedExactlyOn)
{
    AddModules({2}, EAnswer::Valid);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    for (const char* value : {"on", "ON ", "OFF", "", "On"}) {
        cfg.SetString("System", "XPort", value);
        uint32_t count = 77;
        EXPECT_EQ(Enumerate(count), KEL_STATUS_NO_DEVICES) << '"' << value << '"';
        EXPECT_EQ(count, 77u);
    }
    // A missing switch counts as off, just like a wrong value.
    cfg.DeleteEntry("System", "XPort");
    uint32_t count = 77;
    EXPECT_EQ(Enumerate(count), KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(count, 77u);
    // Covers all the enumerations above: a link switched off sends nothing, although Address1
    // names a module that would answer.
    EXPECT_EQ(ProbesAt(2), 0u);
}

TEST_F(XPortEnumeratorTest, MalformedOrForeignRepliesAreNotListed)
{
    AddModules({2}, EAnswer::Valid);
    AddModules({3}, EAnswer::LengthPlusOne);
    AddModules({4}, EAnswer::FromOtherPort);
    // Octets 2 to 4 become Address1 to Address3, without a gap that would end the reading early.
    for (uint8_t octet : {2, 3, 4})
        cfg.SetString("XPort", ("Address" + std::to_string(octet - 1)).c_str(), At(octet).c_str());
    EXPECT_EQ(Enumerate(), 1u);
    EXPECT_EQ(Listed(), Ids({2}));
    // A rejected reply does not count as an answer, so these modules are probed in all four
    // passes.
    EXPECT_EQ(modules[3]->WaitProbes(4).size(), 4u);
    EXPECT_EQ(modules[4]->WaitProbes(4).size(), 4u);
}

TEST_F(XPortEnumeratorTest, ModuleAnsweringOnlyInTheLastPassIsListed)
{
    // Passes are numbered from 0, so two retries make pass 2 the last, the only one this module
    // answers. No later pass can make up for a missed answer, hence the longer time-out.
    cfg.SetDword("XPort", "EnumRetry", 2);
    cfg.SetDword("XPort", "EnumTimeout", 300);
    AddModules({2}, EAnswer::LastPassOnly, 2);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    EXPECT_EQ(Enumerate(), 1u);
    EXPECT_EQ(modules[2]->WaitProbes(3), (std::vector<uint8_t>{0, 1, 2}));
}

TEST_F(XPortEnumeratorTest, BufferSizesBoundTheFrames)
{
    AddModules({2}, EAnswer::Valid);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    // The probe has 14 bytes, so a send size of 14 just holds it and 13 makes the enumerator
    // refuse the candidate. Without configured sizes, both are 800.
    const struct {
        const char* sendSize;  // null: not configured
        const char* receiveSize;
        uint32_t maxSend;      // 0: the module is not listed
        uint32_t maxReceive;
    } cases[] = {
        {nullptr, nullptr, 800, 800},
        {"900", "1200", 900, 1200},
        {"14", "16", 14, 16},
        {"13", "800", 0, 0},  // cannot hold the probe
    };
    for (const auto& c : cases) {
        // Both entries are removed first, so that no case inherits the sizes of the one before it.
        cfg.DeleteEntry("XPort", "SendBufSize");
        cfg.DeleteEntry("XPort", "RcvBufSize");
        if (c.sendSize != nullptr) {
            cfg.SetString("XPort", "SendBufSize", c.sendSize);
            cfg.SetString("XPort", "RcvBufSize", c.receiveSize);
        }
        const size_t probesBefore = ProbesAt(2);
        EXPECT_EQ(Enumerate(), c.maxSend == 0 ? 0u : 1u);
        if (c.maxSend == 0) {
            EXPECT_EQ(ProbesAt(2), probesBefore) << "a refused candidate is not probed";
            continue;
        }
        uint32_t maxSend = 0;
        uint32_t maxReceive = 0;
        ASSERT_NE(ProviderOf(2), nullptr);
        ProviderOf(2)->GetFrameSizes(maxSend, maxReceive);
        EXPECT_EQ(maxSend, c.maxSend);
        EXPECT_EQ(maxReceive, c.maxReceive);
    }
}

TEST_F(XPortEnumeratorTest, ProviderInUseKeepsItsReceptionAcrossEnumerations)
{
    AddModules({2, 3}, EAnswer::Valid);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    cfg.SetString("XPort", "Address2", At(3).c_str());
    ASSERT_EQ(Enumerate(), 2u);
    CKelBaseTransportProvider* used = StartUsing(2);
    ASSERT_NE(used, nullptr);

    // Found again: probed like the other module and listed with the same provider, whose
    // reception goes on; the other one is replaced.
    const size_t probedAt3 = ProbesAt(3);
    ASSERT_TRUE(EnumeratesProbing(2, 2u));
    EXPECT_EQ(ProviderOf(2), used);
    EXPECT_GT(ProbesAt(3), probedAt3);
    EXPECT_TRUE(Receives(*used, 2));

    // Not configured any more: no longer listed, but still alive and receiving.
    cfg.DeleteEntry("XPort", "Address2");
    // Module 3 moves to Address1 so that the numbering has no gap and only module 2 drops out.
    cfg.SetString("XPort", "Address1", At(3).c_str());
    ASSERT_EQ(Enumerate(), 1u);
    EXPECT_EQ(ProviderOf(2), nullptr);
    EXPECT_TRUE(Receives(*used, 2));

    // Configured again: the same provider comes back.
    cfg.SetString("XPort", "Address2", At(2).c_str());
    ASSERT_TRUE(EnumeratesProbing(2, 2u));
    EXPECT_EQ(ProviderOf(2), used);

    // Let go by its device: the next enumeration lists a new provider, which no device has
    // opened yet, so it cannot receive.
    used->SetReceiveCallback(nullptr, nullptr);
    used->StopReception();
    // Cleared last: from here on an enumeration may discard the provider, so the pointer is not
    // used again.
    used->SetInUse(false);
    ASSERT_EQ(Enumerate(), 2u);
    ASSERT_NE(ProviderOf(2), nullptr);
    // A new object could get the old one's address, so comparing pointers would prove nothing.
    // Failing to start does: the old provider had been opened, and this one has no receive buffer
    // yet.
    EXPECT_EQ(ProviderOf(2)->StartReception(), KEL_STATUS_FAILED);
}

TEST_F(XPortEnumeratorTest, ProviderInUseIsListedOnlyWhileItsModuleAnswers)
{
    AddModules({2}, EAnswer::Valid);
    cfg.SetString("XPort", "Address1", At(2).c_str());
    ASSERT_EQ(Enumerate(), 1u);
    CKelBaseTransportProvider* used = StartUsing(2);
    ASSERT_NE(used, nullptr);

    // Gone silent: probed, not listed, and still receiving for its open device.
    modules[2]->SetAnswer(EAnswer::Silent);
    // The enumeration itself succeeds with a count of 0; being in use does not stand in for an
    // answer.
    ASSERT_TRUE(EnumeratesProbing(2, 0u));
    EXPECT_EQ(ProviderOf(2), nullptr);
    EXPECT_TRUE(Receives(*used, 2));

    // Answering again: listed again with the same provider.
    modules[2]->SetAnswer(EAnswer::Valid);
    ASSERT_TRUE(EnumeratesProbing(2, 1u));
    EXPECT_EQ(ProviderOf(2), used);
    EXPECT_TRUE(Receives(*used, 2));
}

}  // namespace
