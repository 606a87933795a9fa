// The setup data the module registers, held against a filter it makes: one
// registered pin for each of the filter's pins, in its order, under its name,
// with the major type of the one media type it offers. The two are made from
// the same rows of the stream kinds, each in its own way; a pin the mapper
// describes otherwise than the graph finds it is a fault no graph test shows.

#include <windows.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <string>

#include "filter/net_source.h"
#include "framework/media_type.h"
#include "module/filter_setup.h"
#include "tests/filter/fresh_filter.h"
#include "tests/support/com_checks.h"

namespace {

std::wstring PinId(CBasePin* pPin) {
    LPWSTR id = nullptr;
    EXPECT_HR(S_OK, pPin->QueryId(&id));
    const std::wstring text = id ? id : L"";
    CoTaskMemFree(id);
    return text;
}

TEST(FilterSetupTest, EachRegisteredPinIsTheFiltersPinOfThatPlaceNameAndMajorType) {
    filter_testing::FreshFilter fresh;
    ASSERT_TRUE(fresh.pNetSource);
    CNetSource& filter = *fresh.pNetSource;
    ASSERT_EQ(filter.GetPinCount(), int(g_NetSourceSetup.nPins));
    for (int i = 0; i < filter.GetPinCount(); ++i) {
        const AMOVIESETUP_PIN& setup = g_NetSourceSetup.lpPin[i];
        SCOPED_TRACE(i);
        CBasePin* pPin = filter.GetPin(i);
        ASSERT_TRUE(pPin);
        EXPECT_EQ(std::wstring(setup.strName), PinId(pPin));
        ASSERT_EQ(1u, setup.nMediaTypes);
        CMediaType type;
        ASSERT_HR(S_OK, pPin->GetMediaType(0, &type));
        EXPECT_EQ(*setup.lpMediaType->clsMajorType, type.majortype);
        EXPECT_EQ(MEDIASUBTYPE_NULL, *setup.lpMediaType->clsMinorType); // any: negotiated
    }
}

} // namespace
