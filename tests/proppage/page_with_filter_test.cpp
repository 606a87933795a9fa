// The page and the filter as an application gets them once the module is
// registered: both made by COM from their CLSIDs, the page connected to the
// filter and activated in a real window. What "Save" and Apply load reaches
// the filter's receiver, which registers with a streaming server of the
// test's own on 127.0.0.1. Registration is machine-wide, so this program runs
// in a Wine prefix of its own.

#include <winsock2.h>
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/shipped_module.h"
#include "tests/support/test_server.h"
#include "tests/proppage/own_process.h"
#include "tests/proppage/page_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/com_checks.h"
#include "tests/support/user_setting.h"

// The platform's Null Renderer, which its headers do not name.
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_NullRendererFilter, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);

namespace {

using namespace page_testing;

const Bytes kRegisterRequest = {0x00, 0x00, 0x00, 0x00, 0x0A};

// The filter and its page from COM, the page connected to the filter.
class PageWithFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CoInitialize(nullptr));
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_NetSource, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, m_filter.OutVoid()));
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_NetSourceProp, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IPropertyPage, m_page.OutVoid()));
        ASSERT_HR(S_OK, m_page->SetPageSite(&m_site));
        IUnknown* objects[] = {m_filter.Get()};
        ASSERT_HR(S_OK, m_page->SetObjects(1, objects));
    }

    void TearDown() override {
        if (m_page) {
            EXPECT_HR(S_OK, m_page->SetObjects(0, nullptr));
            m_page.Reset();
        }
        m_graph.Reset();
        m_filter.Reset();
        CoUninitialize();
    }

    // The filter's pin to a Null Renderer of the platform, in a graph.
    void ConnectToNullRenderer(LPCWSTR pinName) {
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, m_graph.OutVoid()));
        ComPtr<IBaseFilter> renderer;
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, renderer.OutVoid()));
        ASSERT_HR(S_OK, m_graph->AddFilter(m_filter.Get(), L"Net source"));
        ASSERT_HR(S_OK, m_graph->AddFilter(renderer.Get(), L"Null renderer"));
        ComPtr<IPin> output;
        ASSERT_HR(S_OK, m_filter->FindPin(pinName, output.Out()));
        ComPtr<IEnumPins> pins;
        ComPtr<IPin> input;
        ASSERT_HR(S_OK, renderer->EnumPins(pins.Out()));
        ASSERT_HR(S_OK, pins->Next(1, input.Out(), nullptr));
        ASSERT_HR(S_OK, m_graph->ConnectDirect(output.Get(), input.Get(), nullptr));
    }

    void Activate() { ASSERT_HR(S_OK, m_host.Activate(m_page.Get())); }

    CRecordingPageSite m_site;
    CPageHost m_host;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IPropertyPage> m_page;
};

// What the filter is doing when the page is opened.
enum class FilterUse { None, Paused, AudioConnected, VideoConnected };

struct ControlsCase {
    const char* name;
    FilterUse use;
    bool bEnabled;
};

class PageControlsTest : public PageWithFilterTest,
                         public ::testing::WithParamInterface<ControlsCase> {};

