#pragma once

// The recorder's graph in the platform's filter graph manager: each pin of
// the source goes through a Sample Grabber to a Null Renderer; the grabbers'
// callbacks see every sample. Connections are direct: no decoder comes in.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <string>

#include "framework/com_ptr.h"

class CRecordingGraph {
  public:
    // Adds the source and everything behind it. On failure *pFailure says
    // which step failed.
    HRESULT Build(IBaseFilter* pSource, ISampleGrabberCB* pVideo, ISampleGrabberCB* pAudio,
                  std::wstring* pFailure);
    // Without a reference clock, so that nothing is delayed or dropped.
    HRESULT Run();
    void Stop();
    // Signalled while events wait in the graph's queue.
    HANDLE EventHandle();
    // The next event, if one waits.
    bool NextEvent(long* pCode, LONG_PTR* pParam1);
    // Everything of the graph's released (the source too, unless held elsewhere).
    void Release();

  private:
    HRESULT AddPlatformFilter(REFCLSID clsid, LPCWSTR name, ComPtr<IBaseFilter>* pFilter);
    HRESULT ConnectPin(IBaseFilter* pSource, LPCWSTR pinName, ISampleGrabberCB* pCallback,
                       std::wstring* pFailure);
    ComPtr<IPin> RendererInput(LPCWSTR pinName, std::wstring* pFailure, HRESULT* pHr);

    ComPtr<IGraphBuilder> m_graph;
};
