#pragma once

// The filter's own counts, read through its statistics interface: during the
// recording for the progress and the --stats lines, once more after the stop
// for the summary, when the receiver has ended and the counts are final.

#include <windows.h>
#include <strmif.h>

#include "filter/net_source_ids.h"
#include "framework/com_ptr.h"
#include "proppage/status_text.h"

// What the summary needs of them.
struct FilterCounts {
    bool known = false;            // the filter answered at least once
    NetSourceStatistics last = {}; // the last answer: after the stop, the final counts
    LONG stateBeforeStop = NET_RECEIVER_WAITING_FOR_ADDRESS; // where the recording ended
};

class CFilterStatistics {
  public:
    // Holds the filter's interface; without one nothing is ever known.
    void Attach(IBaseFilter* pFilter);
    // Reads a new snapshot; when the filter cannot answer, the last one stays.
    void Read();
    // The last snapshot becomes the one from before the stop.
    void NoteStop() { m_counts.stateBeforeStop = m_counts.last.lState; }
    // Lets go of the filter, which must be gone before the message box watch.
    void Release() { m_statistics.Reset(); }

    bool Known() const { return m_counts.known; }
    // Whether the server accepted: it announced its format.
    bool Accepted() const { return m_counts.known && FormatAnnounced(m_counts.last); }
    const NetSourceStatistics* Last() const { return m_counts.known ? &m_counts.last : nullptr; }
    const FilterCounts& Counts() const { return m_counts; }

  private:
    ComPtr<INetSourceStatistics> m_statistics;
    FilterCounts m_counts;
};
