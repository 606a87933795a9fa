/*
 * Gives the test programs names that do not clash and a way to run a program, or themselves again,
 * as a child process. RunSelf takes the path from SelfPath and hands it to RunProgram; both of
 * these have a Windows and a POSIX version, so callers need no platform checks. RunProgram blocks
 * until the child has ended.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace testing_support {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

} // namespace

std::string UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    char name[128];
    // The process id keeps programs apart and the counter keeps calls within one apart: process 42
    // asking twice with "ring" gets lux5test.42.ring.1, then lux5test.42.ring.2.
    std::snprintf(name, sizeof name, "lux5test.%lu.%s.%d", ProcessId(), tag, ++counter);
    return name;
}

#ifdef _WIN32

std::string SelfPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short; the empty string makes RunSelf return -1.
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "\"" + program + "\"";
    for (const std::string& arg : args)
        command += " \"" + arg + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

#else

std::string SelfPath() {
    return "/proc/self/exe";
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // The argument array wants writable strings, so they are copied; argv points into these
    // copies, which must not change or move before the spawn.
    std::vector<std::string> copies = {program};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit code and also gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

#endif

int RunSelf(const std::vector<std::string>& args) {
    const std::string self = SelfPath();
    return self.empty() ? -1 : RunProgram(self, args);
}

} // namespace testing_support
