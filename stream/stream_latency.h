#pragma once

// Where a pin learns the latency it adds to its samples' times, so that the
// renderers get them in time however late within it the network brings them:
// the user's LatencyMilliseconds, else what the receiver measured (0 when it
// measures none, as with the one-datagram exchange).

#include <windows.h>
#include <strmif.h>

class IStreamLatency {
  public:
    virtual REFERENCE_TIME StreamLatency() const = 0; // 100 ns units

  protected:
    ~IStreamLatency() = default;
};
