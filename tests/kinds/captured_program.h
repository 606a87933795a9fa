#pragma once

// A Windows program run to its end with its standard output read, for the
// tests that drive regsvr32 and the probe programs.

#include <string>

struct CProgramResult {
    // The exit code, or -1 if it could not be started or did not end in time.
    int exitCode = -1;
    std::string output;
};

// Runs the command line (program and arguments, quoted as needed).
CProgramResult RunCaptured(std::wstring commandLine);
