/*
 * Lets the test program start copies of itself that act on the rings from outside the test's
 * process, and holds both sides of that exchange. The parent's functions turn their arguments into
 * a flag and words on the command line; in the copy, IsOtherProcess recognises the flag and
 * RunOtherProcess picks the matching job. The only answer is the exit code, so each job gives its
 * failures numbers of their own. Payload bytes are computed from a seed, so they need not be
 * passed along and the test can compute them again to compare.
 */
#include "tests/support/graph/other_process.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/net_source.h"
#include "stream/net_stream.h"
#include "framework/scoped_handle.h"
#include "framework/com_ptr.h"
#include "tests/support/test_support.h"

namespace net_testing {

namespace {

constexpr const char* kWriterFlag = "--put-records";
constexpr const char* kProbeFlag = "--probe-rings";
constexpr const char* kHolderFlag = "--hold-semaphores";
constexpr const char* kScribbleFlag = "--scribble-header";
constexpr const char* kNamesFlag = "--ring-names";
constexpr const char* kNamesCrashFlag = "--ring-names-crash";

// Audio(100, 200, 7, 50) becomes "a:0:100:200:7:50". The longest possible text has 76 characters,
// so the buffer cannot cut one short.
std::string Encode(const TestRecord& record) {
    char text[160];
    std::snprintf(text, sizeof text, "%c:%" PRIu32 ":%" PRId64 ":%" PRId64 ":%" PRIu32 ":%" PRIu32,
                  record.video ? 'v' : 'a', record.key, record.start, record.stop, record.seed,
                  record.length);
    return text;
}

bool Decode(const char* text, TestRecord* pRecord) {
    char kind = 0;
    int fields = std::sscanf(text, "%c:%" SCNu32 ":%" SCNd64 ":%" SCNd64 ":%" SCNu32 ":%" SCNu32,
                             &kind, &pRecord->key, &pRecord->start, &pRecord->stop, &pRecord->seed,
                             &pRecord->length);
    pRecord->video = kind == 'v';
    // All six fields must have been read. The record may be partly overwritten when this returns
    // false, so callers must not use it then.
    return fields == 6 && (kind == 'v' || kind == 'a');
}

int PutRecords(int argc, char** argv) {
    // The rings exist already: the filter of the process that started us made
    // them. Each is opened when a record needs it, so that a test may leave
    // one ring unusable.
    CSharedRing video, audio;
    bool videoOpen = false, audioOpen = false;
    for (int i = 2; i < argc; ++i) {
        TestRecord record;
        if (!Decode(argv[i], &record))
            return 10;
        // Each ring is opened at most once and stays attached for the later records, which are put
        // in the order of the arguments.
        CSharedRing& ring = record.video ? video : audio;
        bool& open = record.video ? videoOpen : audioOpen;
        if (!open && ring.Open(record.video ? kVideoRingName : kAudioRingName) != 0)
            return 11;
        open = true;
        if (PutRecord(ring, record) != 0)
            return 12;
    }
    return 0;
}

int HoldSemaphores(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        // Leaked on purpose: the process ends holding the semaphore.
        HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, argv[i]);
        if (!semaphore)
            return 13;
        // A semaphore has no owner: when the process ends, Windows closes the handle but does not
        // give the count back. A mutex would be reported as abandoned instead.
        if (WaitForSingleObject(semaphore, 5000) != WAIT_OBJECT_0)
            return 14;
    }
    return 0;
}

int ScribbleHeader(int argc, char** argv) {
    // The five are the program, the flag, the ring's name, the offset in bytes and the value.
    if (argc != 5)
        return 10;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, argv[2]);
    if (!mapping)
        return 11;
    const CScopedHandle mappingHandle(mapping);
    // A length of 0 maps everything from the start to the end of the mapping.
    auto* pView = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!pView)
        return 12;
    const std::uint32_t value = std::uint32_t(std::strtoul(argv[4], nullptr, 10));
    // The copy needs no alignment, but the caller must choose an offset that leaves four bytes
    // inside the view.
    std::memcpy(pView + std::strtoul(argv[3], nullptr, 10), &value, sizeof value);
    UnmapViewOfFile(pView);
    return 0;
}

int TellRingNames(bool crash) {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
    ComPtr<IBaseFilter> filter;
    if (!pUnknown || hr != S_OK ||
        pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, filter.OutVoid()) != S_OK)
        return 16;
    // The names belong to the filter, which the reference in filter keeps alive until this
    // function returns.
    const CRingNames& names = static_cast<CNetSource*>(pUnknown)->RingNames();
    int code = names.Fixed() ? kFixedRingNames : kOwnRingNames;
    CSharedRing video, audio;
    // Opening both rings while the filter lives shows that they really exist under the names it
    // reports.
    if (video.Open(names.Video()) != 0 || audio.Open(names.Audio()) != 0)
        code = 17;
    // This ends the process without running destructors, so neither the filter nor the attachments
    // get to clean up. The code still reaches the parent.
    if (crash)
        TerminateProcess(GetCurrentProcess(), UINT(code));
    return code;
}

