#include "tests/support/e2e/rebuildable.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

constexpr std::uint32_t kMaxPayload = 4068;

} // namespace

int FragmentsFor(std::uint32_t frameBytes) {
    return std::max<int>(1, int((frameBytes + kMaxPayload - 1) / kMaxPayload));
}

std::set<LostFragment> ReadLostFragments(const std::string& faultLog, int* duplicates,
                                         int* stalls) {
    std::set<LostFragment> lost;
    std::ifstream in(faultLog);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "duplicate")
            ++*duplicates;
        if (kind == "stall")
            ++*stalls;
        if (kind != "lost")
            continue;
        std::string stream;
        int frame = -1, fragment = -1;
        for (std::string word; words >> word;) {
            const auto value = word.substr(word.find('=') + 1);
            if (word.rfind("stream=", 0) == 0)
                stream = value;
            else if (word.rfind("frame=", 0) == 0)
                frame = std::stoi(value);
            else if (word.rfind("fragment=", 0) == 0)
                fragment = std::stoi(value.substr(0, value.find('/')));
        }
        lost.insert({stream == "video" ? Stream::Video : Stream::Audio, frame, fragment});
    }
    return lost;
}

// The server sends whole frames in time order, video first at equal times. A
// frame is rebuilt when all its fragments arrive, except that a one-fragment
// frame is lost too when the frame before it in its stream lost its last
// fragment after others had arrived. Nothing is written before the last
// fragment of a video key frame has arrived, and audio before then leaves no
// trace at all.
Expected Rebuildable(const std::vector<Packet>& packets, const std::set<LostFragment>& lost) {
    std::vector<Packet> order = packets;
    std::stable_sort(order.begin(), order.end(), [](const Packet& a, const Packet& b) {
        return std::tie(a.time, a.stream) < std::tie(b.time, b.stream);
    });
    Expected expected;
    bool gateOpen = false;
    bool dirty[2] = {false, false};
    int index[2] = {0, 0};
    for (const Packet& p : order) {
        const int s = p.stream == Stream::Video ? 0 : 1;
        const int frame = index[s]++;
        if (p.stream == Stream::Audio && !gateOpen)
            continue;
        const int fragments = FragmentsFor(p.size);
        int arrived = 0;
        for (int f = 1; f <= fragments; ++f)
            arrived += lost.count({p.stream, frame, f}) ? 0 : 1;
        const bool lastArrived = !lost.count({p.stream, frame, fragments});
        if (!lastArrived) {
            dirty[s] = dirty[s] || arrived > 0;
            continue;
        }
        if (p.stream == Stream::Video && p.key)
            gateOpen = true;
        const bool complete = arrived == fragments && (fragments > 1 || !dirty[s]);
        dirty[s] = false;
        if (gateOpen && complete)
            (s == 0 ? expected.video : expected.audio).push_back(p);
    }
    return expected;
}

} // namespace e2e
