// The framework's class factory and unload accounting, reached the way COM
// reaches them: through the exports of the real test module.

#include <gtest/gtest.h>

#include "tests/framework/module/module_client.h"
#include "tests/support/class_factory_checks.h"

namespace {

using testing_support::ClassFactoryChecks;

INSTANTIATE_TEST_SUITE_P(TestModule, ClassFactoryChecks, ::testing::Values(TestModuleUnderTest()));

} // namespace
