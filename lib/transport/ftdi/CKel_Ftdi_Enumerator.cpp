/*
 * Runs an enumeration as a chain of sets: configured classes become class records, their
 * interfaces become candidate providers, and the candidates that answer the probe are listed.
 * Ownership travels with set membership: a provider belongs to the set that holds it, and an
 * object that cannot be inserted is deleted on the spot. The unique id built from the USB ids and
 * the serial ties the steps together, since duplicates and devices already in use are recognised
 * by it alone. Discovery then works on all remaining candidates at once, pass by pass.
 */
#include "CKel_Ftdi_Enumerator.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "CKelCfg.h"
#include "CKel_Ftdi_Connection.h"
#include "CKel_Ftdi_Tp.h"
#include "CWexio.h"
#include "KelClock.h"
#include "KelTrace.h"

namespace {

constexpr const char* kSection = "FTDI";
// Room for the 38 characters of a class text and the terminator.
constexpr uint32_t kClassEntrySize = 39;
constexpr uint32_t kDefaultBufferSize = 800;
constexpr uint32_t kDefaultEnumTimeoutMs = 1000;
constexpr uint8_t kDefaultEnumRetry = 3;
constexpr uint16_t kLanguageNone = 0;

bool LinkSwitchedOn(const CKelCfg& cfg)
{
    // The link is off unless the value is exactly "ON"; the comparison is case-sensitive, so "on"
    // leaves it off.
    char value[10];
    return cfg.GetString("System", "FTDI", value, sizeof value, "OFF") &&
           std::strcmp(value, "ON") == 0;
}

// The candidate list holds this link's providers only.
CKel_Ftdi_Tp& AsFtdi(CKelBaseTransportProvider* provider)
{
    // The cast is unchecked, so nothing but the CKel_Ftdi_Tp objects from MakeCandidate may enter
    // the candidate set.
    return *static_cast<CKel_Ftdi_Tp*>(provider);
}

// The first provider of `set` other than `skip` that bears `provider`'s unique id, or null.
CKelBaseTransportProvider* FindSameId(const CKelBaseTransportProvider& provider,
                                      const CBaseSet<CKelBaseTransportProvider>& set,
                                      const CKelBaseTransportProvider* skip)
{
    // A provider whose id cannot be read matches nothing, so it is neither dropped as a duplicate
    // nor paired with a kept provider.
    char id[KEL_UNIQUEID_FIELD];
    if (provider.GetUniqueId(id) != KEL_STATUS_SUCCESS)
        return nullptr;
    for (auto* p = set.Next(nullptr); p != nullptr; p = set.Next(p))
        if (p != skip && p->MatchesUniqueId(id))
            return p;
    return nullptr;
}

// Opens the interface and reads its device descriptor and, when it has one, its serial-number
// string (zeroed when that read fails). False if the open or the device descriptor fails.
bool ReadDescriptors(uint32_t index, HKelDeviceList list, const SKelGuid& classGuid,
                     uint8_t (&device)[CKel_Ftdi_Connection::kDeviceDescriptorSize],
                     uint8_t (&serial)[CKel_Ftdi_Connection::kStringDescriptorSize])
{
    CWexio usb;
    if (usb.OpenInterface(index, list, &classGuid) != 0 || usb.GetDeviceDescriptor(device) != 0)
        return false;
    // Byte 16 of a USB device descriptor is the index of the serial-number string, and 0 means
    // there is none. The serial buffer is then left as the caller passed it, so the caller must
    // pass it zeroed for SetIds to see no serial.
    const uint8_t serialIndex = device[16];
    uint32_t length = sizeof serial;
    if (serialIndex != 0 && usb.GetStringDescriptor(serial, length, serialIndex, kLanguageNone) != 0)
        std::memset(serial, 0, sizeof serial);
    return true;
}

}  // namespace

KEL_STATUS CKel_Ftdi_Enumerator::Enumerate(uint32_t& count, const CKelCfg& cfg)
{
    Clear();
    CBaseSet<CKel_Ftdi_Connection> classes;
    KEL_STATUS status = CollectClasses(cfg, classes);
    if (classes.Count() == 0)
        return KEL_STATUS_NO_DEVICES;
    Providers candidates;
    while (CKel_Ftdi_Connection* classRecord = classes.TakeFirst()) {
        AddClassCandidates(*classRecord, cfg, candidates);
        delete classRecord;
    }
    // Duplicates go first because GiveKeptBack takes out just one candidate for each kept
    // provider. A second one with the same id would stay behind and be probed on a device that is
    // in use.
    RemoveDuplicates(candidates);
    GiveKeptBack(candidates);
    Providers answered;
    if (candidates.Count() != 0)
        status = Discover(cfg, candidates, answered);
    // What is left did not answer, or could not be moved to the answered set. These providers may
    // hold an open reader from discovery, so they are closed before they are deleted.
    while (CKelBaseTransportProvider* silent = candidates.TakeFirst()) {
        silent->Close();
        delete silent;
    }
    ListAnswered(answered);
    count = FoundCount();
    return status;
}

