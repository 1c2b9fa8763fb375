#include "CKelCfg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CKelCfgLineReader.h"
#include "CKelCfgNumber.h"
#include "CKelCfgSection.h"
#include "CKelRegularFile.h"
#include "KelFileSync.h"
#include "SKelCfgLine.h"

struct CKelCfg::Table {
    // Keyed by a view of the section's own name; the section never moves, as it is held by
    // pointer. std::unordered_map keeps its iteration order until an insertion rehashes it or
    // an element is erased.
    std::unordered_map<std::string_view, std::unique_ptr<CKelCfgSection>> sections;

    CKelCfgSection* Find(std::string_view name) const
    {
        const auto it = sections.find(name);
        return it == sections.end() ? nullptr : it->second.get();
    }

    CKelCfgSection& Add(std::unique_ptr<CKelCfgSection> section)
    {
        const std::string_view key = section->Name();
        return *sections.emplace(key, std::move(section)).first->second;
    }

    // The table that the file's lines describe. May throw std::bad_alloc.
    static std::unique_ptr<Table> Read(CKelRegularFile& file)
    {
        auto table = std::make_unique<Table>();
        CKelCfgLineReader reader(file);
        CKelCfgSection* current = nullptr;
        std::string_view text;
        while (reader.Next(text)) {
            const SKelCfgLine line = SKelCfgLine::Parse(text);
            if (line.kind == SKelCfgLine::EKind::Header) {
                current = table->Find(line.name);
                if (current == nullptr) {
                    current = &table->Add(std::make_unique<CKelCfgSection>(line.name));
                }
            } else if (line.kind == SKelCfgLine::EKind::Entry && current != nullptr) {
                current->Set(line.name, line.value);
            }
        }
        return table;
    }
};

