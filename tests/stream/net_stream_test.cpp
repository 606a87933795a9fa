// The output pins on their own and in a connection: the host test that
// decides whether a pin uses its ring, the media types to the byte, type
// acceptance, buffer negotiation, the picture format, and pin identity.

// The platform's media GUIDs first, declared only: the filter's headers bring
// in initguid.h, after which they would be defined a second time here.
#include <dshow.h>
#include <uuids.h>

#include "tests/support/graph/net_graph_fixture.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framework/mem_allocator.h"
#include "tests/support/graph/other_process.h"
#include "tests/support/com_checks.h"

namespace {

using namespace net_testing;

// {44495658-0000-0010-8000-00AA00389B71}
const GUID kSubtypeXvid = {
    0x44495658, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {00000031-0000-0010-8000-00AA00389B71}
const GUID kSubtypeGsm610 = {
    0x00000031, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The comparison covers the whole block, so a change in its length fails the audio test as surely
// as a change in one byte.
const std::vector<BYTE> kAudioFormat = {0x31, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0xFD, 0x22,
                                        0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x02, 0x00, 0x40, 0x01};

// Writes the value lowest byte first, whatever the host's own order: 320 is 0x140 and becomes
// 0x40, 0x01, 0x00, 0x00. The vector must already hold four bytes from the offset on, since
// nothing here grows it.
void Put32(std::vector<BYTE>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = BYTE(value >> (8 * i));
}

// The video format block, laid out by hand: rcSource, rcTarget, bit rates,
// AvgTimePerFrame, then the 40-byte bitmap header.
std::vector<BYTE> VideoFormat(std::uint32_t width, std::uint32_t height, std::int64_t duration) {
    // 48 bytes come before the bitmap header and 40 belong to it. Whatever is not written below is
    // expected to be zero, such as the left and top of both rectangles and the bit rates.
    std::vector<BYTE> bytes(88, 0);
    Put32(bytes, 8, width);
    Put32(bytes, 12, height);
    Put32(bytes, 24, width);
    Put32(bytes, 28, height);
    // The 64-bit duration goes in as two halves, low half first. 400000 fits the low half, so its
    // high half is zero.
    Put32(bytes, 40, std::uint32_t(duration));
    Put32(bytes, 44, std::uint32_t(std::uint64_t(duration) >> 32));
    Put32(bytes, 48, 40);
    Put32(bytes, 52, width);
    Put32(bytes, 56, height);
    bytes[60] = 1;  // planes
    bytes[62] = 24; // bits per pixel
    // The same value opens kSubtypeXvid, so the bitmap header and the subtype have to name the
    // same codec.
    Put32(bytes, 64, 0x44495658);
    // Three bytes per pixel to match the 24 bits above, with no row padding: 320 x 240 gives
    // 230400.
    Put32(bytes, 68, width * height * 3);
    return bytes;
}

// Copies the block out so that it can be compared by length and content. A type without a block,
// null pointer and zero length, gives an empty vector.
std::vector<BYTE> FormatOf(const AM_MEDIA_TYPE& type) {
    return std::vector<BYTE>(type.pbFormat, type.pbFormat + type.cbFormat);
}

// Checks a whole video type against one built independently from the same three numbers. The
// checks don't stop at the first mismatch, so one run shows each field that is off.
void ExpectVideoType(const AM_MEDIA_TYPE& type, std::uint32_t width, std::uint32_t height,
                     std::int64_t duration) {
    EXPECT_GUID(MEDIATYPE_Video, type.majortype);
    EXPECT_GUID(kSubtypeXvid, type.subtype);
    EXPECT_GUID(FORMAT_VideoInfo, type.formattype);
    EXPECT_FALSE(type.bFixedSizeSamples);
    EXPECT_TRUE(type.bTemporalCompression);
    EXPECT_EQ(width * height * 3, type.lSampleSize);
    EXPECT_EQ(nullptr, type.pUnk);
    EXPECT_EQ(88u, type.cbFormat);
    EXPECT_TRUE(FormatOf(type) == VideoFormat(width, height, duration));
}

// An XVID type of the caller's picture size.
CMediaType XvidType(LONG width, LONG height) {
    // Only the size and codec are filled in. Frame duration, planes, bit depth and image size stay
    // zero, so a pin that accepts this type can't be insisting on them.
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&kSubtypeXvid);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biCompression = 0x44495658;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

// Position 0 is the single type a pin offers. The check is an EXPECT because an ASSERT can't be
// used in a function that returns a value; after a failure the caller gets whatever type is left.
CMediaType TypeOf(CNetStream* pStream) {
    CMediaType type;
    EXPECT_HR(S_OK, pStream->GetMediaType(0, &type));
    return type;
}

// Reads the reference count without changing it: the AddRef is undone at once, and Release reports
// what remains, which is the count from before the call.
ULONG References(IUnknown* pUnknown) {
    pUnknown->AddRef();
    return pUnknown->Release();
}

// The pins of a filter outside any graph run; a graph is there only for the
// connection tests.
class PinTest : public NetSourceGraphTest {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        AddNetSource();
    }
    CNetStream* VideoPin() { return m_pNetSource->VideoStream(); }
    CNetStream* AudioPin() { return m_pNetSource->AudioStream(); }
};

TEST_F(PinTest, VideoTypeRightAfterConstructionIsXvid320x240At25FramesPerSecond) {
    // Stops here if the accessor handed out the other pin, since the checks below would then only
    // add noise.
    ASSERT_EQ(StreamKind::Video, VideoPin()->Kind());
    // Durations are in units of 100 ns: 400000 is 40 ms a frame, or 25 frames per second.
    ExpectVideoType(TypeOf(VideoPin()), 320, 240, 400000);
    // Written out as a number because ExpectVideoType works its expectation out with the same
    // multiplication.
    EXPECT_EQ(230400u, TypeOf(VideoPin()).lSampleSize);
}

TEST_F(PinTest, AudioTypeIsGsm610At44100InFixed65ByteBlocks) {
    ASSERT_EQ(StreamKind::Audio, AudioPin()->Kind());
    const CMediaType type = TypeOf(AudioPin());
    EXPECT_GUID(MEDIATYPE_Audio, type.majortype);
    EXPECT_GUID(kSubtypeGsm610, type.subtype);
    EXPECT_GUID(FORMAT_WaveFormatEx, type.formattype);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_FALSE(type.bTemporalCompression);
    EXPECT_EQ(65u, type.lSampleSize);
    EXPECT_EQ(nullptr, type.pUnk);
    EXPECT_TRUE(FormatOf(type) == kAudioFormat);
}

TEST_F(PinTest, EachPinHasOneTypeOnly) {
    struct Case {
        int position;
        HRESULT expected;
    };
    // Past the end and before the start are answered differently. VFW_S_NO_MORE_ITEMS is a success
    // code, so a caller that only tests for failure would take position 1 for a second type.
    const Case cases[] = {
        {1, VFW_S_NO_MORE_ITEMS}, {2, VFW_S_NO_MORE_ITEMS}, {INT_MAX, VFW_S_NO_MORE_ITEMS},
        {-1, E_INVALIDARG},       {INT_MIN, E_INVALIDARG},
    };
    for (CNetStream* pPin : {VideoPin(), AudioPin()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (pPin->Kind() == StreamKind::Video ? "video " : "audio ")
                         << c.position);
            CMediaType type;
            EXPECT_HR(c.expected, pPin->GetMediaType(c.position, &type));
            // In both kinds of refusal the caller's type must stay empty, with no major type and
            // no format block.
            EXPECT_FALSE(type.IsValid());
            EXPECT_EQ(nullptr, type.Format());
        }
    }
}

TEST_F(PinTest, EachPinAcceptsItsOwnKindOfTypeWhateverThePictureSize) {
    CMediaType noFormat = XvidType(320, 240);
    noFormat.ResetFormatBuffer();
    // Here the format block stays and only its type is cleared, the opposite of the case above.
    CMediaType noFormatType = XvidType(320, 240);
    noFormatType.SetFormatType(&GUID_NULL);
    // These two mixed types each have one GUID right and the other wrong, so a pin that compared
    // only the major type or only the subtype would let one of them through.
    CMediaType xvidAsAudio = XvidType(320, 240);
    xvidAsAudio.SetType(&MEDIATYPE_Audio);
    CMediaType gsmAsVideo = TypeOf(AudioPin());
    gsmAsVideo.SetType(&MEDIATYPE_Video);
    CMediaType audioNoFormat = TypeOf(AudioPin());
    audioNoFormat.ResetFormatBuffer();
    struct Case {
        const char* what;
        CNetStream* pPin;
        CMediaType type;
        HRESULT expected;
    };
    const Case cases[] = {
        {"video: XVID 640x480", VideoPin(), XvidType(640, 480), S_OK},
        {"video: its own type", VideoPin(), TypeOf(VideoPin()), S_OK},
        {"video: format type not looked at", VideoPin(), noFormatType, S_OK},
        {"video: the audio type", VideoPin(), TypeOf(AudioPin()), E_INVALIDARG},
        {"video: XVID without format block", VideoPin(), noFormat, E_INVALIDARG},
        {"video: XVID subtype, audio major type", VideoPin(), xvidAsAudio, E_INVALIDARG},
        {"video: GSM subtype, video major type", VideoPin(), gsmAsVideo, E_INVALIDARG},
        {"audio: its own type", AudioPin(), TypeOf(AudioPin()), S_OK},
        {"audio: the video type", AudioPin(), XvidType(320, 240), E_INVALIDARG},
        {"audio: without format block", AudioPin(), audioNoFormat, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_HR(c.expected, c.pPin->CheckMediaType(&c.type));
    }
}

// An allocator that settles on what the test tells it, whatever it is asked,
// and keeps the request; it lives on the test's stack.
class CSettlingAllocator final : public IMemAllocator {
  public:
    CSettlingAllocator(LONG buffers, LONG size, HRESULT result) : m_result(result) {
        m_settled.cBuffers = buffers;
        m_settled.cbBuffer = size;
        m_settled.cbAlign = 1;
    }

    // Hands out the pointer without counting it, because the object's life is that of the local
    // variable in the test.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
            *ppv = static_cast<IMemAllocator*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: nothing is counted or deleted, and Release doesn't return 0, which would tell
    // a caller that the object is gone.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override {
        // The request is kept before the result is looked at, so the refusing case can be checked
        // as well.
        m_request = *pRequest;
        ++m_calls;
        // On failure the caller's actual properties stay untouched, so the pin has only the error
        // code to go by.
        if (SUCCEEDED(m_result))
            *pActual = m_settled;
        return m_result;
    }
    // This method and those below refuse, so a DecideBufferSize that leaned on one of them would
    // run into an error.
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit() override { return E_NOTIMPL; }
    STDMETHODIMP Decommit() override { return E_NOTIMPL; }
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    ALLOCATOR_PROPERTIES m_request{};
    int m_calls = 0;

  private:
    ALLOCATOR_PROPERTIES m_settled{};
    HRESULT m_result;
};

TEST_F(PinTest, BuffersOfAtLeastHalfAMegabyteAreAcceptedWhateverTheirNumber) {
    struct Case {
        LONG buffers, size;
        HRESULT setResult, expected;
    };
    // 524288 is the lowest size accepted and 524287 the highest refused. The -1 needs a signed
    // comparison: read as unsigned it would be 4294967295 and pass. In the last case the size
    // would do, but the allocator's own error must come back unchanged, not as E_FAIL.
    const Case cases[] = {
        {2, 524288, S_OK, S_OK},   {1, 524288, S_OK, S_OK},
        {0, 1048576, S_OK, S_OK}, // the count is not looked at
        {1, 262144, S_OK, E_FAIL}, {1, 524287, S_OK, E_FAIL},
        {1, -1, S_OK, E_FAIL},     {1, 524288, VFW_E_ALREADY_COMMITTED, VFW_E_ALREADY_COMMITTED},
    };
    for (CNetStream* pPin : {VideoPin(), AudioPin()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (pPin->Kind() == StreamKind::Video ? "video " : "audio ") << c.buffers
                         << " x " << c.size << " " << std::hex << c.setResult);
            // A new allocator for each case, so that the call count starts at zero.
            CSettlingAllocator allocator(c.buffers, c.size, c.setResult);
            // Four buffers of 100 bytes, aligned to 16, with a prefix of 8. The first two figures
            // must be replaced and the last two passed on, and all differ from the defaults, so a
            // dropped field shows.
            ALLOCATOR_PROPERTIES request{4, 100, 16, 8};
            EXPECT_HR(c.expected, pPin->DecideBufferSize(&allocator, &request));
            // Without this call m_request would still be all zeros and the checks below would mean
            // nothing.
            ASSERT_EQ(1, allocator.m_calls);
            // One buffer of 512 KiB, alignment and prefix as the caller asked.
            EXPECT_EQ(1, allocator.m_request.cBuffers);
            EXPECT_EQ(524288, allocator.m_request.cbBuffer);
            EXPECT_EQ(16, allocator.m_request.cbAlign);
            EXPECT_EQ(8, allocator.m_request.cbPrefix);
        }
    }
}

