#pragma once

// The registration checks every COM server module of this project passes
// (registration_checks.cpp). Registration is machine-wide: a program that
// runs them runs in a Wine prefix of its own.
//
//   INSTANTIATE_TEST_SUITE_P(Shipped, RegistrationChecks, ::testing::Values(kShippedModule));

#include <gtest/gtest.h>

#include "tests/support/module_under_test.h"

namespace testing_support {

class RegistrationChecks : public ::testing::TestWithParam<ModuleUnderTest> {
  protected:
    void SetUp() override;
    // Each test leaves the prefix as it found it: nothing registered.
    void TearDown() override;

    const CModuleClient& Module() const;
    // regsvr32 on the module: its exit code.
    int Regsvr32(bool bUnregister) const;
    // How many entries of the filter the mapper finds by the first case.
    std::size_t MappedFilterCount() const;
    void ExpectNoClassKeys() const;

  private:
    bool m_bComStarted = false;
};

} // namespace testing_support
