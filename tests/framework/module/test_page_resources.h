#pragma once

// Resource ids and the dialog size of the test page, shared by its .rc, the
// page and the tests that look at its dialog.

#define IDD_TEST_PAGE 201
#define IDS_TEST_PAGE_TITLE 202
#define IDC_TEST_EDIT 1000
#define IDC_TEST_BUTTON 1001

// In dialog units.
#define TEST_PAGE_WIDTH 160
#define TEST_PAGE_HEIGHT 60
