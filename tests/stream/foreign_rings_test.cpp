// Objects that another program made under the rings' fixed names, of
// another form than our rings: the filter takes names of its own, says so in
// a debug line and in its statistics, and streams through its own rings. A
// ring of the described form made by another program is joined.

#include "tests/support/graph/net_graph_fixture.h"

#include <string>
#include <vector>

#include "framework/scoped_handle.h"
#include "tests/support/com_checks.h"
#include "tests/support/graph/other_process.h"
#include "tests/support/test_support.h"

namespace {

using namespace net_testing;

std::string Named(char prefix, const char* ring) {
    return prefix + std::string(ring);
}

HANDLE Mapping(const std::string& name, DWORD size) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
}

struct ForeignCase {
    const char* what;
    std::string name; // the object made, and the one the line names
    HANDLE (*make)(const std::string& name);
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.what;
}

class ForeignRingTest : public NetSourceGraphTest, public testing::WithParamInterface<ForeignCase> {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        SetLastError(0);
        m_object.Reset(GetParam().make(GetParam().name));
        ASSERT_TRUE(m_object) << GetLastError();
        ASSERT_NE(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
    }

    CScopedHandle m_object;
};

TEST_P(ForeignRingTest, TheFilterTakesRingsOfItsOwnSaysSoAndStreamsThroughThem) {
    testing_support::CRecordingSink sink;
    BuildWatchedGraph();
    const CRingNames& names = m_pNetSource->RingNames();
    const std::string pid = "." + std::to_string(GetCurrentProcessId());
    // The puts below would wait for ever on a semaphore that cannot be taken.
    ASSERT_EQ(RingNameKind::OwnForeign, names.Kind());
    EXPECT_EQ(kVideoRingName + pid, names.Video());
    EXPECT_EQ(kAudioRingName + pid, names.Audio());
    EXPECT_EQ(std::vector<std::string>{GetParam().name +
                                       " is not a ring of ours: the rings go by names of this "
                                       "process\n"},
              sink.Lines());
    auto statistics = m_sourceFilter.As<INetSourceStatistics>(IID_INetSourceStatistics);
    ASSERT_TRUE(statistics);
    NetSourceStatistics s{};
    EXPECT_HR(S_OK, statistics->GetStatistics(&s));
    EXPECT_EQ(NET_RINGS_OWN_FOREIGN, s.lRingNames);

    // A record in each ring that the first fills empty away: once both
    // rings are empty the pins wait for new records, and the ones below
    // cannot be put before a first fill and lost to it.
    ASSERT_EQ(0, PutRecord(*m_videoRing, Video(0, 1, 90, 10)));
    ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(0, 0, 91, 65)));
    RunWithoutClock();
    ASSERT_TRUE(WaitUntilRingsEmpty());
    // A key frame far larger than any of the objects under the fixed names.
    const TestRecord video = Video(0, 1, 1, 60000), audio = Audio(0, 0, 2, 65);
    ASSERT_EQ(0, PutRecord(*m_videoRing, video));
    ASSERT_EQ(0, PutRecord(*m_audioRing, audio));
    ASSERT_TRUE(WaitForSamples(m_videoSamples, 1));
    ASSERT_TRUE(WaitForSamples(m_audioSamples, 1));
    EXPECT_TRUE(m_videoSamples.Samples()[0].data == Payload(video));
    EXPECT_TRUE(m_audioSamples.Samples()[0].data == Payload(audio));
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ForeignRingTest,
    testing::Values(ForeignCase{"MappingOf4096Bytes", kVideoRingName,
                                [](const std::string& n) { return Mapping(n, 4096); }},
                    ForeignCase{"MappingOf65600Bytes", kAudioRingName,
                                [](const std::string& n) { return Mapping(n, 65600); }},
                    // Pages short of the ring: what a view of it holds is whole pages.
                    ForeignCase{"MappingJustShortOfARing", kVideoRingName,
                                [](const std::string& n) {
                                    return Mapping(n, kRingHeaderSize + kRingDataSize - 8192);
                                }},
                    ForeignCase{"EventUnderTheMappingsName", kVideoRingName,
                                [](const std::string& n) {
                                    return CreateEventA(nullptr, TRUE, FALSE, n.c_str());
                                }},
                    ForeignCase{"EventUnderTheGetSemaphoresName", Named('G', kAudioRingName),
                                [](const std::string& n) {
                                    return CreateEventA(nullptr, TRUE, FALSE, n.c_str());
                                }},
                    ForeignCase{"SemaphoreThatCannotBeTaken", Named('P', kVideoRingName),
                                [](const std::string& n) {
                                    return CreateSemaphoreA(nullptr, 0, 1, n.c_str());
                                }},
                    ForeignCase{"SemaphoreThatTwoCanHold", Named('G', kVideoRingName),
                                [](const std::string& n) {
                                    return CreateSemaphoreA(nullptr, 2, 2, n.c_str());
                                }}),
    [](const testing::TestParamInfo<ForeignCase>& test) { return std::string(test.param.what); });

// Another program that made the video ring as it is described, before any
// player: the pins join it, under the fixed names.
TEST_F(NetSourceGraphTest, ARingOfTheDescribedFormThatAnotherProgramMadeIsJoined) {
    CScopedHandle mapping(Mapping(kVideoRingName, kRingHeaderSize + kRingDataSize));
    CScopedHandle get(CreateSemaphoreA(nullptr, 1, 1, Named('G', kVideoRingName).c_str()));
    CScopedHandle put(CreateSemaphoreA(nullptr, 1, 1, Named('P', kVideoRingName).c_str()));
    ASSERT_TRUE(mapping && get && put);
    auto* pHeader =
        static_cast<SharedRingHeader*>(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(pHeader);
    pHeader->dwDataSize = kRingDataSize;
    testing_support::CRecordingSink sink;
    AddNetSource();
    EXPECT_EQ(RingNameKind::Fixed, m_pNetSource->RingNames().Kind());
    EXPECT_TRUE(sink.Lines().empty());
    EXPECT_EQ(1, pHeader->lAttachCount);
    NetSourceStatistics s{};
    auto statistics = m_sourceFilter.As<INetSourceStatistics>(IID_INetSourceStatistics);
    ASSERT_TRUE(statistics);
    EXPECT_HR(S_OK, statistics->GetStatistics(&s));
    EXPECT_EQ(NET_RINGS_FIXED, s.lRingNames);
    UnmapViewOfFile(pHeader);
}

} // namespace