// Nobody else holds the rings while the probe runs, so a ring exists only
// if this process's pins opened or created it.
int ProbeRings() {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
    ComPtr<IBaseFilter> filter;
    if (!pUnknown || hr != S_OK ||
        pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, filter.OutVoid()) != S_OK)
        return 16;
    CSharedRing video, audio;
    // The two results are bits, so 3 means that both rings exist and 0 that neither does. A filter
    // that could not be made gives 16, which is outside that range.
    int code = 0;
    if (video.Open(kVideoRingName) == 0)
        code |= kProbeVideoRing;
    if (audio.Open(kAudioRingName) == 0)
        code |= kProbeAudioRing;
    return code;
}

// The probe's flag comes last: the command lines under test have words of
// their own before it.
bool IsProbe(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[argc - 1], kProbeFlag) == 0;
}

} // namespace

std::vector<std::uint8_t> Payload(const TestRecord& record) {
    std::vector<std::uint8_t> bytes(record.length);
    // The bytes i * 11 repeat every 256 positions; i >> 8 shifts each block so that swapped blocks
    // show. With seed 2, byte 300 is 118 + 3300 + 1 = 3419, which is 91 modulo 256. Seeds that
    // differ by a multiple of 256 give the same bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(record.seed * 59u + i * 11u + (i >> 8));
    return bytes;
}

std::int32_t PutRecord(CSharedRing& ring, const TestRecord& record) {
    const auto payload = Payload(record);
    const RingPiece payloadPiece{payload.data(), std::uint32_t(payload.size())};
    if (record.video) {
        // Video has 20 bytes before the payload, with the start time standing in for the stop time
        // too; record.stop is not read. Audio has 16 and no key.
        const RingPiece pieces[] = {
            {&record.key, 4}, {&record.start, 8}, {&record.start, 8}, payloadPiece};
        return ring.PutRecord(pieces, 4);
    }
    const RingPiece pieces[] = {{&record.start, 8}, {&record.stop, 8}, payloadPiece};
    return ring.PutRecord(pieces, 3);
}

int PutInOtherProcess(const std::vector<TestRecord>& records) {
    std::vector<std::string> args{kWriterFlag};
    for (const TestRecord& record : records)
        args.push_back(Encode(record));
    return testing_support::RunSelf(args);
}

int HoldSemaphoresInOtherProcess(const std::vector<std::string>& names) {
    std::vector<std::string> args{kHolderFlag};
    args.insert(args.end(), names.begin(), names.end());
    return testing_support::RunSelf(args);
}

int ScribbleHeaderInOtherProcess(const char* ringName, std::size_t offset, std::uint32_t value) {
    return testing_support::RunSelf(
        {kScribbleFlag, ringName, std::to_string(offset), std::to_string(value)});
}

int RingNamesInOtherProcess(bool crash) {
    return testing_support::RunSelf({crash ? kNamesCrashFlag : kNamesFlag});
}

int ProbeRingsWithCommandLine(const std::string& commandLine) {
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) == 0)
        return -1;
    // The flag is added at the end, where IsProbe looks for it, so the words before it can be
    // anything. The program is named by path in the call below, not taken from this text.
    std::string command = commandLine + " " + kProbeFlag;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(path, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    const CScopedHandle processHandle(process.hProcess), threadHandle(process.hThread);
    WaitForSingleObject(processHandle.Get(), INFINITE);
    // This start value makes a failed query of the exit code come back as -1, like a copy that
    // could not be started.
    DWORD code = DWORD(-1);
    GetExitCodeProcess(processHandle.Get(), &code);
    return int(code);
}

bool IsOtherProcess(int argc, char** argv) {
    // The probe is tested first, here and in RunOtherProcess, because its flag is last and its
    // first argument may be any word.
    if (IsProbe(argc, argv))
        return true;
    if (argc < 2)
        return false;
    for (const char* flag : {kWriterFlag, kHolderFlag, kScribbleFlag, kNamesFlag, kNamesCrashFlag})
        if (std::strcmp(argv[1], flag) == 0)
            return true;
    return false;
}

int RunOtherProcess(int argc, char** argv) {
    if (IsProbe(argc, argv))
        return ProbeRings();
    // This may be called only after IsOtherProcess returned true; that is what ensures argv[1]
    // exists. The writer's flag is the one left for the final return.
    const char* flag = argv[1];
    if (std::strcmp(flag, kHolderFlag) == 0)
        return HoldSemaphores(argc, argv);
    if (std::strcmp(flag, kScribbleFlag) == 0)
        return ScribbleHeader(argc, argv);
    if (std::strcmp(flag, kNamesFlag) == 0 || std::strcmp(flag, kNamesCrashFlag) == 0)
        return TellRingNames(std::strcmp(flag, kNamesCrashFlag) == 0);
    return PutRecords(argc, argv);
}

} // namespace net_testing
