/*
 * Turns the config subcommands into calls of CConfigStore. Several subcommands share the members
 * for section, key and flags, which works because one run accepts a single subcommand. Run first
 * shows or changes the store and then decides about saving, so Kel.cfg is written with the change
 * in it, and a change that throws is not followed by a save.
 */
#include "CConfigCommand.h"

#include <unistd.h>

#include <climits>
#include <cstdint>

#include "CArgumentText.h"
#include "CConfigStore.h"
#include "CKelFailure.h"

namespace {

std::string CurrentDirectory()
{
    // The path serves just for the message after a save, so a failing getcwd falls back to "."
    // instead of throwing.
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? path : ".";
}

} // namespace

CConfigCommand::CConfigCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "config", "List, read, change, delete and save the library's configuration store; "
                    "changes last for this run unless saved (KEL_SaveCfg writes Kel.cfg in the "
                    "current directory)"))
{
    // Exactly one subcommand has to be given; the chain of parsed() tests in Run relies on it.
    m_command->require_subcommand(1);
    m_list = m_command->add_subcommand("list", "The whole store as INI text (in name order)");
    m_get = m_command->add_subcommand("get", "The value of one entry");
    m_set = m_command->add_subcommand("set", "Create or replace one entry");
    m_delete = m_command->add_subcommand("delete", "Delete one entry, or a whole section");
    m_save = m_command->add_subcommand("save", "Write the store to Kel.cfg in the current directory");
    for (CLI::App* sub : {m_get, m_set, m_delete})
        sub->add_option("SECTION", m_section, "section name, for example XPort")->required();
    for (CLI::App* sub : {m_get, m_set})
        sub->add_option("KEY", m_key, "entry name, for example EnumTimeout")->required();
    // Not required here: m_key then stays empty, which Run takes as the whole section.
    m_delete->add_option("KEY", m_key, "entry name; without it the whole section goes");
    m_set->add_option("VALUE", m_value, "the new value")->required();
    for (CLI::App* sub : {m_set, m_delete})
        sub->add_flag("--save", m_saveAfter, "then write Kel.cfg in the current directory");
    m_get->add_flag("--dword", m_dword, "read the value as a number, as the links read it");
    m_set->add_flag("--dword", m_dword, "store the number as the library writes numbers");
    // Options a subcommand does not know are passed up to its parent, so they may also stand after
    // the subcommand's name.
    for (CLI::App* sub : {m_list, m_get, m_set, m_delete, m_save})
        sub->fallthrough();
}

void CConfigCommand::Run(CKelCtlContext& context)
{
    const bool json = context.options.json;
    if (m_list->parsed()) {
        const CConfigStore::TSections store = CConfigStore::Read();
        if (json)
            CKelCtlContext::Emit({{"configuration", context.ConfigurationRead()}, {"sections", store}});
        else
            std::fputs(CConfigStore::Text(store).c_str(), stdout);
    } else if (m_get->parsed()) {
        // Both forms end as text, so "value" is a string in the JSON output even with --dword.
        const std::string value = m_dword ? std::to_string(CConfigStore::GetDword(m_section, m_key))
                                          : CConfigStore::Get(m_section, m_key);
        if (json)
            CKelCtlContext::Emit({{"section", m_section}, {"key", m_key}, {"value", value}});
        else
            CKelCtlContext::Print(value);
    } else if (m_set->parsed()) {
        // Number takes decimal or "0x" text, so "0x10" is handed on as 16; text it rejects throws
        // before the store is touched.
        if (m_dword)
            CConfigStore::SetDword(m_section, m_key, CArgumentText::Number(m_value, UINT32_MAX));
        else
            CConfigStore::Set(m_section, m_key, m_value);
    } else if (m_delete->parsed()) {
        if (m_key.empty())
            CConfigStore::DeleteSection(m_section);
        else
            CConfigStore::Delete(m_section, m_key);
    }
    if (m_save->parsed() || m_saveAfter) {
        CConfigStore::Save();
        CKelCtlContext::Print("saved to " + CurrentDirectory() + "/Kel.cfg");
    } else if (m_set->parsed() || m_delete->parsed()) {
        // The hint goes to stderr to keep stdout free for results.
        std::fprintf(stderr, "kelctl: the change lasts for this run only; add --save to write "
                             "Kel.cfg in the current directory\n");
    }
}
