// kelctl list: the devices the library finds.
#pragma once

#include "CKelCtlCommand.h"

class CListCommand : public CKelCtlCommand {
public:
    explicit CListCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;
};
