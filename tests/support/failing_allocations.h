#pragma once

// Allocations that fail on purpose, to prove what code does when memory runs
// out: operator new of this program (the code under test is linked in), and
// COM's task memory through the platform's malloc spy. Each guard makes the
// n-th allocation from its construction fail, 0 being the first, and only
// that one; a test runs the code under test with n = 0, 1, 2, ... until a run
// no longer reaches its n-th allocation. Only the allocations of the thread
// that made the guard count: threads the code under test starts are left
// alone.

#include <windows.h>
#include <objidl.h>

namespace faults {

class CFailingAllocation {
  public:
    explicit CFailingAllocation(int n);
    ~CFailingAllocation();
    CFailingAllocation(const CFailingAllocation&) = delete;
    CFailingAllocation& operator=(const CFailingAllocation&) = delete;

    // Whether the n-th allocation came, and failed.
    bool Failed() const;
};

class CFailingTaskAllocation {
  public:
    explicit CFailingTaskAllocation(int n);
    ~CFailingTaskAllocation();
    CFailingTaskAllocation(const CFailingTaskAllocation&) = delete;
    CFailingTaskAllocation& operator=(const CFailingTaskAllocation&) = delete;

    HRESULT Registered() const { return m_hrRegistered; }
    bool Failed() const;

  private:
    HRESULT m_hrRegistered;
};

} // namespace faults