TEST_F(PinTest, TheFrameworksAllocatorIsSetToOneBufferOfHalfAMegabyte) {
    ComPtr<IMemAllocator> allocator;
    // A real allocator this time, which shows that the pin's request is one the framework accepts
    // and not only one the stub recorded.
    ASSERT_HR(S_OK, CMemAllocator::CreateInstance(allocator.Out()));
    ALLOCATOR_PROPERTIES request{3, 4096, 1, 0};
    EXPECT_HR(S_OK, VideoPin()->DecideBufferSize(allocator.Get(), &request));
    ALLOCATOR_PROPERTIES actual{};
    // Read back from the allocator itself, so the figures are those it settled on, whatever the
    // request structure holds by now.
    ASSERT_HR(S_OK, allocator->GetProperties(&actual));
    EXPECT_EQ(1, actual.cBuffers);
    EXPECT_EQ(524288, actual.cbBuffer);
}

TEST_F(PinTest, SetVideoFormatChangesTheOfferedTypeAndKeepsTheDurationForRatesBelowOne) {
    struct Case {
        std::int8_t rate;
        std::uint16_t width, height;
        std::int64_t duration;
        ULONG imageSize;
    };
    // Each case starts from 30 frames per second, 333333 per frame; a rate of
    // 0 or below would give no or a negative frame period, so it is kept.
    const Case cases[] = {
        {25, 352, 288, 400000, 304128},    {30, 640, 480, 333333, 921600},
        {1, 16, 16, 10000000, 768},        {127, 320, 240, 78740, 230400},
        {0, 176, 144, 333333, 76032},      {-1, 176, 144, 333333, 76032},
        {-128, 720, 576, 333333, 1244160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rate) << " fps " << c.width << "x" << c.height);
        // Without this step a case would inherit the duration of the one before it: rate 0 would
        // keep 78740 from the 127 case.
        ASSERT_HR(S_OK, VideoPin()->SetVideoFormat(30, 320, 240));
        EXPECT_HR(S_OK, VideoPin()->SetVideoFormat(c.rate, c.width, c.height));
        const CMediaType type = TypeOf(VideoPin());
        EXPECT_EQ(c.imageSize, type.lSampleSize);
        ExpectVideoType(type, c.width, c.height, c.duration);
    }
}