// Builds the id from vendor, product, release and serial: ids 0x1234, 0x00AB and 0x0100 with
// serial "S7" give "FTDI_1234_00AB_0100_S7". The interface class is left out on purpose of
// matching: the same device found under two classes gets the same id. The descriptor's serial wins
// over the one from the path, and a text longer than the field is cut by snprintf.
KEL_STATUS CKel_Ftdi_Enumerator::AssignUniqueId(CKelBaseTransportProvider& provider)
{
    if (provider.BusType() != KEL_BUS_FTDI)
        return KEL_STATUS_INVALID_PARAMS;
    CKelBaseConnection* connection = nullptr;
    const KEL_STATUS status = provider.GetConnection(connection);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    // The bus type is what makes the static_cast below valid.
    if (connection == nullptr || connection->BusType() != KEL_BUS_FTDI)
        return KEL_STATUS_FAILED;
    const auto* record = static_cast<const CKel_Ftdi_Connection*>(connection);
    const std::string& serial =
        record->HasDescriptorSerial() ? record->DescriptorSerial() : record->PathSerial();
    char id[KEL_UNIQUEID_FIELD] = {};
    std::snprintf(id, sizeof id, "FTDI_%04X_%04X_%04X_%s", record->VendorId(),
                  record->ProductId(), record->Release(), serial.c_str());
    provider.AssignUniqueId(id);
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_Ftdi_Enumerator::CollectClasses(const CKelCfg& cfg,
                                                CBaseSet<CKel_Ftdi_Connection>& classes)
{
    KEL_STATUS status = KEL_STATUS_NO_DEVICES;
    if (!LinkSwitchedOn(cfg))
        return status;
    // Entries must be numbered without a gap: with Guid1 and Guid3 but no Guid2, the loop ends at
    // 2 and Guid3 is not read. The test for 0 only stops the counter after it wraps.
    for (uint32_t n = 1; n != 0; ++n) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "Guid%u", n);
        char value[kClassEntrySize];
        if (!cfg.GetString(kSection, entry, value, sizeof value, ""))
            break;
        auto* record = new (std::nothrow) CKel_Ftdi_Connection();
        if (record == nullptr)
            continue;
        status = record->SetClass(value);
        if (status != KEL_STATUS_SUCCESS)
            KEL_TRACE(EKelTraceLevel::Error, nullptr,
                      "enumeration: %s %s=%s does not parse as an interface class", kSection,
                      entry, value);
        // The set takes the record over only when the insertion succeeds; otherwise it is still
        // owned here.
        if (status != KEL_STATUS_SUCCESS || !classes.Insert(record))
            delete record;
    }
    return status;
}

void CKel_Ftdi_Enumerator::AddClassCandidates(const CKel_Ftdi_Connection& classRecord,
                                              const CKelCfg& cfg, Providers& candidates)
{
    uint8_t latency = CKel_Ftdi_Connection::kDefaultLatencyMs;
    uint32_t receiveSize = 0;
    uint32_t sendSize = 0;
    cfg.GetByte(kSection, "Latency", latency, CKel_Ftdi_Connection::kDefaultLatencyMs);
    cfg.GetDword(kSection, "RcvBufSize", receiveSize, kDefaultBufferSize);
    cfg.GetDword(kSection, "SendBufSize", sendSize, kDefaultBufferSize);
    const SKelGuid& classGuid = classRecord.Class();
    HKelDeviceList list = CWexio::GetClassDevices(classGuid);
    if (list == nullptr)
        return;
    CWexio lookup;
    // The index counts interfaces within this list, and ReadDescriptors must get the same index
    // and list to open the interface whose path was just looked up. An interface that fails any
    // step is skipped and the others go on.
    for (uint32_t i = 0; lookup.GetInterfaceDetail(i, list, &classGuid) == 0; ++i) {
        auto* record = new (std::nothrow) CKel_Ftdi_Connection();
        // Both buffers are fresh and zeroed for each interface, so a device without a serial
        // string cannot inherit the one before it.
        uint8_t device[CKel_Ftdi_Connection::kDeviceDescriptorSize] = {};
        uint8_t serial[CKel_Ftdi_Connection::kStringDescriptorSize] = {};
        // The order matters: the null test guards the calls after it, and SetIds needs the
        // descriptors that ReadDescriptors fills. Deleting a null record below is harmless.
        if (record == nullptr || record->SetPath(lookup.GetInterfacePath()) != KEL_STATUS_SUCCESS ||
            !ReadDescriptors(i, list, classGuid, device, serial) ||
            record->SetIds(device, serial) != KEL_STATUS_SUCCESS) {
            delete record;
            continue;
        }
        record->SetClass(classGuid);
        record->SetLatency(latency);
        // MakeCandidate takes the record over whether or not it succeeds, so it must not be
        // touched or deleted after this call.
        CKelBaseTransportProvider* candidate = MakeCandidate(record, sendSize, receiveSize);
        if (candidate != nullptr && !candidates.Insert(candidate))
            delete candidate;
    }
    CWexio::DestroyClassDevices(list);
}

