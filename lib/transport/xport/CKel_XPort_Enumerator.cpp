/*
 * Finds XPort modules by probing the addresses listed in the configuration. Enumerate turns the
 * Address and Range entries into connection records, SetUpProviders turns each record into a
 * provider with an open socket, and Discover sends the probes and moves the providers that answer
 * to a second set. Those are listed as found, and the rest are deleted. Ownership passes along
 * with each step, from record to provider to set.
 */
#include "CKel_XPort_Enumerator.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "CKelCfg.h"
#include "CKel_XPort_Connection.h"
#include "CKel_XPort_EntryScanner.h"
#include "CKel_XPort_Tp.h"
#include "KelClock.h"
#include "KelTrace.h"

namespace {

constexpr const char* kSection = "XPort";
// The longest regular range, 255.255.255.[255,255]:65535, takes 27 characters and fits with its
// NUL.
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kDefaultBufferSize = 800;
constexpr uint32_t kDefaultEnumTimeoutMs = 1000;
constexpr uint8_t kDefaultEnumRetry = 3;

// Numbers out of range keep their low bits: 300 becomes octet 44, and 65537 becomes port 1.
uint8_t Octet(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint16_t Port(int32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

bool LinkSwitchedOn(const CKelCfg& cfg)
{
    char value[10];
    // The comparison is exact, so a value read as "on" leaves the link off, as does a failed read.
    return cfg.GetString("System", "XPort", value, sizeof value, "OFF") &&
           std::strcmp(value, "ON") == 0;
}

// Reads entry `name` + n for n = 1, 2, ... until one cannot be read, handing each value on.
template <typename Handle>
void ForEachNumberedEntry(const CKelCfg& cfg, const char* name, Handle handle)
{
    for (uint32_t n = 1; n != 0; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%s%u", name, n);
        char value[kEntrySize];
        // The first entry that cannot be read ends the run: if number 3 fails, number 4 is not
        // tried.
        if (!cfg.GetString(kSection, entry, value, sizeof value, ""))
            return;
        handle(entry, value);
    }
}

void AddRecord(CBaseSet<CKel_XPort_Connection>& records, uint8_t a, uint8_t b, uint8_t c,
               uint8_t d, uint16_t port)
{
    // The set takes the record over only if the insert succeeds. Without memory the candidate is
    // skipped.
    auto* record = new (std::nothrow) CKel_XPort_Connection(a, b, c, d, port);
    if (record != nullptr && !records.Insert(record))
        delete record;
}

// Scans an entry; one that does not parse whole is still used, with 0 for what is missing.
template <uint32_t N>
void ScanEntry(const char* entry, const char* value, const char* format, int32_t (&v)[N])
{
    // The size is that of the buffer in ForEachNumberedEntry, and N must equal the number of
    // conversions in the format. The scanner leaves unread numbers alone, so callers pass a zeroed
    // array.
    const uint32_t stored = CKel_XPort_EntryScanner::Scan(value, kEntrySize, format, v, N);
    if (stored < N)
        KEL_TRACE(EKelTraceLevel::Error, nullptr,
                  "enumeration: %s %s=%s does not parse as %s: %u of %u numbers read", kSection,
                  entry, value, format, stored, N);
}

// "%d.%d.%d.%d:%d": one module; what does not parse stays 0, so a missing port is port 0.
void AddAddressEntry(CBaseSet<CKel_XPort_Connection>& records, const char* entry,
                     const char* value)
{
    int32_t v[5] = {};
    ScanEntry(entry, value, "%d.%d.%d.%d:%d", v);
    AddRecord(records, Octet(v[0]), Octet(v[1]), Octet(v[2]), Octet(v[3]), Port(v[4]));
}

// "%d.%d.%d.[%d,%d]:%d": the modules a.b.c.first to a.b.c.last, the run ending after 255.
void AddRangeEntry(CBaseSet<CKel_XPort_Connection>& records, const char* entry,
                   const char* value)
{
    int32_t v[6] = {};
    ScanEntry(entry, value, "%d.%d.%d.[%d,%d]:%d", v);
    // The range 10.0.0.[5,7]:80 gives the modules 5, 6 and 7; a first above the last gives none.
    // The counter is wider than an octet because an 8-bit one could never pass 255.
    for (uint32_t i = Octet(v[3]); i <= Octet(v[4]); ++i)
        AddRecord(records, Octet(v[0]), Octet(v[1]), Octet(v[2]), static_cast<uint8_t>(i),
                  Port(v[5]));
}

// The candidate's socket with its buffer sizes; false, with the reason traced, without them.
bool OpenForProbing(CKel_XPort_Tp& provider, uint32_t sendSize, uint32_t receiveSize)
{
    const int error = provider.OpenSocket(0, 0);
    if (error != 0) {
        KEL_TRACE(EKelTraceLevel::Error, provider.UniqueIdText(),
                  "enumeration: socket error %d, module not probed", error);
        return false;
    }
    const KEL_STATUS status = provider.SetBufferSizes(sendSize, receiveSize);
    if (status != KEL_STATUS_SUCCESS)
        KEL_TRACE(EKelTraceLevel::Error, provider.UniqueIdText(),
                  "enumeration: socket buffers of %u and %u bytes refused (status 0x%08X), module "
                  "not probed",
                  sendSize, receiveSize, status);
    return status == KEL_STATUS_SUCCESS;
}

// The probe list holds this link's providers only.
CKel_XPort_Tp& AsXPort(CKelBaseTransportProvider* provider)
{
    return *static_cast<CKel_XPort_Tp*>(provider);
}

}  // namespace

KEL_STATUS CKel_XPort_Enumerator::Enumerate(uint32_t& count, const CKelCfg& cfg)
{
    Clear();
    CBaseSet<CKel_XPort_Connection> records;
    CollectCandidates(cfg, records);
    // With the link switched off there are no records either, so that case ends here too, with the
    // count left as it was passed in.
    if (records.Count() == 0)
        return KEL_STATUS_NO_DEVICES;
    CBaseSet<CKelBaseTransportProvider> probes;
    const KEL_STATUS status = SetUpProviders(cfg, records, probes);
    CBaseSet<CKelBaseTransportProvider> answered;
    if (probes.Count() != 0)
        Discover(cfg, probes, answered);
    // Discover has taken the providers that answered out of this set, so only the silent ones are
    // deleted.
    probes.DeleteAll();
    ListAnswered(answered);
    count = FoundCount();
    // The status speaks of setting up the providers, not of replies: success with a count of 0 is
    // possible.
    return status;
}

KEL_STATUS CKel_XPort_Enumerator::AssignUniqueId(CKelBaseTransportProvider& provider)
{
    // This check and the one on the connection are what make the cast below valid.
    if (provider.BusType() != KEL_BUS_XPORT)
        return KEL_STATUS_INVALID_PARAMS;
    CKelBaseConnection* connection = nullptr;
    const KEL_STATUS status = provider.GetConnection(connection);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    if (connection == nullptr || connection->BusType() != KEL_BUS_XPORT)
        return KEL_STATUS_FAILED;
    const SKelSockAddr& module = static_cast<const CKel_XPort_Connection*>(connection)->Module();
    char id[KEL_UNIQUEID_FIELD] = {};
    std::snprintf(id, sizeof id, "XPORT_%03d.%03d.%03d.%03d:%d", module.addr[0], module.addr[1],
                  module.addr[2], module.addr[3], module.port);
    provider.AssignUniqueId(id);
    return KEL_STATUS_SUCCESS;
}

void CKel_XPort_Enumerator::CollectCandidates(const CKelCfg& cfg,
                                              CBaseSet<CKel_XPort_Connection>& records)
{
    if (!LinkSwitchedOn(cfg))
        return;
    // Duplicates are not merged: a module listed twice is probed and listed twice.
    ForEachNumberedEntry(cfg, "Address", [&records](const char* entry, const char* value) {
        AddAddressEntry(records, entry, value);
    });
    ForEachNumberedEntry(cfg, "Range", [&records](const char* entry, const char* value) {
        AddRangeEntry(records, entry, value);
    });
}

KEL_STATUS CKel_XPort_Enumerator::SetUpProviders(const CKelCfg& cfg,
                                                 CBaseSet<CKel_XPort_Connection>& records,
                                                 CBaseSet<CKelBaseTransportProvider>& probes)
{
    uint32_t receiveSize = 0;
    uint32_t sendSize = 0;
    cfg.GetDword(kSection, "RcvBufSize", receiveSize, kDefaultBufferSize);
    cfg.GetDword(kSection, "SendBufSize", sendSize, kDefaultBufferSize);
    KEL_STATUS status = KEL_STATUS_FAILED;
    // Each record taken from the set belongs to this loop until SetConnection hands it to the
    // provider.
    while (CKel_XPort_Connection* record = records.TakeFirst()) {
        auto* provider = new (std::nothrow) CKel_XPort_Tp();
        if (provider == nullptr) {
            delete record;
            continue;
        }
        provider->SetConnection(record);
        // The id is built from the connection, so this follows SetConnection, and it precedes the
        // socket so that failure traces can name the module. The last id assignment decides the
        // returned status; a refused socket drops the provider without changing it.
        status = AssignUniqueId(*provider);
        if (status != KEL_STATUS_SUCCESS || !OpenForProbing(*provider, sendSize, receiveSize) ||
            !probes.Insert(provider))
            delete provider;
    }
    return status;
}

void CKel_XPort_Enumerator::Discover(const CKelCfg& cfg,
                                     CBaseSet<CKelBaseTransportProvider>& probes,
                                     CBaseSet<CKelBaseTransportProvider>& answered)
{
    uint32_t timeoutMs = 0;
    uint8_t retries = 0;
    cfg.GetDword(kSection, "EnumTimeout", timeoutMs, kDefaultEnumTimeoutMs);
    cfg.GetByte(kSection, "EnumRetry", retries, kDefaultEnumRetry);
    // Every pass runs, even once all have answered, so an enumeration lasts the same whatever
    // the modules do.
    for (uint32_t pass = 0; pass <= retries; ++pass) {
        // All probes go out before the one wait, so the time depends on the passes and not on the
        // number of modules.
        for (auto* p = probes.Next(nullptr); p != nullptr; p = probes.Next(p)) {
            CKel_XPort_Tp& provider = AsXPort(p);
            provider.SetDestination();
            provider.BuildProbe();
            provider.SendProbe(static_cast<uint8_t>(pass));
        }
        KelSleep(timeoutMs);
        CKelBaseTransportProvider* p = probes.Next(nullptr);
        while (p != nullptr) {
            // Fetched before p can leave the set, since Next needs p to be in it.
            CKelBaseTransportProvider* next = probes.Next(p);
            // Inserted before it is removed: if the insert is refused, the provider stays in the
            // probe set, which still deletes it at the end. One that has moved is not probed
            // again.
            if (p->CheckProbeReply() == KEL_STATUS_SUCCESS && answered.Insert(p))
                probes.Remove(p);
            p = next;
        }
    }
}
