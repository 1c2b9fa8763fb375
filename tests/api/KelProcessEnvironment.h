// The library's process objects, loaded once for a test program that links the static core.
#pragma once

#include <gtest/gtest.h>

#include "CKelProcess.h"

class KelProcessEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(KelLibraryLoad()); }
    void TearDown() override { KelLibraryUnload(); }
};