TEST_F(PinTest, AConnectionMadeBeforeSetVideoFormatKeepsItsType) {
    // The connection has to exist before the format changes, since it is the type agreed at that
    // moment that must survive.
    ConnectVideo();
    ASSERT_HR(S_OK, VideoPin()->SetVideoFormat(25, 352, 288));

    AM_MEDIA_TYPE connected{};
    ASSERT_HR(S_OK, NetPin(L"Video")->ConnectionMediaType(&connected));
    ExpectVideoType(connected, 320, 240, 400000);
    // ConnectionMediaType gives the caller a format block of its own. It is freed before the
    // structure is filled again below, or the first block would be lost.
    FreeMediaType(connected);
    ComPtr<IPin> downstream;
    ASSERT_HR(S_OK, NetPin(L"Video")->ConnectedTo(downstream.Out()));
    // Both ends are asked, because each pin answers for the connection's type itself.
    ASSERT_HR(S_OK, downstream->ConnectionMediaType(&connected));
    ExpectVideoType(connected, 320, 240, 400000);
    FreeMediaType(connected);
    // What the pin offers from now on is the new format.
    ExpectVideoType(TypeOf(VideoPin()), 352, 288, 400000);
}

TEST_F(PinTest, SeekingIsThePinsOwnInterfaceAndItsChangesAreAccepted) {
    ComPtr<IPin> pin = NetPin(L"Video");
    // Taken while the pin is already held, so the difference below comes from the seeking
    // interface alone.
    const ULONG before = References(m_sourceFilter.Get());
    auto seeking = pin.As<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_TRUE(seeking);
    EXPECT_EQ(before + 1, References(m_sourceFilter.Get())); // one count for filter and pins
    auto pinAgain = seeking.As<IPin>(IID_IPin);
    EXPECT_EQ(pin.Get(), pinAgain.Get());
    // COM identity: asking for IUnknown through either interface must give the same pointer, or
    // callers would take them for two objects.
    EXPECT_EQ(pin.As<IUnknown>(IID_IUnknown).Get(), seeking.As<IUnknown>(IID_IUnknown).Get());
    EXPECT_HR(E_POINTER, pin->QueryInterface(IID_IMediaSeeking, nullptr));

    EXPECT_HR(S_OK, seeking->SetRate(2.0));
    double rate = 0;
    EXPECT_HR(S_OK, seeking->GetRate(&rate));
    EXPECT_EQ(2.0, rate);
    // 0.1 s in units of 100 ns. The stop position is passed as null, which its NoPositioning flag
    // allows.
    LONGLONG start = 1000000;
    EXPECT_HR(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    auto quality = pin.As<IQualityControl>(IID_IQualityControl);
    ASSERT_TRUE(quality);
    // A famine report with proportion 500 asks for half the rate; the pin must answer with
    // success.
    EXPECT_HR(S_OK, quality->Notify(m_sourceFilter.Get(), Quality{Famine, 500, 0, 0}));
}

TEST(HostTest, OnlyAGraphToolStartedByItsBareNameGoesWithoutTheRing) {
    struct Case {
        const char* commandLine;
        bool usesRing;
    };
    // The tool's name counts only at the very start, in lower case, with its extension and without
    // quotes or a path. Even then a wmplayer.exe later in the line brings the ring back, while
    // another argument, such as a graph file, does not.
    const Case cases[] = {
        {"wmplayer.exe", true},
        {"wmplayer.exe /play x.lux5", true},
        {"\"C:\\Program Files\\Windows Media Player\\wmplayer.exe\" /prefetch:1", true},
        {"graphedt.exe", false},
        {"graphedt.exe C:\\graphs\\net.grf", false},
        {"\"C:\\tools\\graphedt.exe\"", true},
        {" graphedt.exe", true},
        {"GRAPHEDT.EXE", true},
        {"graphedt.exe wmplayer.exe", true},
        {"wmplayer.exe graphedt.exe", true},
        {"\"C:\\tools\\graphedt.exe\" \"C:\\players\\wmplayer.exe\"", true},
        {"C:\\players\\player.exe", true},
        {"graphedt", true},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.usesRing, !StartedAsBareGraphTool(c.commandLine))
            << "[" << c.commandLine << "]";
}

TEST(HostTest, APinAttachesItsRingExactlyWhenItsProcessPassesTheHostTest) {
    char path[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, path, MAX_PATH));
    // The probe answers with one bit per ring. Each case expects both bits or none, so a process
    // in which only one pin attached its ring fails too.
    const int both = kProbeVideoRing | kProbeAudioRing;
    struct Case {
        std::string commandLine;
        int rings;
    };
    // The first case is this test program's own quoted path, an ordinary host. The others repeat
    // three forms from the test above, this time judged by what the pins do and not by the
    // function alone.
    const Case cases[] = {
        {std::string("\"") + path + "\"", both},
        {"graphedt.exe", 0},
        {"\"C:\\tools\\graphedt.exe\"", both},
        {"graphedt.exe \"C:\\players\\wmplayer.exe\"", both},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rings, ProbeRingsWithCommandLine(c.commandLine)) << c.commandLine;
}

} // namespace
