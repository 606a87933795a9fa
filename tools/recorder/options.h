#pragma once

// The recorder's command line.

#include <string>

struct RecorderOptions {
    std::wstring address;    // as given to the filter's Load
    std::wstring outPath;    // the AVI file; empty with --null
    bool nullSink = false;   // --null: both streams end in Null Renderers
    double seconds = 10;     // from the address load on
    std::wstring framesPath; // one JSON line per sample; empty for none
    std::wstring statsPath;  // one line of process figures per second; empty for none
    std::wstring filterPath; // the module to load the filter from; empty: registered class first
    bool quiet = false;
};

enum class ParseResult { Record, Help, Version, Error };

// Error: *pError says what is wrong with the command line.
ParseResult ParseOptions(int argc, const wchar_t* const* argv, RecorderOptions& options,
                         std::wstring* pError);

const wchar_t* HelpText();
