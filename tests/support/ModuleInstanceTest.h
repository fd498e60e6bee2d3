// A fixture for code that takes its templates, strings and pictures from Erase.dll: every test
// starts with the module, mapped the way the program maps it, as the instance that code reads.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include "ModuleServices.h"

template <HMODULE (*Module)()>
class ModuleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Module(), nullptr);
        SetModuleInstance(Module());
    }
};
