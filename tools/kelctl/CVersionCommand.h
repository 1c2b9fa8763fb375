// kelctl version: the library kelctl runs with, its versions, the configuration it read at load
// and the trace setting it was loaded with.
#pragma once

#include "CKelCtlCommand.h"

class CVersionCommand : public CKelCtlCommand {
public:
    explicit CVersionCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;
};
