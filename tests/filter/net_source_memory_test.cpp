// The source filter when memory runs out: a filter that cannot be made whole
// fails with E_OUTOFMEMORY and starts no receiver for pins it does not have,
// and its COM methods that hand out task memory say when there is none. A
// program of its own: the process's one receiver stays free for the filter
// that is finally made whole.

#include <gtest/gtest.h>
#include <dshow.h>

#include "filter/net_source.h"
#include "framework/com_apartment.h"
#include "framework/com_ptr.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/com_checks.h"

namespace {

using faults::CFailingAllocation;
using faults::CFailingTaskAllocation;

constexpr int kMostAllocations = 64;

// Made as a class factory makes it: a failed filter is released at once.
void Discard(CUnknown* pUnknown) {
    pUnknown->NonDelegatingAddRef();
    pUnknown->NonDelegatingRelease();
}

TEST(NetSourceMemory, AFilterThatCannotBeMadeWholeFailsAndStartsNoReceiver) {
    CComApartment com;
    EXPECT_HR(S_OK, com.Result());
    int n = 0;
    for (; n < kMostAllocations; ++n) {
        SCOPED_TRACE(n);
        HRESULT hr = S_OK;
        CUnknown* pUnknown = nullptr;
        bool failed = false;
        {
            CFailingAllocation failing(n);
            pUnknown = CNetSource::CreateInstance(nullptr, &hr);
            failed = failing.Failed();
        }
        auto* pFilter = static_cast<CNetSource*>(pUnknown);
        if (!failed) {
            EXPECT_HR(S_OK, hr);
            ASSERT_TRUE(pFilter);
            // The receiver is still the process's to start.
            EXPECT_TRUE(pFilter->HasReceiver());
            Discard(pFilter);
            break;
        }
        EXPECT_HR(E_OUTOFMEMORY, hr);
        if (pFilter) {
            EXPECT_FALSE(pFilter->HasReceiver());
            Discard(pFilter);
        }
        ASSERT_EQ(0, CUnknown::ObjectsActive());
    }
    EXPECT_GT(n, 3); // the filter, its two pins and their array at least
    EXPECT_EQ(0, CUnknown::ObjectsActive());
}

TEST(NetSourceMemory, TaskMemoryThatRunsOutIsOutOfMemoryAndHandsOutNothing) {
    CComApartment com;
    EXPECT_HR(S_OK, com.Result());
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
    ASSERT_HR(S_OK, hr);
    ComPtr<IFileSourceFilter> file;
    ASSERT_HR(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IFileSourceFilter, file.OutVoid()));
    auto pages = file.As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    {
        CFailingTaskAllocation failing(0);
        ASSERT_HR(S_OK, failing.Registered());
        LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
        EXPECT_HR(E_OUTOFMEMORY, file->GetCurFile(&name, nullptr));
        EXPECT_EQ(nullptr, name);
    }
    {
        CFailingTaskAllocation failing(0);
        ASSERT_HR(S_OK, failing.Registered());
        CAUUID list{7, reinterpret_cast<GUID*>(1)};
        EXPECT_HR(E_OUTOFMEMORY, pages->GetPages(&list));
        EXPECT_EQ(0u, list.cElems);
        EXPECT_EQ(nullptr, list.pElems);
    }
}

} // namespace
