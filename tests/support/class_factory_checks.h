#pragma once

// The class-factory checks every COM server module of this project passes
// (class_factory_checks.cpp). A test program runs them over its module with
//
//   INSTANTIATE_TEST_SUITE_P(Framework, ClassFactoryChecks, ::testing::Values(kTestModule));

#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include "framework/com_ptr.h"
#include "tests/support/module_under_test.h"

namespace testing_support {

class ClassFactoryChecks : public ::testing::TestWithParam<ModuleUnderTest> {
  protected:
    void SetUp() override;
    void TearDown() override;

    const CModuleClient& Module() const;
    ComPtr<IClassFactory> Factory(REFCLSID clsid) const;

  private:
    bool m_bComStarted = false;
};

} // namespace testing_support
