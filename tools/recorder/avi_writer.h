#pragma once

// An AVI file of the filter's two streams, written as the samples arrive:
// one chunk per video frame and one per GSM 6.10 block, in arrival order,
// then the index, and the headers' counts filled in at the end.
//
// The platform's AVI Mux would do the same job, but not under Wine 8: its mux
// refuses audio types and asks the File Writer for an IStream it lacks.

#include <windows.h>
#include <strmif.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/scoped_handle.h"

class CAviWriter {
  public:
    enum Stream { kVideo = 0, kAudio = 1 };

    // The connected types give the streams' formats: VIDEOINFOHEADER for
    // video, WAVEFORMATEX (with its extra bytes) for audio.
    HRESULT Create(const std::wstring& path, const AM_MEDIA_TYPE& video,
                   const AM_MEDIA_TYPE& audio);
    bool IsOpen() const { return bool(m_file); }
    // Safe from both streaming threads.
    void Write(Stream stream, const BYTE* pData, long cb);
    // Writes the index and the final headers; the file is complete after it.
    HRESULT Finish();

  private:
    struct IndexEntry {
        DWORD ckid, dwFlags, dwChunkOffset, dwChunkLength;
    };
    struct StreamFormat {
        std::vector<BYTE> format; // what goes into strf
        DWORD dwScale = 0, dwRate = 0, dwSampleSize = 0;
        DWORD dwChunks = 0, dwLength = 0, dwLargestChunk = 0;
    };

    std::vector<BYTE> Headers() const;
    bool WriteBytes(const void* pData, DWORD cb);
    bool WriteAt(DWORD offset, const std::vector<BYTE>& bytes);

    std::mutex m_lock;
    CScopedFileHandle m_file;
    bool m_bFailed = false;
    LONG m_lWidth = 0, m_lHeight = 0;
    REFERENCE_TIME m_rtFrame = 0;
    StreamFormat m_streams[2];
    std::vector<IndexEntry> m_index;
    DWORD m_dwMoviStart = 0; // offset of the 'movi' list's type
    DWORD m_dwSize = 0;      // bytes written so far
};

// Whether an MPEG-4 Part 2 frame starts with an intra-coded picture.
bool IsMpeg4KeyFrame(const BYTE* pData, long cb);
