#pragma once

// The filter's failures and what each means for the recording. The filter
// tells of a failure three ways: its message box, the error it sends the
// graph with EC_ERRORABORT (the boxes turned off, or a pin that gave up),
// and its receiver's state in its statistics. One table holds all three for
// each failure, so that every way gives the same exit code.

#include <windows.h>

#include <string>

#include "tools/recorder/exit_code.h"

// kGraphFailed for a box the table does not know.
Outcome OutcomeOfBox(const std::wstring& text);
// kGraphFailed for an error the table does not know.
Outcome OutcomeOfAbort(HRESULT hr);
// kRecorded when the state is no failure.
Outcome OutcomeOfState(LONG lState);
