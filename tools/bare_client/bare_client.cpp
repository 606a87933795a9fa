#include "tools/bare_client/bare_client.h"

#include <algorithm>

CBareClient::CBareClient(IDatagramLink& link, int capacity)
    : m_link(link), m_buffer(std::size_t(std::max(capacity, kRegisterReplySize))) {}

BareRegistration CBareClient::Register(std::uint32_t waitMs) {
    PrepareRequest(m_buffer.data(), REQ_REGISTER);
    m_link.Send(m_buffer.data(), kRequestSize);
    const std::uint32_t askedAt = m_link.NowMs();
    int length = 0;
    LinkReceive received = LinkReceive::TimedOut;
    while (received == LinkReceive::TimedOut && m_link.NowMs() - askedAt < waitMs)
        received = m_link.Receive(m_buffer.data(), int(m_buffer.size()), &length,
                                  IDatagramLink::kReceiveSliceMs);
    if (received != LinkReceive::Datagram)
        return BareRegistration::NoReply;
    RegisterReply reply{};
    if (!ReadRegisterReply(m_buffer.data(), length, reply))
        return BareRegistration::NotAReply;
    return reply.status == REPLY_REFUSED ? BareRegistration::Refused : BareRegistration::Accepted;
}

void CBareClient::SetEcho(std::uint32_t echo) {
    WriteU32(m_buffer.data() + kEchoOffset, echo);
}

void CBareClient::Stream(const BareStream& stream) {
    int length = 0;
    while (stream.keepGoing()) {
        Ask();
        if (!Await(stream, &length))
            return;
        Add(m_datagrams, 1);
        Add(m_bytes, std::uint64_t(length));
        if (!stream.onDatagram(m_buffer.data(), length))
            return;
    }
}

void CBareClient::Ask() {
    // Bytes 0 to 3 still hold the start of the datagram received last. A
    // request lost here is asked again after the silence, as a lost answer is.
    PrepareRequest(m_buffer.data(), REQ_DATA);
    m_link.Send(m_buffer.data(), kRequestSize);
}

bool CBareClient::Await(const BareStream& stream, int* pLength) {
    const std::uint32_t silentSince = m_link.NowMs();
    std::uint32_t askedAt = silentSince;
    for (;;) {
        const LinkReceive received = m_link.Receive(m_buffer.data(), int(m_buffer.size()), pLength,
                                                    IDatagramLink::kReceiveSliceMs);
        if (received != LinkReceive::TimedOut)
            return received == LinkReceive::Datagram;
        if (!stream.keepGoing())
            return false;
        const std::uint32_t now = m_link.NowMs();
        if (stream.endAfterSilenceMs != 0 && now - silentSince >= stream.endAfterSilenceMs)
            return false;
        if (stream.resendAfterMs != 0 && now - askedAt >= stream.resendAfterMs) {
            m_link.Send(m_buffer.data(), kRequestSize);
            Add(m_resends, 1);
            askedAt = now;
        }
    }
}

// One thread writes each count, others only read it: no read-modify-write.
void CBareClient::Add(std::atomic<std::uint64_t>& count, std::uint64_t n) {
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

BareCounts CBareClient::Counts() const {
    return {m_datagrams.load(std::memory_order_relaxed), m_bytes.load(std::memory_order_relaxed),
            m_resends.load(std::memory_order_relaxed)};
}
