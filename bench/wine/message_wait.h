#pragma once

// Waits about ms milliseconds while dispatching this thread's messages: the
// graph and the filter's message boxes need a thread that does.

#include <windows.h>

void WaitDispatching(DWORD ms);
