#pragma once

// The receiver thread: registers with the streaming server, hands the
// picture format to the video pin, then asks for and receives one datagram
// at a time and passes each to frame reassembly, until its filter stops it
// or a receive fails. At most one runs in a process.

#include <windows.h>

#include <cstdint>

#include "net/receiver_statistics.h"

class CSharedRing;

// What the receiver needs of the filter it works for.
class IReceiverHost {
  public:
    virtual bool AddressLoaded() const = 0;
    // Stopped or the connect aborted: every wait of the receiver gives up.
    virtual bool StopRequested() const = 0;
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

  protected:
    ~IReceiverHost() = default;
};

// A filter's receiver thread, if it got one.
class CNetThread {
  public:
    CNetThread() = default;
    ~CNetThread() { Join(); }
    CNetThread(const CNetThread&) = delete;
    CNetThread& operator=(const CNetThread&) = delete;

    // Starts the receiver for host unless one runs in the process already.
    bool Start(IReceiverHost* host);
    // Waits until the thread has ended, closing a message box it shows. The
    // host has asked it to stop before.
    void Join();
    bool Running() const { return m_hThread != nullptr; }

  private:
    HANDLE m_hThread = nullptr;
    DWORD m_threadId = 0;
};

// Whether a receiver runs in this process.
bool NetThreadRunning();

// The thread's start routine; its argument is the IReceiverHost.
DWORD WINAPI NetThreadProc(LPVOID pHost);
