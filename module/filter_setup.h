#pragma once

// What the platform's filter mapper learns about the network source.

#include "framework/registration.h"

extern const AMOVIESETUP_FILTER g_NetSourceSetup;
