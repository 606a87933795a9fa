// The framework's own objects on their own: media types and the allocator
// that output pins fall back on when the downstream pin offers none, and
// the critical sections of every lock, named for the debugger.

#include "framework/crit_sec.h"
#include "framework/media_type.h"
#include "framework/mem_allocator.h"

#include <gtest/gtest.h>
#include <dshow.h>
#include <uuids.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

using namespace std::chrono_literals;

// Counts its references, to show what media types do with their pUnk.
class CCounted : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }
    LONG m_cRef = 1;
};

// Same major type, subtype, format type and format bytes.
bool SameTypeAndFormat(const CMediaType& a, const CMediaType& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.cbFormat == b.cbFormat &&
           (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

TEST(MediaType, CopiesOwnTheirFormatAndReference) {
    CCounted counted;
    CMediaType original;
    original.SetType(&MEDIATYPE_Video);
    original.SetSubtype(&MEDIASUBTYPE_RGB24);
    original.SetFormatType(&FORMAT_VideoInfo);
    const BYTE format[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(original.SetFormat(format, sizeof format));
    original.pUnk = &counted;
    counted.AddRef();
    {
        CMediaType copy(original);
        EXPECT_TRUE(SameTypeAndFormat(copy, original));
        EXPECT_NE(copy.Format(), original.Format());
        EXPECT_EQ(3, counted.m_cRef);
        AM_MEDIA_TYPE* pHanded = CreateMediaType(&copy);
        ASSERT_TRUE(pHanded);
        EXPECT_EQ(4, counted.m_cRef);
        DeleteMediaType(pHanded);
        EXPECT_EQ(3, counted.m_cRef);
        copy.Format()[0] = 9;
        EXPECT_FALSE(SameTypeAndFormat(copy, original));
    }
    EXPECT_EQ(2, counted.m_cRef);
    FreeMediaType(original);
    EXPECT_EQ(1, counted.m_cRef);
    EXPECT_EQ(nullptr, original.Format());
    EXPECT_EQ(0u, original.FormatLength());
}

TEST(MediaType, FormatBuffersAndSampleSizes) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    BYTE* pFormat = type.AllocFormatBuffer(16);
    ASSERT_TRUE(pFormat);
    for (ULONG i = 0; i < 16; ++i)
        EXPECT_EQ(0, pFormat[i]);
    pFormat[3] = 7;
    pFormat = type.ReallocFormatBuffer(32);
    ASSERT_TRUE(pFormat);
    EXPECT_EQ(7, pFormat[3]);
    EXPECT_EQ(32u, type.FormatLength());
    type.SetSampleSize(65);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_EQ(65u, type.lSampleSize);
    type.SetVariableSize();
    EXPECT_FALSE(type.bFixedSizeSamples);
    type.ResetFormatBuffer();
    EXPECT_EQ(0u, type.FormatLength());
    EXPECT_TRUE(type.IsValid());
    EXPECT_FALSE(CMediaType().IsValid());
}

class AllocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CMemAllocator::CreateInstance(m_allocator.Out()));
        ALLOCATOR_PROPERTIES request{2, 1000, 16, 0}, actual{};
        ASSERT_HR(S_OK, m_allocator->SetProperties(&request, &actual));
        EXPECT_EQ(2, actual.cBuffers);
        EXPECT_EQ(1008, actual.cbBuffer); // rounded up to the alignment
    }
    void TearDown() override {
        m_allocator.Reset();
        EXPECT_EQ(0, CUnknown::ObjectsActive());
    }
    ComPtr<IMediaSample> Take(DWORD flags = 0, HRESULT expected = S_OK) {
        ComPtr<IMediaSample> sample;
        EXPECT_HR(expected, m_allocator->GetBuffer(sample.Out(), nullptr, nullptr, flags));
        return sample;
    }

    ComPtr<IMemAllocator> m_allocator;
};

TEST_F(AllocatorTest, PropertiesAreCheckedAndFixedOnceCommitted) {
    ALLOCATOR_PROPERTIES request{2, 100, 3, 0}, actual{};
    EXPECT_HR(VFW_E_BADALIGN, m_allocator->SetProperties(&request, &actual));
    Take(0, VFW_E_NOT_COMMITTED);
    ASSERT_HR(S_OK, m_allocator->Commit());
    request.cbAlign = 1;
    EXPECT_HR(VFW_E_ALREADY_COMMITTED, m_allocator->SetProperties(&request, &actual));
    ALLOCATOR_PROPERTIES props{};
    ASSERT_HR(S_OK, m_allocator->GetProperties(&props));
    EXPECT_EQ(1008, props.cbBuffer);
}

