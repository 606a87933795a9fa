/*
 * Tallies this process's handles under the type name NtQueryObject gives for each. A handle whose
 * type can't be read still counts, under a placeholder, so the counts add up to the number of
 * handles listed.
 */
#include "tests/stress/handle_types.h"

#include <windows.h>
#include <winternl.h>

#include "tools/recorder/process_figures.h"

namespace {

constexpr auto kObjectTypeInformation = OBJECT_INFORMATION_CLASS(2);

std::wstring TypeName(HANDLE handle) {
    // The answer starts with the name's UNICODE_STRING, its text after it.
    alignas(8) BYTE answer[512];
    ULONG length = 0;
    if (NtQueryObject(handle, kObjectTypeInformation, answer, sizeof answer, &length) < 0)
        return L"(unknown)";
    const auto* pName = reinterpret_cast<const UNICODE_STRING*>(answer);
    const BYTE* pText = reinterpret_cast<const BYTE*>(pName->Buffer);
    // The text must lie inside the answer buffer; Length counts bytes, so "Event" has Length 10.
    if (!pText || pText < answer || pText + pName->Length > answer + sizeof answer)
        return L"(unknown)";
    return pName->Length ? std::wstring(pName->Buffer, pName->Length / sizeof(WCHAR))
                         : L"(unnamed)";
}

} // namespace

std::map<std::wstring, long> HandlesByType() {
    std::map<std::wstring, long> types;
    for (HANDLE handle : OwnHandles())
        ++types[TypeName(handle)];
    return types;
}
