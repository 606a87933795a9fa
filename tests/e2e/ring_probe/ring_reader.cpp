// ring_reader NAME SECONDS RESETS: for SECONDS, reads the video ring of that
// name as another process that follows the ring's rules does while a filter
// streams into it: it takes whole records under the get semaphore, entry by
// entry, waits for the put semaphore now and then as another writer would
// (and times each wait), and resets the ring RESETS times along the way.
// Prints one line
//
//   records N resets R put-waits W longest-put-wait-us L
//
// and exits 0 when every record it took was whole and later than the one
// before, 4 when one was not (it says which), 3 when a reset or a wait
// failed, 1 when no process has the ring open.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "queue/frame_record.h"
#include "queue/named_objects.h"
#include "queue/shared_ring.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

struct Figures {
    long records = 0, resets = 0, putWaits = 0;
    double longestPutWait = 0; // seconds
};

// One wait for the put semaphore, as a writer's put begins, let go of at once.
bool WaitForPut(CNamedSemaphore& put, Figures& figures) {
    const double start = Now();
    if (put.Wait(10000) != CNamedSemaphore::WaitResult::Acquired)
        return false;
    figures.longestPutWait = std::max(figures.longestPutWait, Now() - start);
    ++figures.putWaits;
    put.Release();
    return true;
}

// The next record, when one is queued, checked: 0, or 4 for one not whole
// or not later than the one before. One at a time, now and then: the
// filter's pin reads the ring too, and is not to be starved.
int TakeOne(CSharedRing& ring, std::vector<std::uint8_t>& payload, std::int64_t& last,
            Figures& figures, const std::atomic<bool>& giveUp) {
    if (ring.Count() >= 4) {
        std::uint32_t key = 0;
        std::int64_t start = 0, stop = 0;
        RingBuffer buffers[] = {{&key, 4, -1, 4},
                                {&start, 8, -1, 8},
                                {&stop, 8, -1, 8},
                                {payload.data(), kMostPayload, -1, 0}};
        const std::int32_t taken = ring.GetRecord(buffers, 4, &giveUp);
        if (taken == -1)
            return 0; // the filter's pin took what was queued; given up
        if (taken != 0 || key > 1 || start != stop || start <= last) {
            std::fprintf(stderr,
                         "record %ld: result %d, lengths %d %d %d %d, key %u, times %lld %lld "
                         "after %lld\n",
                         figures.records, int(taken), int(buffers[0].lLength),
                         int(buffers[1].lLength), int(buffers[2].lLength), int(buffers[3].lLength),
                         key, static_cast<long long>(start), static_cast<long long>(stop),
                         static_cast<long long>(last));
            return 4;
        }
        last = start;
        ++figures.records;
    }
    return 0;
}

int Read(const char* name, double seconds, int resets) {
    CSharedRing ring;
    CNamedSemaphore put;
    if (ring.Open(name) != 0 || !put.Open(("P" + std::string(name)).c_str()))
        return 1;
    // The get waits end a little after the run, should the stream stop.
    std::atomic<bool> giveUp{false};
    std::thread watch([&] {
        Sleep(DWORD(seconds * 1000) + 2000);
        giveUp.store(true);
    });
    watch.detach();

    std::vector<std::uint8_t> payload(kMostPayload);
    Figures figures;
    std::int64_t last = INT64_MIN;
    const double begin = Now();
    int result = 0;
    for (double now = begin; result == 0 && now - begin < seconds; now = Now()) {
        const double resetDue = seconds * (figures.resets + 1) / (resets + 1);
        if (figures.resets < resets && now - begin >= resetDue) {
            if (ring.Reset(&giveUp) != 0)
                result = 3;
            ++figures.resets;
        }
        if (result == 0 && !WaitForPut(put, figures))
            result = 3;
        if (result == 0)
            result = TakeOne(ring, payload, last, figures, giveUp);
        Sleep(5);
    }
    std::printf("records %ld resets %ld put-waits %ld longest-put-wait-us %ld\n", figures.records,
                figures.resets, figures.putWaits, long(figures.longestPutWait * 1e6));
    std::fflush(stdout);
    ring.Close();
    // The watch may still sleep: the process ends without waiting for it.
    std::_Exit(result);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    return Read(argv[1], std::atof(argv[2]), std::atoi(argv[3]));
}