TEST_P(PageControlsTest, EnabledOnlyOnAStoppedFilterWithoutAudioConnection) {
    const ControlsCase& c = GetParam();
    switch (c.use) {
    case FilterUse::None:
        break;
    case FilterUse::Paused:
        ASSERT_HR(S_OK, m_filter->Pause());
        break;
    case FilterUse::AudioConnected:
        ConnectToNullRenderer(L"Audio");
        break;
    case FilterUse::VideoConnected:
        ConnectToNullRenderer(L"Video");
        break;
    }
    Activate();
    EXPECT_EQ(c.bEnabled, ControlsEnabled(m_host));
    EXPECT_EQ("", m_host.Text());
    EXPECT_HR(S_OK, m_page->Deactivate());
    if (c.use == FilterUse::Paused) {
        EXPECT_HR(S_OK, m_filter->Stop());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filter, PageControlsTest,
    ::testing::Values(ControlsCase{"StoppedUnconnected", FilterUse::None, true},
                      ControlsCase{"Paused", FilterUse::Paused, false},
                      ControlsCase{"AudioConnected", FilterUse::AudioConnected, false},
                      // Only the Audio pin's connection counts.
                      ControlsCase{"OnlyVideoConnected", FilterUse::VideoConnected, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PageWithFilterTest, TypingMarksThePageDirtyAndTellsTheSite) {
    Activate();
    ASSERT_HR(S_FALSE, m_page->IsPageDirty());
    m_host.Type("LUX5://");
    EXPECT_HR(S_OK, m_page->IsPageDirty());
    EXPECT_GE(m_site.DirtyReports(), 1);
}

// The receiver runs once per process and waits only 5 s for its address: each
// scenario below runs in a process of its own with a filter made there.
TEST(PageWithFilterReceiverTest, SaveAndApplyReachTheServer) {
    const std::vector<std::string> scenarios = OwnProcessScenarios();
    ASSERT_FALSE(scenarios.empty());
    for (const std::string& scenario : scenarios) {
        SCOPED_TRACE(scenario);
        EXPECT_EQ(0, RunInOwnProcess(scenario));
    }
}

// The page in the user's language: the label's example, and why the
// filter's Load did not take the typed text, under the box, which keeps it.
struct LoadWordsCase {
    const char* name;
    const char* language; // the user's setting
    std::string typed;
    std::wstring label, result;
};

void PrintTo(const LoadWordsCase& c, std::ostream* os) {
    *os << c.name;
}

std::wstring DialogText(HWND hwndDialog, int id) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(hwndDialog, id, text, 512);
    return text;
}

class PageLoadWordsTest : public PageWithFilterTest,
                          public ::testing::WithParamInterface<LoadWordsCase> {};

TEST_P(PageLoadWordsTest, SaySoInTheUsersLanguageAndTheBoxKeepsTheText) {
    const LoadWordsCase& c = GetParam();
    CUserText language("Language", c.language);
    Activate();
    EXPECT_EQ(c.label, DialogText(m_host.Dialog(), kAddressLabel));
    EXPECT_EQ(L"", DialogText(m_host.Dialog(), kLoadResult));
    m_host.Type(c.typed);
    m_host.ClickSave();
    EXPECT_EQ(c.result, DialogText(m_host.Dialog(), kLoadResult));
    EXPECT_EQ(c.typed, m_host.Text());
    // An address it takes clears the words.
    m_host.Type("LUX5://127.0.0.1:9");
    m_host.ClickSave();
    EXPECT_EQ(L"", DialogText(m_host.Dialog(), kLoadResult));
}

const std::wstring kEnglishLabel = L"Server address, for example LUX5://192.168.1.20:9001:";
const std::wstring kChineseLabel = L"服务器地址，例如 LUX5://192.168.1.20:9001：";

INSTANTIATE_TEST_SUITE_P(
    Words, PageLoadWordsTest,
    ::testing::Values(
        LoadWordsCase{"AnotherScheme", "en", "http://127.0.0.1:9001", kEnglishLabel,
                      L"the address must look like LUX5://host:port, or name a .lux5 file "
                      L"(0x80004005)"},
        LoadWordsCase{"AnotherSchemeInChinese", "zh", "http://127.0.0.1:9001", kChineseLabel,
                      L"地址的格式应为 LUX5://主机:端口，或为一个 .lux5 文件 (0x80004005)"},
        LoadWordsCase{"UnclosedBracket", "en", "LUX5://[::1:9001", kEnglishLabel,
                      L"the address must look like LUX5://host:port: a host name of at most 253 "
                      L"characters, an IPv6 address in brackets (0x80070057)"},
        LoadWordsCase{"MissingFile", "en", "C:\\nowhere\\server.lux5", kEnglishLabel,
                      L"the .lux5 file does not exist: check its path (0x80070003)"},
        LoadWordsCase{"MissingFileInChinese", "zh", "C:\\nowhere\\server.lux5", kChineseLabel,
                      L"该 .lux5 文件不存在：请检查它的路径 (0x80070003)"}),
    [](const auto& test) { return std::string(test.param.name); });

// A server that accepts the registration, so that the receiver shows no
// message, and then stays silent.
CTestServer::Script AcceptRegistration() {
    return [](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        return {};
    };
}

std::string AddressOf(const CTestServer& server) {
    return "LUX5://127.0.0.1:" + std::to_string(server.Port());
}

void ExpectRegistered(CTestServer& server) {
    ASSERT_TRUE(server.WaitForRequests(1, 4000));
    const ReceivedRequest request = server.Requests()[0];
    EXPECT_EQ(kRegisterRequest, request.bytes);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), request.from.sin_addr.s_addr);
}

class OwnProcess : public PageWithFilterTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Listening());
        PageWithFilterTest::SetUp();
        Activate();
    }
    CTestServer m_server{AcceptRegistration()};
};

TEST_F(OwnProcess, SaveWithAnEmptyBoxLoadsNothingAndThenTheAddress) {
    m_host.ClickSave();
    Sleep(500);
    EXPECT_TRUE(m_server.Requests().empty());
    m_host.Type(AddressOf(m_server));
    m_host.ClickSave();
    ExpectRegistered(m_server);
}

TEST_F(OwnProcess, LongTextKeepsItsFirst259Bytes) {
    // Host and port first: the filter takes nothing after the port's digits.
    std::string text = AddressOf(m_server) + "/";
    text += std::string(300 - text.size(), 'x');
    m_host.Type(text);
    ASSERT_EQ(300u, m_host.Text().size());
    m_host.ClickSave();
    // All 300 bytes would not fit the filter's name buffer and load nothing.
    ExpectRegistered(m_server);
}

TEST_F(OwnProcess, ApplyLoadsTheTypedAddress) {
    m_host.Type(AddressOf(m_server));
    EXPECT_HR(S_OK, m_page->Apply());
    ExpectRegistered(m_server);
}

} // namespace

int main(int argc, char** argv) {
    return page_testing::RunTestsWithOwnProcessScenarios(argc, argv);
}
