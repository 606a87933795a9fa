#include "bench/native/server_scaling.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/native/clip_media.h"
#include "bench/native/server_thread.h"
#include "tools/server/media.h"
#include "tools/server/server_options.h"
#include "tools/server/stream_server.h"
#include "tools/bare_client/bare_client_thread.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kClientCounts[] = {1, 4, 16, 64};
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kMeasured = std::chrono::seconds(2);
constexpr int kRepetitions = 3;

struct Snapshot {
    SteadyClock::time_point at;
    double serverCpu = 0;
    std::uint64_t datagrams = 0, bytes = 0, resends = 0;
};

Snapshot Take(const CServerThread& server,
              const std::vector<std::unique_ptr<CBareClientThread>>& clients) {
    Snapshot snapshot;
    snapshot.at = SteadyClock::now();
    snapshot.serverCpu = server.CpuSeconds();
    for (const auto& client : clients) {
        const BareCounts counts = client->Counts();
        snapshot.datagrams += counts.datagrams;
        snapshot.bytes += counts.bytes;
        snapshot.resends += counts.resends;
    }
    return snapshot;
}

struct Figures {
    double datagramsPerSecond = 0;
    double bytesPerSecond = 0;
    double serverCpuPerDatagram = 0; // seconds
    double serverLoad = 0;           // of one core
    std::uint64_t resends = 0;
};

bool RunOne(const Media& media, int clients, Figures& figures) {
    ServerOptions options;
    options.mediaPath = "made up";
    options.port = 0;
    options.fast = true;
    options.loop = true;
    options.maxClients = std::uint32_t(clients);
    options.idleTimeoutSeconds = 60;
    CServerThread server(media, options);
    if (!server.Start())
        return false;

    std::vector<std::unique_ptr<CBareClientThread>> bare;
    for (int c = 0; c < clients; ++c) {
        bare.push_back(std::make_unique<CBareClientThread>(server.Port()));
        if (!bare.back()->Registered()) {
            std::fprintf(stderr, "%d clients: a client was not registered\n", clients);
            return false;
        }
    }

    std::this_thread::sleep_for(kWarmUp);
    const Snapshot first = Take(server, bare);
    std::this_thread::sleep_for(kMeasured);
    const Snapshot last = Take(server, bare);
    bare.clear();
    server.Stop();

    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    const double datagrams = double(last.datagrams - first.datagrams);
    const double cpu = last.serverCpu - first.serverCpu;
    figures.datagramsPerSecond = datagrams / seconds;
    figures.bytesPerSecond = double(last.bytes - first.bytes) / seconds;
    figures.serverCpuPerDatagram = datagrams > 0 ? cpu / datagrams : 0;
    figures.serverLoad = cpu / seconds;
    figures.resends = last.resends - first.resends;
    return true;
}

// The run of median throughput out of a few, and the lowest and highest.
bool RunRepeated(const Media& media, int clients, Figures& median, double& lowest,
                 double& highest) {
    std::vector<Figures> runs(kRepetitions);
    for (Figures& run : runs) {
        if (!RunOne(media, clients, run))
            return false;
    }
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
        return a.datagramsPerSecond < b.datagramsPerSecond;
    });
    median = runs[runs.size() / 2];
    lowest = runs.front().datagramsPerSecond;
    highest = runs.back().datagramsPerSecond;
    return true;
}

} // namespace

bool RunServerScaling() {
    const Media media = MakeClipLikeMedia();
    std::printf("(b) reference server core on one thread, --fast --loop, 10 s made-up clip "
                "(%zu frames); bare clients on a thread each; %.1f s measured after %.1f s\n",
                media.frames.size(), std::chrono::duration<double>(kMeasured).count(),
                std::chrono::duration<double>(kWarmUp).count());
    std::printf("%8s %14s %12s %10s %14s %10s %8s %22s\n", "clients", "datagrams/s", "per client",
                "MB/s", "server us/dg", "server %", "resends", "datagrams/s min..max");
    for (int clients : kClientCounts) {
        Figures figures;
        double lowest = 0, highest = 0;
        if (!RunRepeated(media, clients, figures, lowest, highest))
            return false;
        std::printf("%8d %14.0f %12.0f %10.1f %14.2f %10.0f %8llu %11.0f..%-10.0f\n", clients,
                    figures.datagramsPerSecond, figures.datagramsPerSecond / clients,
                    figures.bytesPerSecond / 1e6, figures.serverCpuPerDatagram * 1e6,
                    figures.serverLoad * 100, static_cast<unsigned long long>(figures.resends),
                    lowest, highest);
    }
    std::printf("median of %d runs; server us/dg: CPU time (user + system) of the server thread "
                "per datagram the clients received; server %%: of one core\n",
                kRepetitions);
    return true;
}
