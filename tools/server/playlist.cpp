#include "tools/server/playlist.h"

#include <algorithm>

#include "net/protocol/wire_format.h"

namespace {

std::size_t StreamSlot(MediaStream stream) {
    return stream == MediaStream::Video ? 0 : 1;
}

const char* StreamName(MediaStream stream) {
    return stream == MediaStream::Video ? "video" : "audio";
}

// A time in the given pass. A clip years long, looped and skipped through by
// --lose, would pass the largest time the wire holds: times stay there.
std::int64_t InPass(std::int64_t time, std::uint64_t pass, std::int64_t clipLength) {
    std::int64_t offset = 0, shifted = 0;
    if (__builtin_mul_overflow(pass, clipLength, &offset) ||
        __builtin_add_overflow(time, offset, &shifted))
        return INT64_MAX;
    return shifted;
}

} // namespace

int FragmentsFor(std::size_t frameBytes) {
    const std::size_t fragments = (frameBytes + kMaxPayloadSize - 1) / kMaxPayloadSize;
    const std::size_t limit = kMaxFragments + 1; // anything above the limit is simply too many
    return int(std::clamp<std::size_t>(fragments, 1, limit));
}

CPlaylist::CPlaylist(const Media& media, bool loop) : m_media(media), m_bLoop(loop) {
    m_entries.reserve(media.frames.size());
    for (const MediaFrame& frame : media.frames) {
        const std::size_t slot = StreamSlot(frame.stream);
        Entry entry{m_streamCounts[slot]++, FragmentsFor(frame.data.size())};
        if (entry.fragments > kMaxFragments) {
            m_warnings.push_back("warning: " + std::string(StreamName(frame.stream)) + " frame " +
                                 std::to_string(entry.streamIndex) + " of " +
                                 std::to_string(frame.data.size()) +
                                 " bytes needs more than 127 fragments, skipped");
            entry.fragments = 0;
        } else {
            m_bAnythingToSend = true;
        }
        m_clipLength = std::max(m_clipLength, frame.stop);
        m_entries.push_back(entry);
    }
}

std::optional<Fragment> CPlaylistCursor::Next() {
    const auto& entries = m_playlist.m_entries;
    if (!m_playlist.m_bAnythingToSend)
        return std::nullopt;
    for (;;) {
        if (m_frame == entries.size()) {
            if (!m_playlist.m_bLoop)
                return std::nullopt;
            ++m_pass;
            m_frame = 0;
        }
        if (entries[m_frame].fragments != 0)
            break;
        ++m_frame; // too big to send
    }

    const MediaFrame& frame = m_playlist.m_media.frames[m_frame];
    const auto& entry = entries[m_frame];
    const std::size_t begin = std::size_t(m_fragment - 1) * kMaxPayloadSize;
    const std::size_t size = std::min<std::size_t>(kMaxPayloadSize, frame.data.size() - begin);
    Fragment fragment{&frame,
                      m_pass * m_playlist.m_streamCounts[StreamSlot(frame.stream)] +
                          entry.streamIndex,
                      m_fragment,
                      entry.fragments,
                      InPass(frame.start, m_pass, m_playlist.m_clipLength),
                      InPass(frame.stop, m_pass, m_playlist.m_clipLength),
                      frame.data.data() + begin,
                      size};
    if (m_fragment == entry.fragments) {
        ++m_frame;
        m_fragment = 1;
    } else {
        ++m_fragment;
    }
    return fragment;
}
