#pragma once

// What the receiver needs of the filter it works for.

#include <cstdint>
#include <mutex>

#include "net/protocol/receiver_statistics.h"

class CSharedRing;

class IReceiverHost {
  public:
    virtual bool AddressLoaded() const = 0;
    // Stopped or the connect aborted: every wait of the receiver gives up.
    virtual bool StopRequested() const = 0;
    // Held by the receiver while it asks StopRequested and sends, and by the
    // host while it raises a stop or an abort: once that has returned,
    // nothing more goes to the server.
    virtual std::mutex& SendLock() = 0;
    // Where the receiver publishes its state and counts, reset when it starts.
    virtual CReceiverStatistics& Statistics() = 0;
    // A failure before streaming (refused, no answer, host not found), for
    // whoever hosts the filter; after the message box, if one is shown.
    virtual void NotifyFailure(ReceiverState failure) = 0;
    virtual CSharedRing& VideoRing() = 0;
    virtual CSharedRing& AudioRing() = 0;
    virtual void SetVideoFormat(std::int8_t frameRate, std::uint16_t width,
                                std::uint16_t height) = 0;
    // Ends the video stream, then the audio stream.
    virtual void EndStreams() = 0;
    // How long the server may stay silent while streaming before the run
    // takes the broadcast for ended, in seconds; 0 for never. Asked once, as
    // the run starts.
    virtual std::uint32_t EndAfterSilenceSeconds() const = 0;
    // The broadcast ended: each stream delivers what its ring holds, then
    // ends; the video stream first.
    virtual void FinishStreams() = 0;

  protected:
    ~IReceiverHost() = default;
};