TEST_F(AllocatorTest, SamplesAreAlignedAndStartClean) {
    ASSERT_HR(S_OK, m_allocator->Commit());
    auto sample = Take();
    BYTE* pData = nullptr;
    ASSERT_HR(S_OK, sample->GetPointer(&pData));
    EXPECT_EQ(0u, reinterpret_cast<UINT_PTR>(pData) % 16);
    EXPECT_EQ(1008, sample->GetSize());
    REFERENCE_TIME start = 10, stop = 20;
    EXPECT_HR(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
    ASSERT_HR(S_OK, sample->SetTime(&start, nullptr));
    EXPECT_HR(VFW_S_NO_STOP_TIME, sample->GetTime(&start, &stop));
    ASSERT_HR(S_OK, sample->SetTime(&start, &stop));
    ASSERT_HR(S_OK, sample->SetSyncPoint(TRUE));
    EXPECT_HR(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(1009));
    ASSERT_HR(S_OK, sample->SetActualDataLength(5));
    sample.Reset();

    // The next user of the sample sees none of that.
    auto again = Take();
    auto other = Take();
    for (IMediaSample* pSample : {again.Get(), other.Get()}) {
        EXPECT_HR(S_FALSE, pSample->IsSyncPoint());
        EXPECT_EQ(1008, pSample->GetActualDataLength());
        EXPECT_HR(VFW_E_SAMPLE_TIME_NOT_SET, pSample->GetTime(&start, &stop));
    }
}

TEST_F(AllocatorTest, GetBufferWaitsForAFreeSampleOrForDecommit) {
    ASSERT_HR(S_OK, m_allocator->Commit());
    auto first = Take();
    auto second = Take();
    Take(AM_GBF_NOWAIT, VFW_E_TIMEOUT);

    auto waiting = std::async(std::launch::async, [&] {
        ComPtr<IMediaSample> sample;
        return m_allocator->GetBuffer(sample.Out(), nullptr, nullptr, 0);
    });
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(100ms));
    first.Reset();
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(5s));
    EXPECT_HR(S_OK, waiting.get());

    auto blocked = std::async(std::launch::async, [&] {
        ComPtr<IMediaSample> a, b;
        HRESULT hr = m_allocator->GetBuffer(a.Out(), nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        return m_allocator->GetBuffer(b.Out(), nullptr, nullptr, 0); // none left: waits
    });
    EXPECT_EQ(std::future_status::timeout, blocked.wait_for(100ms));
    ASSERT_HR(S_OK, m_allocator->Decommit());
    ASSERT_EQ(std::future_status::ready, blocked.wait_for(5s));
    EXPECT_HR(VFW_E_NOT_COMMITTED, blocked.get());
}

// The free event is set only while someone waits: two waiting calls each
// wake for the sample freed for them, and none sleeps through its release.
TEST_F(AllocatorTest, TwoWaitingCallsEachGetASampleAsOneIsFreed) {
    ASSERT_HR(S_OK, m_allocator->Commit());
    auto first = Take();
    auto second = Take();
    // Each keeps its sample, so that only the test's releases free any.
    ComPtr<IMediaSample> got[2];
    std::atomic<int> served{0};
    const auto wait = [&](int n) {
        HRESULT hr = m_allocator->GetBuffer(got[n].Out(), nullptr, nullptr, 0);
        ++served;
        return hr;
    };
    auto one = std::async(std::launch::async, wait, 0);
    auto two = std::async(std::launch::async, wait, 1);
    EXPECT_EQ(std::future_status::timeout, one.wait_for(100ms));
    first.Reset();
    for (int i = 0; i < 500 && served.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(1, served.load());
    second.Reset();
    EXPECT_EQ(std::future_status::ready, one.wait_for(5s));
    EXPECT_EQ(std::future_status::ready, two.wait_for(5s));
    // A call still waiting would hold the test for ever: Decommit ends it.
    if (served.load() < 2)
        m_allocator->Decommit();
    EXPECT_HR(S_OK, one.get());
    EXPECT_HR(S_OK, two.get());
}

TEST_F(AllocatorTest, AnOutstandingSampleKeepsItsAllocator) {
    ASSERT_HR(S_OK, m_allocator->Commit());
    auto sample = Take();
    ASSERT_HR(S_OK, m_allocator->Decommit());
    m_allocator.Reset();
    EXPECT_GT(CUnknown::ObjectsActive(), 0);
    BYTE* pData = nullptr;
    ASSERT_HR(S_OK, sample->GetPointer(&pData));
    pData[0] = 1; // the memory is still there
    sample.Reset();
}

} // namespace

namespace {

// Wine's debugger and lock traces name a section by the string its first
// spare debug word points at; Wine is what the tests run on.
TEST(CritSecTest, CarriesItsOwnersNameForTheDebugger) {
    static const char kName[] = "tests/framework/objects/objects_test.cpp: lock";
    CCritSec lock(kName);
    EXPECT_EQ(kName, lock.Name());
    lock.Lock();
    EXPECT_EQ(kName, lock.Name());
    lock.Unlock();
}

} // namespace
