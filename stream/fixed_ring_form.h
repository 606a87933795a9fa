#pragma once

// Whether what exists under a ring's fixed names has the form of our rings,
// so that the pins may join it or make it: a mapping of at least the header
// and kRingDataSize data bytes, and a get and a put semaphore that are free
// mutexes, each taken and given back before the deadline. A name that holds
// nothing is fine: the pins make the object. Anything else under one (a
// smaller mapping, another kind of object, a semaphore that cannot be taken
// in time or that more than one could hold at once) is not ours to use.

#include <windows.h>

#include <cstddef>

// True when the ring's names are fit for our rings; else false, with the
// name of the first object that is not in pForeign (cbForeign bytes).
bool FixedRingFitsOurs(const char* ringName, DWORD deadline, char* pForeign, std::size_t cbForeign);
