#pragma once

// A program started by a test, with its output in files: Wine's background
// services inherit whatever the program was given, and a pipe they keep open
// would never end.

#include <sys/types.h>

#include <string>
#include <vector>

class CChildProcess {
  public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess(); // kills a program still running

    // Starts argv[0] (looked up in PATH) with stdout and stderr to the files
    // and the given NAME=value pairs added to this process's environment.
    bool Start(const std::vector<std::string>& argv, const std::string& stdoutPath,
               const std::string& stderrPath, const std::vector<std::string>& environment = {});
    // The exit code, 128 + the signal that ended it, or -1 when it was still
    // running after timeoutMs (it is then killed).
    int Wait(int timeoutMs);
    void Signal(int signal);
    bool Running() const { return m_pid > 0; }
    // Whether the program has ended, without waiting; Wait then returns its code.
    bool Ended();

  private:
    // The program's code once waitpid found it ended, -1 when that failed.
    int Reap(int status, pid_t done);

    pid_t m_pid = -1;
    int m_exitCode = -1;
};
