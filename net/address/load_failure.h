#pragma once

// Why Load did not take a name, in words for the user: what went wrong and
// what to do. The address page shows them and the recorder prints them,
// each with the HRESULT after it.

#include <windows.h>

#include "diag/user_texts.h"

diag::UserText LoadFailureText(HRESULT hr);
