#pragma once

// Resource ids of the address page, shared by its .rc and its code.

#define IDD_NETSOURCE_PAGE 101
#define IDS_NETSOURCE_TITLE 1
#define IDC_ADDRESS_EDIT 1000
#define IDC_SAVE_BUTTON 1001
#define IDC_ADDRESS_LABEL 1002
#define IDC_LOAD_RESULT 1003
