#pragma once

// Our handles by the type of their object ("Event", "Thread", ...), for
// telling which kind of object a run leaves behind.

#include <map>
#include <string>

std::map<std::wstring, long> HandlesByType();
