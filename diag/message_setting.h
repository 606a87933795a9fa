#pragma once

// Whether the module shows its message boxes. A per-user setting turns them
// off for hosts that show errors of their own: the DWORD value
// "ShowMessages" under HKEY_CURRENT_USER\Software\luX5NetSource, 0 for off.
// Any other value, another type or no value at all leaves them on. It is
// read each time a box would be shown, so a change needs no restart.

namespace diag {

bool MessageBoxesWanted();

} // namespace diag
