// kelctl cmd N OPCODE TEXT | --hex BYTES: one command and its reply.
#pragma once

#include "CKelCtlCommand.h"

class CCmdCommand : public CKelCtlCommand {
public:
    explicit CCmdCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    uint32_t m_number = 0;
    std::string m_opcode;
    std::string m_text;
    std::string m_hex;
    CLI::Option* m_hexOption = nullptr;
    uint32_t m_timeoutMs;
};
