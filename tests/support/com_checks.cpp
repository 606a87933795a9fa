/*
 * Turns result codes and GUIDs into readable text and builds the assertion results that the test
 * macros report. A check compares the values first and makes text only when it fails. Codes go
 * through HResultText, which adds a symbolic name when the table has one, and GUIDs through
 * GuidText. The wording of the expressions comes from the argument objects, not from the strings
 * the test framework passes in. PrintTo uses the same GUID text for values that the framework
 * prints itself.
 */
#include "tests/support/com_checks.h"

#include <olectl.h>
#include <vfwmsgs.h>

#include <cstdio>

namespace testing_support {

namespace {

// One row of the lookup table: a code and the name to print for it.
struct NamedCode {
    HRESULT hr;
    const char* name;
};

// The # operator takes the argument as written, before macros are expanded, so the row for S_FALSE
// gets the text "S_FALSE" and not its number.
#define LUX5_NAMED(code)                                                                           \
    { code, #code }
// Adjacent literals join into one name: ERROR_FILE_NOT_FOUND, which is 2, becomes the code
// 0x80070002 with the name "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)".
#define LUX5_NAMED_WIN32(error)                                                                    \
    { HRESULT_FROM_WIN32(error), "HRESULT_FROM_WIN32(" #error ")" }

// The codes tests meet. Some Win32 errors have an E_ name of their own
// (E_ACCESSDENIED, E_HANDLE, E_OUTOFMEMORY, E_INVALIDARG): the first entry of
// a value names it.
const NamedCode kNamedCodes[] = {
    LUX5_NAMED(S_OK),
    LUX5_NAMED(S_FALSE),
    LUX5_NAMED(E_FAIL),
    LUX5_NAMED(E_POINTER),
    LUX5_NAMED(E_INVALIDARG),
    LUX5_NAMED(E_NOTIMPL),
    LUX5_NAMED(E_OUTOFMEMORY),
    LUX5_NAMED(E_NOINTERFACE),
    LUX5_NAMED(E_UNEXPECTED),
    LUX5_NAMED(E_ACCESSDENIED),
    LUX5_NAMED(E_HANDLE),
    LUX5_NAMED(E_ABORT),
    LUX5_NAMED(E_PENDING),

    LUX5_NAMED(CLASS_E_NOAGGREGATION),
    LUX5_NAMED(CLASS_E_CLASSNOTAVAILABLE),
    LUX5_NAMED(CLASS_E_NOTLICENSED),
    LUX5_NAMED(REGDB_E_READREGDB),
    LUX5_NAMED(REGDB_E_WRITEREGDB),
    LUX5_NAMED(REGDB_E_KEYMISSING),
    LUX5_NAMED(REGDB_E_INVALIDVALUE),
    LUX5_NAMED(REGDB_E_CLASSNOTREG),
    LUX5_NAMED(REGDB_E_IIDNOTREG),
    LUX5_NAMED(SELFREG_E_TYPELIB),
    LUX5_NAMED(SELFREG_E_CLASS),
    LUX5_NAMED(CO_E_NOTINITIALIZED),
    LUX5_NAMED(CO_E_DLLNOTFOUND),
    LUX5_NAMED(CO_E_ERRORINDLL),
    LUX5_NAMED(CO_E_CLASSSTRING),
    LUX5_NAMED(RPC_E_CHANGED_MODE),

    LUX5_NAMED_WIN32(ERROR_INVALID_FUNCTION),
    LUX5_NAMED_WIN32(ERROR_FILE_NOT_FOUND),
    LUX5_NAMED_WIN32(ERROR_PATH_NOT_FOUND),
    LUX5_NAMED_WIN32(ERROR_NOT_ENOUGH_MEMORY),
    LUX5_NAMED_WIN32(ERROR_INVALID_DATA),
    LUX5_NAMED_WIN32(ERROR_BAD_FORMAT),
    LUX5_NAMED_WIN32(ERROR_SHARING_VIOLATION),
    LUX5_NAMED_WIN32(ERROR_NOT_SUPPORTED),
    LUX5_NAMED_WIN32(ERROR_FILE_EXISTS),
    LUX5_NAMED_WIN32(ERROR_INSUFFICIENT_BUFFER),
    LUX5_NAMED_WIN32(ERROR_INVALID_NAME),
    LUX5_NAMED_WIN32(ERROR_MOD_NOT_FOUND),
    LUX5_NAMED_WIN32(ERROR_PROC_NOT_FOUND),
    LUX5_NAMED_WIN32(ERROR_BAD_EXE_FORMAT),
    LUX5_NAMED_WIN32(ERROR_ALREADY_EXISTS),
    LUX5_NAMED_WIN32(ERROR_MORE_DATA),
    LUX5_NAMED_WIN32(ERROR_NO_MORE_ITEMS),
    LUX5_NAMED_WIN32(ERROR_BADKEY),
    LUX5_NAMED_WIN32(ERROR_CANTOPEN),
    LUX5_NAMED_WIN32(ERROR_CANTREAD),
    LUX5_NAMED_WIN32(ERROR_CANTWRITE),
    LUX5_NAMED_WIN32(ERROR_KEY_DELETED),
    LUX5_NAMED_WIN32(ERROR_CHILD_MUST_BE_VOLATILE),
    LUX5_NAMED_WIN32(ERROR_DLL_INIT_FAILED),
    LUX5_NAMED_WIN32(ERROR_TIMEOUT),
    LUX5_NAMED_WIN32(ERROR_CANCELLED),
    LUX5_NAMED_WIN32(ERROR_NOT_FOUND),

    LUX5_NAMED(VFW_S_NO_MORE_ITEMS),
    LUX5_NAMED(VFW_S_DUPLICATE_NAME),
    LUX5_NAMED(VFW_S_STATE_INTERMEDIATE),
    LUX5_NAMED(VFW_S_PARTIAL_RENDER),
    LUX5_NAMED(VFW_S_SOME_DATA_IGNORED),
    LUX5_NAMED(VFW_S_CONNECTIONS_DEFERRED),
    LUX5_NAMED(VFW_S_AUDIO_NOT_RENDERED),
    LUX5_NAMED(VFW_S_VIDEO_NOT_RENDERED),
    LUX5_NAMED(VFW_S_CANT_CUE),
    LUX5_NAMED(VFW_S_NO_STOP_TIME),
    LUX5_NAMED(VFW_E_INVALIDMEDIATYPE),
    LUX5_NAMED(VFW_E_INVALIDSUBTYPE),
    LUX5_NAMED(VFW_E_NEED_OWNER),
    LUX5_NAMED(VFW_E_ENUM_OUT_OF_SYNC),
    LUX5_NAMED(VFW_E_ALREADY_CONNECTED),
    LUX5_NAMED(VFW_E_FILTER_ACTIVE),
    LUX5_NAMED(VFW_E_NO_TYPES),
    LUX5_NAMED(VFW_E_NO_ACCEPTABLE_TYPES),
    LUX5_NAMED(VFW_E_INVALID_DIRECTION),
    LUX5_NAMED(VFW_E_NOT_CONNECTED),
    LUX5_NAMED(VFW_E_NO_ALLOCATOR),
    LUX5_NAMED(VFW_E_RUNTIME_ERROR),
    LUX5_NAMED(VFW_E_BUFFER_NOTSET),
    LUX5_NAMED(VFW_E_BUFFER_OVERFLOW),
    LUX5_NAMED(VFW_E_BADALIGN),
    LUX5_NAMED(VFW_E_ALREADY_COMMITTED),
    LUX5_NAMED(VFW_E_BUFFERS_OUTSTANDING),
    LUX5_NAMED(VFW_E_NOT_COMMITTED),
    LUX5_NAMED(VFW_E_SIZENOTSET),
    LUX5_NAMED(VFW_E_NO_CLOCK),
    LUX5_NAMED(VFW_E_NO_SINK),
    LUX5_NAMED(VFW_E_NO_INTERFACE),
    LUX5_NAMED(VFW_E_NOT_FOUND),
    LUX5_NAMED(VFW_E_CANNOT_CONNECT),
    LUX5_NAMED(VFW_E_CANNOT_RENDER),
    LUX5_NAMED(VFW_E_CHANGING_FORMAT),
    LUX5_NAMED(VFW_E_STATE_CHANGED),
    LUX5_NAMED(VFW_E_NOT_STOPPED),
    LUX5_NAMED(VFW_E_NOT_PAUSED),
    LUX5_NAMED(VFW_E_NOT_RUNNING),
    LUX5_NAMED(VFW_E_WRONG_STATE),
    LUX5_NAMED(VFW_E_START_TIME_AFTER_END),
    LUX5_NAMED(VFW_E_INVALID_RECT),
    LUX5_NAMED(VFW_E_TYPE_NOT_ACCEPTED),
    LUX5_NAMED(VFW_E_SAMPLE_REJECTED),
    LUX5_NAMED(VFW_E_SAMPLE_REJECTED_EOS),
    LUX5_NAMED(VFW_E_DUPLICATE_NAME),
    LUX5_NAMED(VFW_E_TIMEOUT),
    LUX5_NAMED(VFW_E_INVALID_FILE_FORMAT),
    LUX5_NAMED(VFW_E_ENUM_OUT_OF_RANGE),
    LUX5_NAMED(VFW_E_CIRCULAR_GRAPH),
    LUX5_NAMED(VFW_E_NOT_ALLOWED_TO_SAVE),
    LUX5_NAMED(VFW_E_TIME_ALREADY_PASSED),
    LUX5_NAMED(VFW_E_ALREADY_CANCELLED),
    LUX5_NAMED(VFW_E_CORRUPT_GRAPH_FILE),
    LUX5_NAMED(VFW_E_ADVISE_ALREADY_SET),
    LUX5_NAMED(VFW_E_NO_ADVISE_SET),
    LUX5_NAMED(VFW_E_UNKNOWN_FILE_TYPE),
    LUX5_NAMED(VFW_E_CANNOT_LOAD_SOURCE_FILTER),
    LUX5_NAMED(VFW_E_FILE_TOO_SHORT),
    LUX5_NAMED(VFW_E_INVALID_FILE_VERSION),
    LUX5_NAMED(VFW_E_INVALID_CLSID),
    LUX5_NAMED(VFW_E_INVALID_MEDIA_TYPE),
    LUX5_NAMED(VFW_E_SAMPLE_TIME_NOT_SET),
    LUX5_NAMED(VFW_E_MEDIA_TIME_NOT_SET),
    LUX5_NAMED(VFW_E_NO_TIME_FORMAT_SET),
    LUX5_NAMED(VFW_E_NO_TIME_FORMAT),
    LUX5_NAMED(VFW_E_READ_ONLY),
    LUX5_NAMED(VFW_E_UNSUPPORTED_STREAM),
    LUX5_NAMED(VFW_E_NO_TRANSPORT),
    LUX5_NAMED(VFW_E_BAD_KEY),
    LUX5_NAMED(VFW_E_NOT_IN_GRAPH),
};

#undef LUX5_NAMED
#undef LUX5_NAMED_WIN32

// Searches from the top and stops at the first match, so the order of the table decides between
// names of equal value. Gives null for a code not listed; otherwise the name is a string literal
// and stays valid.
const char* CodeName(HRESULT hr) {
    for (const NamedCode& code : kNamedCodes)
        if (code.hr == hr)
            return code.name;
    return nullptr;
}

::testing::AssertionResult Unequal(const char* expectedText, const char* actualText,
                                   const std::string& expected, const std::string& actual) {
    // Laid out like the framework's own message for a failed EXPECT_EQ, so both kinds of failure
    // read alike.
    return ::testing::AssertionFailure() << "Expected equality of these values:\n  " << expectedText
                                         << "\n    Which is: " << expected << "\n  " << actualText
                                         << "\n    Which is: " << actual;
}

} // namespace

// Gives E_FAIL as "0x80004005 (E_FAIL)" and a code without an entry as the number alone, so a
// missing table row costs only the name.
std::string HResultText(HRESULT hr) {
    char text[24];
    // HRESULT is a signed long; the cast gives %lX the unsigned type it expects. The text takes
    // ten characters and the null.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    const char* name = CodeName(hr);
    return name ? std::string(text) + " (" + name + ")" : std::string(text);
}

std::string GuidText(REFGUID guid) {
    // The text is 38 characters with braces and hyphens, 39 with the null.
    char text[40];
    // The widths keep leading zeros, and the first two bytes of Data4 form the fourth group:
    // IID_IUnknown gives {00000000-0000-0000-C000-000000000046}.
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

::testing::AssertionResult HResultsEqual(const char*, const char*, const HResultArg& expected,
                                         const HResultArg& actual) {
    // The codes must be identical. S_FALSE does not pass for S_OK, although both count as success.
    if (expected.hr == actual.hr)
        return ::testing::AssertionSuccess();
    return Unequal(expected.text, actual.text, HResultText(expected.hr), HResultText(actual.hr));
}

::testing::AssertionResult GuidsEqual(const char*, const char*, const GuidArg& expected,
                                      const GuidArg& actual) {
    // Compares the ids by value, so two separate copies of the same GUID are equal.
    if (IsEqualGUID(expected.guid, actual.guid))
        return ::testing::AssertionSuccess();
    return Unequal(expected.text, actual.text, GuidText(expected.guid), GuidText(actual.guid));
}

::testing::AssertionResult HResultSucceeded(const char*, const HResultArg& result) {
    // Goes by the sign bit alone, so S_FALSE and the VFW_S_ codes pass too. Where the exact code
    // matters, HResultsEqual is the check to use.
    if (SUCCEEDED(result.hr))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Expected success of:\n  " << result.text
                                         << "\n    Which is: " << HResultText(result.hr);
}

::testing::AssertionResult HResultIsEither(const char*, const char*, const char*,
                                           const HResultArg& first, const HResultArg& second,
                                           const HResultArg& actual) {
    // Passes on either of the two codes, for calls that may rightly answer in two ways.
    if (actual.hr == first.hr || actual.hr == second.hr)
        return ::testing::AssertionSuccess();
    // The accepted codes appear as the test wrote them; only the actual one is also given as a
    // number.
    return ::testing::AssertionFailure()
           << "Expected " << first.text << " or " << second.text << " from:\n  " << actual.text
           << "\n    Which is: " << HResultText(actual.hr);
}

} // namespace testing_support

// Stands outside the namespace because GUID is a global type, and the framework finds PrintTo
// through the namespace of its argument. Without it a GUID in a failure would be shown as raw
// bytes.
void PrintTo(const GUID& guid, std::ostream* os) {
    *os << testing_support::GuidText(guid);
}
