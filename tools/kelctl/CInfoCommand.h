// kelctl info N: the system string, the hardware status and the link counters of one device.
#pragma once

#include "CKelCtlCommand.h"

class CInfoCommand : public CKelCtlCommand {
public:
    explicit CInfoCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    uint32_t m_number = 0;
};
