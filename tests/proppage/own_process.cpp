/*
 * Keeps scenario tests out of the parent's run and runs each in a child of the same program. The
 * parent registers the module, extends its gtest filter, and has a test walk OwnProcessScenarios
 * and hand each name to RunInOwnProcess. A child is told by its one extra argument and keeps the
 * filter it was given.
 */
#include "tests/proppage/own_process.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/shipped_module.h"
#include "tests/support/test_support.h"

namespace page_testing {

namespace {

constexpr char kScenarioArgument[] = "--scenario";
constexpr char kSuitePrefix[] = "OwnProcess";

class CRegisteredModule : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(0, Regsvr32(false)); }
    void TearDown() override { EXPECT_EQ(0, Regsvr32(true)); }
};

} // namespace

bool IsScenarioProcess(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[1], kScenarioArgument) == 0;
}

void LeaveOutOwnProcessScenarios() {
    // A filter is positive patterns, then '-' and negative ones, ':' apart.
    std::string filter = GTEST_FLAG_GET(filter);
    // A second '-' must not be added: "*" becomes "*-OwnProcess*.*", while "*-A.b" becomes
    // "*-A.b:OwnProcess*.*".
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    filter += std::string(kSuitePrefix) + "*.*";
    GTEST_FLAG_SET(filter, filter);
}

std::vector<std::string> OwnProcessScenarios() {
    std::vector<std::string> scenarios;
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    // The total counts include tests the filter leaves out, so the parent still finds the
    // scenarios it has just excluded.
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *tests.GetTestSuite(i);
        if (std::strncmp(suite.name(), kSuitePrefix, std::strlen(kSuitePrefix)) != 0)
            continue;
        for (int j = 0; j < suite.total_test_count(); ++j)
            scenarios.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
    }
    return scenarios;
}

int RunInOwnProcess(const std::string& scenario) {
    return testing_support::RunSelf({kScenarioArgument, "--gtest_filter=" + scenario});
}

int RunTestsWithOwnProcessScenarios(int argc, char** argv) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    ::testing::InitGoogleTest(&argc, argv);
    // Has to follow InitGoogleTest: with --gtest_filter still in argv a child's argc is 3 and it
    // would pass for a parent.
    if (!IsScenarioProcess(argc, argv)) {
        LeaveOutOwnProcessScenarios();
        ::testing::AddGlobalTestEnvironment(new CRegisteredModule);
    }
    return RUN_ALL_TESTS();
}

} // namespace page_testing
