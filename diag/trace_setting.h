#pragma once

// Whether the trace is on and where its file is. The DWORD value "Trace"
// under HKEY_CURRENT_USER\Software\luX5NetSource, non-zero for on, and the
// string value "TracePath" beside it, a plain path for the file. The
// environment variables LUX5_TRACE (non-zero for on, 0 for off) and
// LUX5_TRACE_PATH win over them where they are set, for tests and for
// hosts started by hand. Natively only the environment counts.

namespace diag {

constexpr unsigned kTracePathSize = 260;

struct TraceSetting {
    bool bOn = false;
    char szPath[kTracePathSize] = {}; // empty: no file
};

TraceSetting UserTraceSetting();

} // namespace diag
