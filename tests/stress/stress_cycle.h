#pragma once

// One cycle of the filter's life: created from the module's class factory,
// both pins to Null Renderers in a graph of the platform's (no clock), the
// address loaded, run, stopped or not, everything let go. Message boxes the
// filter shows meanwhile are closed as a user would.

#include <windows.h>

#include <string>

#include "tests/stress/cycle_plan.h"

class CModuleClient;
class CWatchdog;

struct CycleResult {
    const char* failedStep = nullptr; // the first step that failed, if any
    HRESULT hr = S_OK;                // and what it gave
    std::wstring boxText;             // the first message box closed, if any
    bool objectsLeft = false;         // the module still counted live objects
};

CycleResult RunCycle(const CModuleClient& module, const std::wstring& address,
                     const CycleStep& step, CWatchdog& watchdog);
