// What the framework does when memory runs out: every allocation of a call
// is made to fail in turn, and each time the call reports E_OUTOFMEMORY (or
// its documented failure), throws nothing and leaves no object behind.

#include <gtest/gtest.h>
#include <dshow.h>

#include "framework/com_ptr.h"
#include "framework/mem_allocator.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/graph/test_source.h"
#include "tests/support/com_checks.h"

namespace {

using faults::CFailingAllocation;
using faults::CFailingTaskAllocation;

// More than any call here makes: a loop that reaches it has missed its end.
constexpr int kMostAllocations = 64;

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, CUnknown::ObjectsActive());
        ASSERT_HR(S_OK, CoInitialize(nullptr));
    }
    void TearDown() override {
        EXPECT_EQ(0, CUnknown::ObjectsActive());
        CoUninitialize();
    }
};

// A filter made for each n, its n-th allocation failing, as a class factory
// would make it: a failed one is released at once.
TEST_F(MemoryTest, AFilterWhosePinCannotBeMadeOrAddedFailsAndLeavesNothing) {
    int n = 0;
    for (; n < kMostAllocations; ++n) {
        SCOPED_TRACE(n);
        HRESULT hr = S_OK;
        CTestSource* pSource = nullptr;
        bool failed = false;
        {
            CFailingAllocation failing(n);
            pSource = CTestSource::CreateWithTwoPins(&hr);
            failed = failing.Failed();
        }
        if (pSource) {
            pSource->NonDelegatingAddRef();
            if (!failed) {
                EXPECT_EQ(2, pSource->GetPinCount());
            }
            pSource->NonDelegatingRelease();
        }
        ASSERT_EQ(0, CUnknown::ObjectsActive());
        if (!failed) {
            EXPECT_HR(S_OK, hr);
            break;
        }
        EXPECT_HR(E_OUTOFMEMORY, hr);
    }
    EXPECT_GT(n, 3); // the filter, its two pins and their array at least
}

TEST_F(MemoryTest, ACommitThatRunsOutOfMemoryFailsAndCanBeTriedAgain) {
    int n = 0;
    for (; n < kMostAllocations; ++n) {
        SCOPED_TRACE(n);
        ComPtr<IMemAllocator> allocator;
        ASSERT_HR(S_OK, CMemAllocator::CreateInstance(allocator.Out()));
        ALLOCATOR_PROPERTIES request{3, 1000, 16, 0}, actual{};
        ASSERT_HR(S_OK, allocator->SetProperties(&request, &actual));
        HRESULT hr = E_PENDING;
        bool failed = false;
        {
            CFailingAllocation failing(n);
            hr = allocator->Commit();
            failed = failing.Failed();
        }
        if (failed) {
            EXPECT_HR(E_OUTOFMEMORY, hr);
            ComPtr<IMediaSample> sample;
            EXPECT_HR(VFW_E_NOT_COMMITTED,
                      allocator->GetBuffer(sample.Out(), nullptr, nullptr, AM_GBF_NOWAIT));
        }
        ASSERT_HR(S_OK, failed ? allocator->Commit() : hr);
        ComPtr<IMediaSample> samples[3];
        for (auto& sample : samples)
            ASSERT_HR(S_OK, allocator->GetBuffer(sample.Out(), nullptr, nullptr, AM_GBF_NOWAIT));
        if (!failed)
            break;
    }
    EXPECT_GT(n, 3); // the samples and their lists
}

TEST_F(MemoryTest, EnumeratorsThatCannotBeMadeOrFilledSayOutOfMemory) {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTestSource::CreateInstance(nullptr, &hr);
    ASSERT_HR(S_OK, hr);
    ComPtr<IBaseFilter> filter;
    ASSERT_HR(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, filter.OutVoid()));
    ComPtr<IPin> pin;
    ASSERT_HR(S_OK, filter->FindPin(L"Out", pin.Out()));

    ComPtr<IEnumPins> pins;
    ComPtr<IEnumMediaTypes> types;
    {
        CFailingAllocation failing(0);
        EXPECT_HR(E_OUTOFMEMORY, filter->EnumPins(pins.Out()));
        EXPECT_FALSE(pins);
    }
    {
        CFailingAllocation failing(0);
        EXPECT_HR(E_OUTOFMEMORY, pin->EnumMediaTypes(types.Out()));
        EXPECT_FALSE(types);
    }

    // Task memory: the type handed out, and the pin's id.
    ASSERT_HR(S_OK, pin->EnumMediaTypes(types.Out()));
    {
        CFailingTaskAllocation failing(0);
        ASSERT_HR(S_OK, failing.Registered());
        AM_MEDIA_TYPE* pType = reinterpret_cast<AM_MEDIA_TYPE*>(1);
        ULONG fetched = 7;
        EXPECT_HR(E_OUTOFMEMORY, types->Next(1, &pType, &fetched));
        EXPECT_EQ(0u, fetched);
        EXPECT_TRUE(failing.Failed());
    }
    // Nothing was taken: the type is still there to be had.
    AM_MEDIA_TYPE* pType = nullptr;
    ASSERT_HR(S_OK, types->Next(1, &pType, nullptr));
    DeleteMediaType(pType);
    {
        CFailingTaskAllocation failing(0);
        ASSERT_HR(S_OK, failing.Registered());
        LPWSTR id = reinterpret_cast<LPWSTR>(1);
        EXPECT_HR(E_OUTOFMEMORY, pin->QueryId(&id));
        EXPECT_EQ(nullptr, id);
    }
}

} // namespace
