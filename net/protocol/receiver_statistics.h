#pragma once

// What the receiver counts in its run, and how other threads read it.
//
// The receiver thread alone writes. It keeps its counts in a plain
// ReceiverCounts, which the frame assembler adds to as well, and after each
// datagram, and at each change of state, publishes them into its
// CReceiverStatistics. Any other thread takes a snapshot from there: all of
// it from one moment between two publications. A sequence lock guards them:
// the writer makes the sequence odd while it stores, and a reader that saw it
// odd, or changed by the time it has copied, copies again. The writer never
// waits for a reader and takes no lock, and a publication is a few plain
// stores on the machines we build for; nothing is allocated.

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>

// Where the receiver stands; the values of NetReceiverState.
enum class ReceiverState : std::int32_t {
    WaitingForAddress = 0,
    Resolving = 1,
    Registering = 2,
    Streaming = 3,
    Refused = 4,      // the server said no, or answered as no server of ours does
    NoAnswer = 5,     // the register request went unanswered
    HostNotFound = 6, // the name could not be resolved
    Ended = 7,        // stopped, aborted, no address in time, or the stream broke off
    // Ended: no answer while streaming for as long as the host allows.
    ServerWentSilent = 8,
};

// Counts of one run. Every frame counts once: as written, before the key
// frame or incomplete when its last fragment arrives, too large as soon as it
// outgrows the reassembly buffer or when its ring cannot hold it, and
// incomplete when a fragment of another frame arrives before its last one. A
// frame that its ring refuses because it closes or is damaged is not counted.
struct ReceiverCounts {
    std::uint64_t datagrams = 0;     // received while streaming, whatever became of them
    std::uint64_t bytes = 0;         // their lengths
    std::uint64_t sequenced = 0;     // taken by the sequence check
    std::uint64_t lost = 0;          // seqs the sequence check found missing
    std::uint64_t oldOrRepeated = 0; // dropped by the sequence check
    std::uint64_t resent = 0;        // requests sent again after silence
    std::uint64_t recovered = 0;     // datagrams that came after their request was sent again
    std::uint64_t videoFrames = 0;   // records the video ring took
    std::uint64_t audioFrames = 0;   // records the audio ring took
    std::uint64_t beforeKey = 0;     // last fragment came while the key gate was closed
    std::uint64_t incomplete = 0;    // fragments missing, or mixed with another frame's
    std::uint64_t tooLarge = 0;      // more than the reassembly buffer or the ring takes
    // The re-send timer as the latest datagram or re-send left it, in
    // microseconds: the smoothed round trip (0 until measured), and the
    // silence after which the request last sent goes again.
    std::uint64_t roundTripUs = 0;
    std::uint64_t resendAfterUs = 0;
    // The pipelined exchange (0 in the other): the window last reported,
    // and the datagrams the reorder buffer holds past a gap. resent counts
    // the seqs named missing there, recovered those that came after.
    std::uint64_t window = 0;
    std::uint64_t reorderDepth = 0;
    // The latency it allows the datagrams, in microseconds (pipeline_timing.h):
    // what the pins add to their samples' times. 0 in the other exchange.
    std::uint64_t latencyUs = 0;

    bool operator==(const ReceiverCounts&) const = default;
};

// How the last kPositions places of the sequence went: each datagram the
// sequence check took is one place, good when it answered its first request;
// each seq found missing is one place, never good.
class CReceptionWindow {
  public:
    static constexpr int kPositions = 100;

    void Missed(std::uint64_t places);
    void Took(bool bFirstRequest);
    int Positions() const { return m_positions; }
    int Good() const { return int(m_good.count()); }

  private:
    std::bitset<kPositions> m_good; // bit 0 the newest place
    int m_positions = 0;
};

// The server of the run and the format it announced.
struct ReceiverServer {
    static constexpr std::size_t kHostSize = 256;
    char szHost[kHostSize] = {};
    std::int32_t lPort = 0; // the port sent to: the low 16 bits of the loaded one
    std::int32_t lFrameRate = 0, lWidth = 0, lHeight = 0; // 0 until accepted
};

// Everything at one moment.
struct ReceiverSnapshot {
    ReceiverState state = ReceiverState::WaitingForAddress;
    // The furthest of the stages from waiting for the address to streaming
    // the run got to; a failure or the end leaves it where it was.
    ReceiverState reached = ReceiverState::WaitingForAddress;
    ReceiverCounts counts;
    int windowPositions = 0;
    int windowGood = 0;
    ReceiverServer server;
};

// Percent of the window's places that were good, rounded down; 0 before the
// first place.
int ReceptionQuality(const ReceiverSnapshot& snapshot);

class CReceiverStatistics {
  public:
    CReceiverStatistics() { Reset(); }
    CReceiverStatistics(const CReceiverStatistics&) = delete;
    CReceiverStatistics& operator=(const CReceiverStatistics&) = delete;

    // The writer's side, on one thread at a time.
    void Reset(); // a run starts: nothing counted, waiting for the address
    void PublishState(ReceiverState state);
    void PublishCounts(const ReceiverCounts& counts, const CReceptionWindow& window);
    void PublishServer(const char* host, std::int32_t port);
    void PublishFormat(std::int32_t frameRate, std::int32_t width, std::int32_t height);

    // Any thread.
    ReceiverSnapshot Snapshot() const;

  private:
    using Counter = std::atomic<std::uint64_t>;
    using Number = std::atomic<std::int32_t>;
    static_assert(Counter::is_always_lock_free && Number::is_always_lock_free);

    void BeginWrite();
    void EndWrite();
    void StoreState(ReceiverState state);
    void StoreCounts(const ReceiverCounts& counts, int positions, int good);
    void StoreServer(const char* host, std::int32_t port);
    void StoreFormat(std::int32_t frameRate, std::int32_t width, std::int32_t height);
    void Load(ReceiverSnapshot& snapshot) const;

    std::atomic<std::uint32_t> m_sequence{0}; // odd while the writer stores

    Number m_state{0}, m_reached{0};
    Counter m_datagrams{0}, m_bytes{0}, m_sequenced{0}, m_lost{0}, m_oldOrRepeated{0};
    Counter m_resent{0}, m_recovered{0}, m_videoFrames{0}, m_audioFrames{0};
    Counter m_beforeKey{0}, m_incomplete{0}, m_tooLarge{0};
    Counter m_roundTripUs{0}, m_resendAfterUs{0}, m_window{0}, m_reorderDepth{0};
    Counter m_latencyUs{0};
    Number m_windowPositions{0}, m_windowGood{0};
    std::atomic<char> m_host[ReceiverServer::kHostSize]; // zero from construction on (C++20)
    Number m_port{0}, m_frameRate{0}, m_width{0}, m_height{0};
};
