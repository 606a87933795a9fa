#pragma once

// Scenarios that need a process of their own: the receiver runs once per
// process. They live in test suites whose names begin with "OwnProcess"; the
// parent run leaves them out and starts each one in a child process of the
// same program, which runs only that scenario.

#include <string>
#include <vector>

namespace page_testing {

// Whether this process is a scenario's child (main's arguments after
// InitGoogleTest took gtest's own).
bool IsScenarioProcess(int argc, char** argv);

// For the parent, after InitGoogleTest: its run leaves the scenarios out,
// whatever filter it was given besides.
void LeaveOutOwnProcessScenarios();

// "Suite.Test" of every scenario of this program.
std::vector<std::string> OwnProcessScenarios();

// Runs one scenario in a child process: its exit code, 0 when it passed.
int RunInOwnProcess(const std::string& scenario);

// The main of a program with scenarios: Winsock for its servers, and in the
// parent the shipped module registered for the whole run, as an installer
// leaves it; a scenario's process uses the registration of the run that
// started it.
int RunTestsWithOwnProcessScenarios(int argc, char** argv);

} // namespace page_testing
