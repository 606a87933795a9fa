#include "tests/support/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

CChildProcess::~CChildProcess() {
    if (m_pid > 0) {
        Signal(SIGKILL);
        Wait(5000);
    }
}

bool CChildProcess::Start(const std::vector<std::string>& argv, const std::string& stdoutPath,
                          const std::string& stderrPath,
                          const std::vector<std::string>& environment) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> variables(environment);
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e); // the first of two equal names wins
    std::vector<char*> env;
    for (auto& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int error = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        m_pid = -1;
    m_exitCode = -1;
    return error == 0;
}

int CChildProcess::Reap(int status, pid_t done) {
    m_pid = -1;
    m_exitCode = done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_exitCode;
}

bool CChildProcess::Ended() {
    if (m_pid <= 0)
        return true;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid || done < 0)
        Reap(status, done);
    return m_pid <= 0;
}

int CChildProcess::Wait(int timeoutMs) {
    if (m_pid <= 0)
        return m_exitCode;
    for (int waited = 0;; waited += 20) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || done < 0)
            return Reap(status, done);
        if (waited >= timeoutMs) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CChildProcess::Signal(int signal) {
    if (m_pid > 0)
        kill(m_pid, signal);
}