CKelBaseTransportProvider* CKel_Ftdi_Enumerator::MakeCandidate(CKel_Ftdi_Connection* record,
                                                               uint32_t sendSize,
                                                               uint32_t receiveSize)
{
    auto* provider = new (std::nothrow) CKel_Ftdi_Tp();
    if (provider == nullptr) {
        delete record;
        return nullptr;
    }
    // The connection must be set before AssignUniqueId, which reads the ids from it. From here on
    // the failure path deletes the provider alone, not the record.
    provider->SetConnection(record);
    if (AssignUniqueId(*provider) != KEL_STATUS_SUCCESS ||
        provider->SetBufferSizes(sendSize, receiveSize) != KEL_STATUS_SUCCESS) {
        delete provider;
        return nullptr;
    }
    return provider;
}

// Keeps the first provider of each id. The one being compared is passed as the one to skip and is
// not deleted, so stepping on from it with Next stays valid.
void CKel_Ftdi_Enumerator::RemoveDuplicates(Providers& candidates)
{
    for (auto* first = candidates.Next(nullptr); first != nullptr; first = candidates.Next(first))
        while (CKelBaseTransportProvider* later = FindSameId(*first, candidates, first))
            candidates.Delete(later);
}

void CKel_Ftdi_Enumerator::GiveKeptBack(Providers& candidates)
{
    // The candidates that stand for a kept provider's device take no part in discovery: the
    // base hands the kept provider back in their place.
    Providers found;
    // A candidate leaves the set only if its kept provider is in use; otherwise it stays and is
    // probed like a new device. Remove comes before Insert, so if `found` cannot take it, no set
    // owns it and it is deleted here.
    for (auto* kept = m_kept.Next(nullptr); kept != nullptr; kept = m_kept.Next(kept))
        if (CKelBaseTransportProvider* same = FindSameId(*kept, candidates, nullptr);
            same != nullptr && kept->InUse() && candidates.Remove(same) && !found.Insert(same))
            delete same;
    ListAnswered(found);
}

KEL_STATUS CKel_Ftdi_Enumerator::Discover(const CKelCfg& cfg, Providers& candidates,
                                          Providers& answered)
{
    uint32_t timeoutMs = 0;
    uint8_t retries = 0;
    cfg.GetDword(kSection, "EnumTimeout", timeoutMs, kDefaultEnumTimeoutMs);
    cfg.GetByte(kSection, "EnumRetry", retries, kDefaultEnumRetry);
    KEL_STATUS status = KEL_STATUS_FAILED;
    // Every pass runs, even once all have answered, so an enumeration lasts the same whatever
    // the devices do.
    for (uint32_t pass = 0; pass <= retries; ++pass) {
        for (auto* p = candidates.Next(nullptr); p != nullptr; p = candidates.Next(p)) {
            CKel_Ftdi_Tp& provider = AsFtdi(p);
            // The results of these calls are not acted on: CheckProbeReply alone decides whether a
            // candidate moves on. Reception starts before the probe goes out so that a quick reply
            // finds the reader running.
            provider.OpenUsb();
            provider.BuildProbe();
            provider.StartReception();
            provider.SendProbe(static_cast<uint8_t>(pass));
        }
        KelSleep(timeoutMs);
        CKelBaseTransportProvider* p = candidates.Next(nullptr);
        while (p != nullptr) {
            // The successor is fetched first because p may leave the set below.
            CKelBaseTransportProvider* next = candidates.Next(p);
            status = p->CheckProbeReply();
            p->StopReception();
            // Inserting before removing means a failed insertion leaves the provider in the
            // candidates, where Enumerate still closes and deletes it.
            if (status == KEL_STATUS_SUCCESS && answered.Insert(p))
                candidates.Remove(p);
            p = next;
        }
    }
    return status;
}
