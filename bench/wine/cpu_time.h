#pragma once

// The CPU time this process has used so far, user and kernel together.

#include <windows.h>

// In seconds; 0 if the system does not say.
double ProcessCpuSeconds();
