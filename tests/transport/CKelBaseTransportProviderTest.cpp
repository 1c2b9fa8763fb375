/*
 * Checks what the base transport provider does by itself, through a fake provider and without a
 * device: holding a connection record, keeping the unique id in a fixed 40-byte field and handing
 * received data to a callback. Each test builds its own provider, so the tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CFakeProvider.h"

namespace {

struct SConnection : CKelBaseConnection {
    SConnection() : CKelBaseConnection(KEL_BUS_XPORT) {}
};

TEST(TransportProviderTest, SetConnectionRefusesNullAndASecondRecord)
{
    CFakeProvider provider;
    EXPECT_EQ(provider.SetConnection(nullptr), KEL_STATUS_INVALID_PARAMS);
    auto* first = new SConnection;
    // On the stack, so the test also relies on a refused record staying with the caller.
    SConnection second;
    EXPECT_EQ(provider.SetConnection(first), KEL_STATUS_SUCCESS);
    EXPECT_EQ(provider.SetConnection(&second), KEL_STATUS_ALREADY_INITIALIZED);
    CKelBaseConnection* attached = nullptr;
    EXPECT_EQ(provider.GetConnection(attached), KEL_STATUS_SUCCESS);
    EXPECT_EQ(attached, first);
}

TEST(TransportProviderTest, GetConnectionWithoutRecordWritesNull)
{
    CFakeProvider provider;
    SConnection unrelated;
    // Starts non-null, so the null checked below must have been written by the call.
    CKelBaseConnection* attached = &unrelated;
    EXPECT_EQ(provider.GetConnection(attached), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(attached, nullptr);
}

TEST(TransportProviderTest, UniqueIdIsCopiedAsAWhole40ByteField)
{
    CFakeProvider provider;
    char out[80];
    // The 0xAA fill shows which bytes a call writes: 0 to 39 must change, and byte 40 must keep
    // its value.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(provider.GetUniqueId(out), KEL_STATUS_NOT_INITIALIZED);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(static_cast<uint8_t>(out[40]), 0xAA);

    // Of 50 characters 39 are kept, since the last of the 40 bytes is the terminator.
    const std::string longId(50, 'x');
    provider.AssignUniqueId(longId.c_str());
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(provider.GetUniqueId(out), KEL_STATUS_SUCCESS);
    EXPECT_EQ(std::string(out), longId.substr(0, 39));
    EXPECT_EQ(static_cast<uint8_t>(out[40]), 0xAA);

    provider.AssignUniqueId("AB");
    provider.GetUniqueId(out);
    for (int i = 2; i < 40; ++i)
        EXPECT_EQ(out[i], 0) << "a shorter id leaves no trace of the earlier one, byte " << i;
}

// The comparison is case-sensitive and accepts neither a prefix nor a longer text. Without an id
// nothing matches, not even the empty text.
TEST(TransportProviderTest, MatchesUniqueIdComparesWholeTexts)
{
    CFakeProvider provider;
    const char* id = "XPORT_127.000.000.002:1000";
    EXPECT_FALSE(provider.MatchesUniqueId(id)) << "no id assigned yet";
    EXPECT_FALSE(provider.MatchesUniqueId(""));
    provider.AssignUniqueId(id);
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

    // The stored id is cut to 39 characters but the text compared with it is not, so the full 45
    // characters no longer match.
    const std::string longId(45, 'y');
    provider.AssignUniqueId(longId.c_str());
    EXPECT_TRUE(provider.MatchesUniqueId(longId.substr(0, 39).c_str()));
    EXPECT_FALSE(provider.MatchesUniqueId(longId.c_str()));
}

struct SDelivery {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    void* context = nullptr;
    int calls = 0;
};

// Keeps the pointer and not the bytes, so the test can tell that the caller's own buffer was
// passed on without a copy.
void Record(const uint8_t* data, int32_t length, void* context)
{
    auto* delivery = static_cast<SDelivery*>(context);
    delivery->data = data;
    delivery->length = length;
    delivery->context = context;
    ++delivery->calls;
}

TEST(TransportProviderTest, DeliverReachesTheInstalledCallbackOnly)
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

    // A null callback uninstalls the earlier one; the next delivery is dropped and the count stays
    // 1.
    provider.SetReceiveCallback(nullptr, nullptr);
    provider.Deliver(bytes, 3);
    EXPECT_EQ(delivery.calls, 1);
}

}  // namespace
