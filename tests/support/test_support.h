#pragma once

// Small helpers shared by the test programs.

#include <mutex>
#include <string>
#include <vector>

#include "diag/user_output.h"

namespace testing_support {

// A ring name no other test program or run uses at the same time: named
// objects are global to the machine (or the Wine prefix).
std::string UniqueName(const char* tag);

// Records the debug lines written and the messages shown while it is installed.
class CRecordingSink final : public diag::IUserOutputSink {
  public:
    CRecordingSink() { diag::SetUserOutputSink(this); }
    ~CRecordingSink() { diag::SetUserOutputSink(nullptr); }
    CRecordingSink(const CRecordingSink&) = delete;
    CRecordingSink& operator=(const CRecordingSink&) = delete;

    void DebugLine(const char* text) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.emplace_back(text);
    }
    void ShowMessage(const wchar_t* text) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.emplace_back(text);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    std::vector<std::wstring> Messages() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::vector<std::wstring> m_messages;
};

// Runs a program with the given arguments and returns its exit code, or -1 if
// it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args);
// The same for this test program, run again.
int RunSelf(const std::vector<std::string>& args);
// This test program's own path.
std::string SelfPath();

} // namespace testing_support
