#pragma once

// Where a pin learns the latency it adds to its samples' times, so that the
// renderers get them in time however late within it the network brings them:
// the user's LatencyMilliseconds, else what the receiver measured (0 when it
// measures none, as with the one-datagram exchange).

#include <windows.h>
#include <strmif.h>

class IStreamLatency {
  public:
    // 100 ns units: what it is now...
    virtual REFERENCE_TIME StreamLatency() const = 0;
    // ...and the one every pin adds: the first to take it fixes it for all,
    // so that the streams keep together.
    virtual REFERENCE_TIME TakeRunLatency() = 0;

  protected:
    ~IStreamLatency() = default;
};
