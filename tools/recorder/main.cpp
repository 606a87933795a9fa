// lux5rec: records what the network source filter receives from a server.

#include <windows.h>

#include "lux5_version.h"
#include "tools/recorder/console.h"
#include "tools/recorder/options.h"
#include "tools/recorder/recorder.h"
#include "tools/recorder/exit_code.h"

int wmain(int argc, wchar_t** argv) {
    RecorderOptions options;
    std::wstring error;
    switch (ParseOptions(argc, argv, options, &error)) {
    case ParseResult::Help:
        console::WriteOut(HelpText());
        return kRecorded;
    case ParseResult::Version:
        console::WriteOut(L"lux5rec " LUX5_VERSION_TEXT L"\n");
        return kRecorded;
    case ParseResult::Error:
        console::WriteErr(L"lux5rec: " + error + L"\n\n" + HelpText());
        return kUsageError;
    case ParseResult::Record:
        break;
    }
    return Record(options);
}
