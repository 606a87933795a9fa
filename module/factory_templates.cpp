// The module's three classes, in the order the class factory and registration
// walk them.

#include "filter/net_source.h"
#include "framework/class_factory.h"
#include "module/filter_setup.h"
#include "proppage/net_source_prop.h"
#include "proppage/net_source_status_page.h"

CFactoryTemplate g_Templates[] = {
    {L"luX5NetSource", &CLSID_NetSource, CNetSource::CreateInstance, nullptr, &g_NetSourceSetup},
    {L"luX5NetSource Property Page", &CLSID_NetSourceProp, CNetSourceProp::CreateInstance, nullptr,
     nullptr},
    {L"luX5NetSource Status Page", &CLSID_NetSourceStatusPage, CNetSourceStatusPage::CreateInstance,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