namespace {

// The backup copy is named after the first 993 characters of the file name.
constexpr std::size_t BackupStemLength = 993;
constexpr char BackupSuffix[] = ".KOLVE";
using BackupName = char[BackupStemLength + sizeof BackupSuffix];

void MakeBackupName(const char* fileName, BackupName& backup)
{
    std::size_t length = 0;
    while (length < BackupStemLength && fileName[length] != '\0') {
        ++length;
    }
    std::memcpy(backup, fileName, length);
    std::memcpy(backup + length, BackupSuffix, sizeof BackupSuffix);
}

// A load and a save agree on what opens: only a regular file.
bool CanOpenForReading(const char* name)
{
    CKelRegularFile file;
    return file.Open(name);
}

// The backup copy if it opens, else the file itself.
bool OpenPreferringBackup(CKelRegularFile& file, const char* fileName)
{
    BackupName backup;
    MakeBackupName(fileName, backup);
    return file.Open(backup) || file.Open(fileName);
}

// Size a name or value needs with its NUL, as the interface reports it.
uint32_t NeededSize(std::string_view text)
{
    return text.size() < UINT32_MAX ? static_cast<uint32_t>(text.size() + 1) : UINT32_MAX;
}

// Copies `text` with its NUL and NUL-fills the rest of the buffer, if it fits.
bool CopyIfFits(std::string_view text, char* buffer, uint32_t size)
{
    if (text.size() >= size) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    std::memset(buffer + text.size(), 0, size - text.size());
    return true;
}

// The enumeration's copy: the whole buffer is NUL-filled whether or not the name fits.
bool CopyName(std::string_view name, uint32_t size, char* buffer, uint32_t* needed)
{
    std::memset(buffer, 0, size);
    if (needed != nullptr) {
        *needed = NeededSize(name);
    }
    return CopyIfFits(name, buffer, size);
}

bool Put(std::FILE* file, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool WriteSection(std::FILE* file, const CKelCfgSection& section)
{
    bool written = Put(file, "\n[") && Put(file, section.Name()) && Put(file, "]\n");
    for (const auto& [name, entry] : section.Entries()) {
        written = written && Put(file, name) && Put(file, "=") && Put(file, entry.Value()) &&
                  Put(file, "\n");
    }
    return written;
}

// Writes the whole file and has it on the disk before it reports true.
bool WriteFile(const char* fileName, const std::vector<const CKelCfgSection*>& sections)
{
    std::FILE* file = std::fopen(fileName, "w");
    if (file == nullptr) {
        return false;
    }
    bool written = true;
    for (const CKelCfgSection* section : sections) {
        written = written && WriteSection(file, *section);
    }
    written = KelFlushFileToDisk(file) && written;
    written = std::fclose(file) == 0 && written;
    // The new name must be on the disk too before the backup copy goes. A file system that
    // cannot sync a directory orders its metadata itself, so that failure is not the save's.
    KelSyncDirectoryOf(fileName);
    return written;
}

}  // namespace

CKelCfg::CKelCfg() : m_table(std::make_unique<Table>()) {}

CKelCfg::~CKelCfg() = default;

bool CKelCfg::Load(const char* fileName, EKelFileRead* outcome) noexcept
{
    CKelRegularFile file;
    EKelFileRead result = EKelFileRead::NotOpened;
    if (fileName != nullptr && OpenPreferringBackup(file, fileName)) {
        // Read into a new table, so that a file that is not read whole, or running out of
        // memory, leaves the store as it was.
        try {
            std::unique_ptr<Table> table = Table::Read(file);
            result = file.State();
            if (result == EKelFileRead::Read) {
                m_table = std::move(table);
            }
        } catch (const std::bad_alloc&) {
            result = EKelFileRead::Failed;
        }
    }
    if (outcome != nullptr) {
        *outcome = result;
    }
    return result == EKelFileRead::Read;
}

bool CKelCfg::Save(const char* fileName) const noexcept
{
    if (fileName == nullptr) {
        return false;
    }
    std::vector<const CKelCfgSection*> sections;
    try {
        sections.reserve(m_table->sections.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const auto& [name, section] : m_table->sections) {
        sections.push_back(section.get());
    }
    const auto byName = [](const CKelCfgSection* a, const CKelCfgSection* b) {
        return a->Name() < b->Name();
    };
    std::sort(sections.begin(), sections.end(), byName);

    // A backup copy that already exists is the last complete file (an earlier save was cut
    // short): it is kept as it is until this save has completed.
    BackupName backup;
    MakeBackupName(fileName, backup);
    bool backupPresent = CanOpenForReading(backup);
    if (!backupPresent && CanOpenForReading(fileName)) {
        if (std::rename(fileName, backup) != 0) {
            return false;
        }
        backupPresent = true;
    }
    if (!WriteFile(fileName, sections)) {
        return false;
    }
    return !backupPresent || std::remove(backup) == 0;
}

bool CKelCfg::GetString(const char* section, const char* entry, char* buffer, uint32_t size,
                        const char* defaultText, uint32_t* needed) const noexcept
{
    if (section == nullptr || entry == nullptr || buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    const CKelCfgSection* found = m_table->Find(section);
    const CKelCfgEntry* item = found == nullptr ? nullptr : found->Find(entry);
    bool result = item != nullptr;
    uint32_t textSize = 0;
    std::string_view text;
    const bool haveText = item != nullptr || defaultText != nullptr;
    if (item != nullptr) {
        text = item->Value();
    } else if (defaultText != nullptr) {
        text = defaultText;
    }
    if (haveText) {
        textSize = NeededSize(text);
        result = CopyIfFits(text, buffer, size) && result;
    }
    if (needed != nullptr) {
        *needed = textSize;
    }
    return result;
}

bool CKelCfg::GetDword(const char* section, const char* entry, uint32_t& value,
                       uint32_t defaultValue) const noexcept
{
    // A value of 30 characters or more does not fit and so is no number.
    char text[30];
    if (GetString(section, entry, text, sizeof text, nullptr) &&
        CKelCfgNumber::Parse(text, value)) {
        return true;
    }
    value = defaultValue;
    return false;
}

bool CKelCfg::GetByte(const char* section, const char* entry, uint8_t& value,
                      uint8_t defaultValue) const noexcept
{
    uint32_t number = 0;
    const bool valid = GetDword(section, entry, number, defaultValue);
    value = static_cast<uint8_t>(number);
    return valid;
}

bool CKelCfg::SetString(const char* section, const char* entry, const char* value) noexcept
{
    if (section == nullptr || entry == nullptr || value == nullptr) {
        return false;
    }
    try {
        if (CKelCfgSection* found = m_table->Find(section)) {
            found->Set(entry, value);
            return true;
        }
        // Filled before it joins the table, so that a failure leaves no empty section behind.
        auto created = std::make_unique<CKelCfgSection>(section);
        created->Set(entry, value);
        m_table->Add(std::move(created));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CKelCfg::SetDword(const char* section, const char* entry, uint32_t value) noexcept
{
    char text[CKelCfgNumber::TextSize];
    CKelCfgNumber::Format(value, text);
    return SetString(section, entry, text);
}

bool CKelCfg::DeleteSection(const char* section) noexcept
{
    return section != nullptr && m_table->sections.erase(section) != 0;
}

bool CKelCfg::DeleteEntry(const char* section, const char* entry) noexcept
{
    if (section == nullptr || entry == nullptr) {
        return false;
    }
    CKelCfgSection* found = m_table->Find(section);
    return found != nullptr && found->Remove(entry);
}

uint32_t CKelCfg::GetSectionCount() const noexcept
{
    return static_cast<uint32_t>(std::min<std::size_t>(m_table->sections.size(), UINT32_MAX));
}

bool CKelCfg::GetSectionName(uint32_t index, uint32_t size, char* buffer,
                             uint32_t* needed) const noexcept
{
    if (buffer == nullptr || index >= m_table->sections.size()) {
        return false;
    }
    const auto it = std::next(m_table->sections.begin(), static_cast<std::ptrdiff_t>(index));
    return CopyName(it->second->Name(), size, buffer, needed);
}

bool CKelCfg::GetKeyCount(const char* section, uint32_t& count) const noexcept
{
    const CKelCfgSection* found = section == nullptr ? nullptr : m_table->Find(section);
    if (found == nullptr) {
        return false;
    }
    count = static_cast<uint32_t>(std::min<std::size_t>(found->Entries().size(), UINT32_MAX));
    return true;
}

bool CKelCfg::GetKeyName(const char* section, uint32_t index, uint32_t size, char* buffer,
                         uint32_t* needed) const noexcept
{
    const CKelCfgSection* found = section == nullptr ? nullptr : m_table->Find(section);
    const CKelCfgEntry* entry = found == nullptr ? nullptr : found->At(index);
    return entry != nullptr && buffer != nullptr && CopyName(entry->Name(), size, buffer, needed);
}
