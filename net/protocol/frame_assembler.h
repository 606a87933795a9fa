#pragma once

// Reassembly of the server's data datagrams into frame records, for one
// receiver run: checks each datagram's place in the one sequence both streams
// share, joins the fragments of each video and audio frame, holds everything
// back until the first video key frame, and puts every complete frame into
// its stream's ring as one record. It counts what became of every datagram
// and frame into the run's ReceiverCounts.

#include <cstdint>
#include <memory>

#include "net/protocol/receiver_statistics.h"
#include "net/protocol/stream_kind.h"
#include "net/protocol/wire_format.h"
#include "queue/shared_ring.h"

class CFrameAssembler {
  public:
    static constexpr std::int32_t kFrameBufferSize = 65536; // largest frame taken

    // Null when the reassembly buffers cannot be had. The rings stay the
    // pins', the counts the receiver's.
    static std::unique_ptr<CFrameAssembler> Create(CSharedRing& videoRing, CSharedRing& audioRing,
                                                   ReceiverCounts& counts);

    // One received datagram, as the receive returned it. Datagrams that are
    // dropped and datagrams that are used look the same to the caller.
    void OnDatagram(const std::uint8_t* datagram, int length);

  private:
    // The frame a stream is collecting, and where its frames go.
    struct StreamState {
        // Where the stream stands after a frame's last fragment, or after
        // giving a frame up.
        void Clear(std::uint32_t frameId);
        // false, with nothing written, when the frame would outgrow the buffer.
        bool Append(const std::uint8_t* payload, std::int32_t cb);

        const StreamKindRow* pRow = nullptr;
        CSharedRing* pRing = nullptr;
        bool bFirstDatagram = true;
        bool bCounted = false; // the current frame is counted as dropped already
        std::uint32_t dwFrameId = 0;
        std::int32_t lAssembled = 0; // bytes of the current frame in pBuffer
        std::int32_t lFragments = 0; // fragments collected before the last one
        std::unique_ptr<std::uint8_t[]> pBuffer;
    };

    // The rings in the kinds' order.
    CFrameAssembler(CSharedRing* const (&rings)[kStreamKinds], ReceiverCounts& counts);
    // false when a stream's reassembly buffer cannot be had.
    bool TakeBuffers();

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
    // The frame's record, in the form of its stream's ring; what PutRecord said.
    static std::int32_t PutRecord(const StreamState& stream, const DataHeader& header,
                                  const std::uint8_t* datagram, const std::uint8_t* data,
                                  std::int32_t cb);
    // What became of a frame, from what its ring's PutRecord said.
    void Count(std::int32_t putResult, std::uint64_t& written);

    ReceiverCounts& m_counts;
    std::uint32_t m_dwLastSeq = 0; // 0 also while nothing was taken
    bool m_bKeyGateOpen = false;
    StreamState m_streams[kStreamKinds];
};
