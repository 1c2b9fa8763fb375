// kelctl get-inputs N: the digital inputs of the bit I/O channel.
#pragma once

#include "CKelCtlCommand.h"

class CGetInputsCommand : public CKelCtlCommand {
public:
    explicit CGetInputsCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    uint32_t m_number = 0;
};
