#pragma once

// Reassembly of the server's data datagrams into frame records, for one
// receiver run: checks each datagram's place in the one sequence both streams
// share, joins the fragments of each video and audio frame, holds everything
// back until the first video key frame, and puts every complete frame into
// its stream's ring as one record. The records of up to one poll of the
// pins are gathered and put together (queue/gathered_puts.h): a frame is in
// its ring once Flush has run, which the receiver does when it is due, when
// the socket has nothing for it and at its end. It counts what became of
// every datagram and frame into the run's ReceiverCounts.

#include <cstdint>
#include <memory>

#include "net/protocol/receiver_statistics.h"
#include "net/protocol/stream_kind.h"
#include "net/protocol/wire_format.h"
#include "queue/gathered_puts.h"
#include "queue/poll_grid.h"
#include "queue/shared_ring.h"

class CFrameAssembler {
  public:
    static constexpr std::int32_t kFrameBufferSize = 65536; // largest frame taken
    // While frames are gathered the receive waits this long, the same each
    // time, so that the socket's timeout is not set again for every
    // datagram; a receive that times out flushes. Otherwise a flush is due
    // at the first point of the rings' poll grid (queue/poll_grid.h) at or
    // after the first frame gathered that has not been flushed already
    // (one flush a point), kLookLagMs before a waiting pin looks:
    // a frame waits here at most poll_grid::kPeriodMs, and for the pin's
    // look kLookLagMs longer on average than had it gone in at once, at most
    // kPeriodMs + kLookLagMs in all. Each flush costs a wait and a release of
    // each ring's put semaphore: a flowing stream has one a poll, the pins'
    // own rate. Other processes never wait that long for the put semaphore:
    // it is held only while the gathered records are copied in, never while
    // they gather.
    static constexpr std::uint32_t kQuietMs = 1;

    // Null when the reassembly buffers cannot be had. The rings stay the
    // pins', the counts the receiver's.
    static std::unique_ptr<CFrameAssembler> Create(CSharedRing& videoRing, CSharedRing& audioRing,
                                                   ReceiverCounts& counts);

    // One received datagram, as the receive returned it. Datagrams that are
    // dropped and datagrams that are used look the same to the caller.
    void OnDatagram(const std::uint8_t* datagram, int length);
    // Puts what both streams gathered into their rings, video first.
    void Flush();
    // Flushes once the grid point after the first frame gathered has come.
    void FlushWhenDue(std::uint32_t nowMs);
    // How long the receive may wait: kQuietMs while frames are gathered and
    // while datagrams keep arriving (at most `most`), else `most`. Kept
    // short between one flush and the next frame while the stream flows,
    // the socket's timeout is set again only when a receive finds it quiet.
    std::uint32_t MsUntilFlush(std::uint32_t most, bool bArriving = false) const;

  private:
    // The frame a stream is collecting, and where its frames go.
    struct StreamState {
        // Where the stream stands after a frame's last fragment, or after
        // giving a frame up.
        void Clear(std::uint32_t frameId);
        // false, with nothing written, when the frame would outgrow the buffer.
        bool Append(const std::uint8_t* payload, std::int32_t cb);

        const StreamKindRow* pRow = nullptr;
        std::unique_ptr<CGatheredPuts> pGathered; // the stream's ring's puts
        bool bFirstDatagram = true;
        bool bCounted = false; // the current frame is counted as dropped already
        std::uint32_t dwFrameId = 0;
        std::int32_t lAssembled = 0; // bytes of the current frame in pBuffer
        std::int32_t lFragments = 0; // fragments collected before the last one
        std::unique_ptr<std::uint8_t[]> pBuffer;
    };

    explicit CFrameAssembler(ReceiverCounts& counts);
    // false when a stream's buffers cannot be had; the rings in the kinds' order.
    bool TakeBuffers(CSharedRing* const (&rings)[kStreamKinds]);
    bool Gathering() const;

    // false when the datagram is old or repeated and must be dropped.
    bool CheckSequence(const DataHeader& header);
    void OnFragment(StreamState& stream, const DataHeader& header, const std::uint8_t* datagram,
                    int length);
    void OnLastFragment(StreamState& stream, const DataHeader& header, const std::uint8_t* datagram,
                        int length);
    // The stream drops the frame it holds, which never got its last fragment.
    void DropUnfinishedFrame(StreamState& stream, std::uint32_t nextFrameId);
    void WriteFrame(StreamState& stream, const DataHeader& header, const std::uint8_t* datagram,
                    int length);
    // The frame's record, in the form of its stream's ring, gathered.
    void PutRecord(StreamState& stream, const DataHeader& header, const std::uint8_t* datagram,
                   const std::uint8_t* data, std::int32_t cb);
    // What became of a stream's frames that went into its ring.
    void Count(const StreamState& stream, const CGatheredPuts::Outcome& outcome);

    ReceiverCounts& m_counts;
    std::uint32_t m_dwLastSeq = 0; // 0 also while nothing was taken
    bool m_bKeyGateOpen = false;
    bool m_bGatherStarted = false;    // a flush is due at m_dwFlushDueMs
    std::uint32_t m_dwFlushDueMs = 0; // or the point flushed last
    StreamState m_streams[kStreamKinds];
};
