#include "tests/support/server_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace server_test {

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t tag) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(tag * 131 + i * 7 + (i >> 8));
    return bytes;
}

MediaFrame Video(std::int64_t start, std::size_t size, bool key, std::uint32_t tag) {
    return {MediaStream::Video, key, start, start + 400000, Pattern(size, tag)};
}

MediaFrame Audio(std::int64_t start, std::size_t size, std::uint32_t tag) {
    return {MediaStream::Audio, false, start, start + 200000, Pattern(size, tag)};
}

Media MakeMedia(std::vector<MediaFrame> frames) {
    Media media;
    media.width = 320;
    media.height = 240;
    media.frameRate = 25;
    media.frames = std::move(frames);
    return media;
}

ServerOptions TestOptions(int family) {
    ServerOptions options;
    if (family == AF_INET6)
        options.listenHost = "::1";
    options.mediaPath = "synthetic";
    options.port = 0;
    options.fast = true;
    return options;
}

CRunningServer::CRunningServer(Media media, ServerOptions options)
    : m_media(std::move(media)), m_options(std::move(options)),
      m_server(m_media, m_options, [this](const std::string& line) { OnEvent(line); }) {
    std::string error;
    if (!m_server.Open(error)) {
        ADD_FAILURE() << error;
        return;
    }
    m_thread = std::thread([this] { m_server.Run(); });
}

CRunningServer::~CRunningServer() {
    Stop();
}

ServerStats CRunningServer::Stop() {
    if (m_thread.joinable()) {
        m_server.RequestStop();
        m_thread.join();
    }
    return m_server.Stats();
}

void CRunningServer::OnEvent(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(line);
    m_eventCame.notify_all();
}

std::vector<std::string> CRunningServer::Events() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

bool CRunningServer::WaitForEvent(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_eventCame.wait_for(lock, timeout, [&] {
        for (const std::string& line : m_events)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    });
}

CTestClient::CTestClient(std::uint16_t serverPort, int family) {
    EXPECT_TRUE(OpenLoopback(m_link, serverPort, family == AF_INET6));
}

void CTestClient::Send(const Bytes& bytes) const {
    EXPECT_TRUE(m_link.Send(bytes.data(), int(bytes.size())));
}

void CTestClient::SendRequest(std::uint32_t echo, std::uint8_t code) const {
    Bytes request(kRequestSize);
    WriteRequest(request.data(), {echo, code});
    Send(request);
}

std::optional<Bytes> CTestClient::Receive(std::chrono::milliseconds timeout) const {
    if (!m_link.Readable(std::uint32_t(timeout.count())))
        return std::nullopt;
    Bytes datagram(kLongestDatagram);
    int length = 0;
    if (m_link.Receive(datagram.data(), kLongestDatagram, &length, 1) != LinkReceive::Datagram)
        return std::nullopt;
    datagram.resize(std::size_t(length));
    return datagram;
}

std::optional<Bytes> CTestClient::Register(std::chrono::milliseconds timeout) const {
    SendRequest(0, REQ_REGISTER);
    return Receive(timeout);
}

std::uint32_t CTestClient::RegisterAccepted(std::size_t replySize) const {
    const std::optional<Bytes> reply = Register();
    EXPECT_TRUE(reply);
    if (!reply)
        return 0;
    EXPECT_EQ(replySize, reply->size());
    RegisterReply fields{};
    EXPECT_TRUE(ReadRegisterReply(reply->data(), int(reply->size()), fields));
    EXPECT_EQ(REPLY_ACCEPTED, fields.status);
    return fields.token;
}

std::optional<DataDatagram> CTestClient::ReceiveData(std::chrono::milliseconds timeout) const {
    const std::optional<Bytes> bytes = Receive(timeout);
    DataDatagram datagram{};
    if (!bytes || !ReadDataHeader(bytes->data(), int(bytes->size()), datagram.header)) {
        return std::nullopt;
    }
    datagram.payload.assign(bytes->begin() + kDataHeaderSize, bytes->end());
    datagram.length = bytes->size();
    return datagram;
}

std::vector<DataDatagram> CTestClient::Stream(std::uint32_t firstEcho, std::size_t maxDatagrams,
                                              std::chrono::milliseconds silence) const {
    std::vector<DataDatagram> received;
    BareStream stream;
    stream.resendAfterMs = 0; // a silence ends it, for the test to see
    stream.endAfterSilenceMs = std::uint32_t(silence.count());
    stream.keepGoing = [&] { return received.size() < maxDatagrams; };
    stream.onDatagram = [&](const std::uint8_t* bytes, int length) {
        DataDatagram datagram{};
        if (!ReadDataHeader(bytes, length, datagram.header))
            return false;
        datagram.payload.assign(bytes + kDataHeaderSize, bytes + length);
        datagram.length = std::size_t(length);
        received.push_back(std::move(datagram));
        return true;
    };
    Stream(firstEcho, stream);
    return received;
}

void CTestClient::Stream(std::uint32_t firstEcho, const BareStream& stream) const {
    m_bare.SetEcho(firstEcho);
    m_bare.Stream(stream);
}

std::vector<std::uint32_t> Seqs(const std::vector<DataDatagram>& datagrams) {
    std::vector<std::uint32_t> seqs;
    for (const DataDatagram& d : datagrams)
        seqs.push_back(d.header.seq);
    return seqs;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string TemporaryPath(const std::string& name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string testName = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : testName)
        if (c == '/')
            c = '_'; // parameterised tests
    const std::string folder = std::string(LUX5_SERVER_TEST_TMP) + "/" + testName;
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

} // namespace server_test
