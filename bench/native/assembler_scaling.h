#pragma once

// Datagrams/s and MB/s through reassembly as the receiver runs it
// (CCountedReassembly) into the rings, emptied by a reader thread, for video
// frames of 1 to 16 fragments.

// false when a run could not be made or lost records.
bool RunAssemblerScaling();
