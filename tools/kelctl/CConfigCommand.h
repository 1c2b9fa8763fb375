// kelctl config list|get|set|delete|save: the library's configuration store.
//
// The store lives for one run of kelctl, filled at load from the file the library read (or from
// --config FILE). A change reaches a file only through KEL_SaveCfg, which writes "Kel.cfg" in the
// current directory: `config save`, or --save on set and delete.
#pragma once

#include "CKelCtlCommand.h"

class CConfigCommand : public CKelCtlCommand {
public:
    explicit CConfigCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    CLI::App* m_list;
    CLI::App* m_get;
    CLI::App* m_set;
    CLI::App* m_delete;
    CLI::App* m_save;
    std::string m_section;
    std::string m_key;
    std::string m_value;
    bool m_saveAfter = false;
    bool m_dword = false;
};
