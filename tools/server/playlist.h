#pragma once

// The media as the datagrams of one client's stream: frames cut into
// fragments, in order, and with --loop again and again with rising times.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/server/media.h"

constexpr int kMaxFragments = 127; // fragCount is an s8

// A frame of n bytes takes ceil(n / kMaxPayloadSize) fragments; an empty
// frame one, with an empty payload.
int FragmentsFor(std::size_t frameBytes);

// One data datagram's worth of a frame.
struct Fragment {
    const MediaFrame* frame;
    std::uint64_t frameNumber; // within its stream, from 0, counting on across passes
    int index;                 // from 1
    int count;
    std::int64_t start, stop; // the frame's times in this pass
    const std::uint8_t* payload;
    std::size_t payloadSize;
};

// What all clients share: the frames and where each stands in its stream.
class CPlaylist {
  public:
    CPlaylist(const Media& media, bool loop);

    // One line for each frame too big to send; those frames are skipped.
    const std::vector<std::string>& Warnings() const { return m_warnings; }
    const Media& GetMedia() const { return m_media; }
    std::int64_t ClipLength() const { return m_clipLength; }
    std::size_t VideoFrames() const { return m_streamCounts[0]; }
    std::size_t AudioFrames() const { return m_streamCounts[1]; }

  private:
    friend class CPlaylistCursor;

    struct Entry {
        std::uint64_t streamIndex; // within its stream, from 0
        int fragments;             // 0 when the frame is skipped
    };

    const Media& m_media;
    bool m_bLoop;
    bool m_bAnythingToSend = false;
    std::int64_t m_clipLength = 0; // the largest stop time
    std::size_t m_streamCounts[2] = {0, 0};
    std::vector<Entry> m_entries;
    std::vector<std::string> m_warnings;
};

// One client's place in the playlist.
class CPlaylistCursor {
  public:
    explicit CPlaylistCursor(const CPlaylist& playlist) : m_playlist(playlist) {}

    // Empty at the end of the media (never with --loop, unless nothing can be sent).
    std::optional<Fragment> Next();

  private:
    const CPlaylist& m_playlist;
    std::uint64_t m_pass = 0;
    std::size_t m_frame = 0;
    int m_fragment = 1;
};
