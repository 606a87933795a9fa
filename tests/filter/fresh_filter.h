#pragma once

// A filter of its own, outside any graph, for tests that need a fresh one.
// Made while another filter of the process has the receiver, it gets none: an
// address loaded into it never reaches the network.

#include <windows.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include "filter/net_source.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace filter_testing {

struct FreshFilter {
    FreshFilter() {
        HRESULT hr = S_OK; // set only on failure
        CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
        EXPECT_HR(S_OK, hr);
        if (!pUnknown)
            return;
        pNetSource = static_cast<CNetSource*>(pUnknown);
        EXPECT_HR(S_OK,
                  pUnknown->NonDelegatingQueryInterface(IID_IFileSourceFilter, file.OutVoid()));
    }
    ComPtr<IFileSourceFilter> file;
    CNetSource* pNetSource = nullptr;
};

} // namespace filter_testing
