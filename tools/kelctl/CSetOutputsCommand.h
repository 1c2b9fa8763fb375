// kelctl set-outputs N BITS: the digital outputs of the bit I/O channel.
#pragma once

#include "CKelCtlCommand.h"

class CSetOutputsCommand : public CKelCtlCommand {
public:
    explicit CSetOutputsCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    uint32_t m_number = 0;
    std::string m_bits;
};
