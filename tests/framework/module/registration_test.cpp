// Registration of the test module the way an installer does it (regsvr32),
// checked the way the platform sees it afterwards: the class keys in the
// registry and the filter in the platform's filter mapper. Registration is
// machine-wide, so this program runs in a Wine prefix of its own
// (run_in_own_prefix.sh).

#include <gtest/gtest.h>

#include "tests/framework/module/module_client.h"
#include "tests/support/registration_checks.h"

namespace {

using testing_support::RegistrationChecks;

INSTANTIATE_TEST_SUITE_P(TestModule, RegistrationChecks, ::testing::Values(TestModuleUnderTest()));

} // namespace
