#pragma once

// Command-line numbers for the benchmark programs, checked against bounds.

#include <cstdint>
#include <optional>

// The whole of text as a decimal number in [low, high]; nothing otherwise.
std::optional<std::int64_t> ParseBoundedInteger(const wchar_t* text, std::int64_t low,
                                                std::int64_t high);
