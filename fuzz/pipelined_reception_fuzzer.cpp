// The pipelined exchange's receiver side on any bytes: a register reply's
// block read as the offer only when whole and ours, and datagrams of any
// seq, length and order, twice or far ahead, on a clock that jumps. What
// goes on to reassembly is each seq once, rising, as one of the copies that
// came; every report is one a server takes, for this token, never past the
// window's bound, its cumulative point never going back.

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "net/protocol/pipelined_reception.h"
#include "net/protocol/wire_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void CheckOffer(CFuzzInput& input) {
    const auto reply = input.Bytes(input.Byte() % 40);
    const auto offer = ReadPipelineOffer(reply.data(), int(reply.size()));
    if (!offer)
        return;
    Require(reply.size() >= std::size_t(kOfferingReplySize), "an offer is whole");
    Require(std::memcmp(reply.data() + kOfferTagOffset, kOfferTag, kOfferTagSize) == 0,
            "an offer's tag is exact");
    Require(offer->version == kPipelineVersion && offer->maxWindow != 0,
            "an offer is of our version, with a window");
}

class CSink final : public IInOrder {
  public:
    std::map<std::uint32_t, std::vector<Bytes>> offered; // each seq's copies not yet on

    void InOrder(const std::uint8_t* datagram, int length, bool) override {
        if (length < kDataHeaderSize)
            return; // no seq: not part of the sequence
        const std::uint32_t seq = ReadEcho(datagram);
        Require(!m_bAny || seq - m_last - 1 < 0x80000000u, "seqs go on rising, once each");
        m_bAny = true;
        m_last = seq;
        const Bytes bytes(datagram, datagram + length);
        bool bCame = false;
        for (const Bytes& copy : offered[seq])
            bCame = bCame || copy == bytes;
        Require(bCame, "what goes on is a copy that came");
        offered.erase(seq);
    }
    void Duplicate(int) override {}

  private:
    bool m_bAny = false;
    std::uint32_t m_last = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput input(data, size);
    CheckOffer(input);
    const std::uint32_t token = input.U32();
    const std::uint32_t bound = input.U16();
    CPipelinedReception reception(token, bound, int(std::int8_t(input.Byte())));
    reception.Registered(input.U16() % 2000);
    std::uint32_t now = input.U32();
    CSink sink;
    std::uint32_t lastPoint = 0, seqBase = 1;
    std::uint8_t report[kReportLargestSize];
    for (int step = 0; step < 2000 && !input.Empty(); ++step) {
        const std::uint8_t what = input.Byte();
        if (what % 4 == 0) {
            now += input.Byte() % 2 == 0 ? input.Byte() : input.U16();
        } else {
            // Seqs near the last ones mostly; now and then anywhere.
            const std::uint32_t seq =
                what % 16 == 1 ? input.U32() : seqBase + std::uint32_t(input.Byte() % 64);
            if (what % 8 == 2)
                seqBase += 8;
            Bytes datagram(std::size_t(input.Byte() % 2 == 0 ? kDataHeaderSize + input.Byte() % 8
                                                             : input.Byte() % kDataHeaderSize));
            for (std::size_t i = 0; i < datagram.size(); ++i)
                datagram[i] = std::uint8_t(seq + i * 7);
            if (datagram.size() >= std::size_t(kDataHeaderSize)) {
                WriteU32(datagram.data(), seq);
                sink.offered[seq].push_back(datagram);
            }
            reception.OnDatagram(now, datagram.data(), int(datagram.size()), sink);
        }
        reception.GiveUpStaleGaps(now, sink);
        Require(reception.Depth() <= CPipelinedReception::kReorderSlots,
                "the reorder buffer holds its slots at most");
        Require(reception.WaitMs(now) >= 1, "a wait is at least a millisecond");
        if (!reception.ReportDue(now))
            continue;
        const int length = reception.WriteReport(now, report);
        WindowReport read{};
        Require(ReadWindowReport(report, length, read), "a report is one a server takes");
        Require(read.token == token, "a report carries the token");
        Require(read.window <= std::max<std::uint32_t>(bound, 1) &&
                    read.window <= CPipelinedReception::kReorderSlots,
                "the window keeps its bounds");
        Require(read.cumulative - lastPoint < 0x80000000u, "the point never goes back");
        lastPoint = read.cumulative;
    }
    return 0;
}
