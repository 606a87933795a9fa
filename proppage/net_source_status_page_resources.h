#pragma once

// Resource ids of the status page, shared by its .rc and its code. They must
// not meet the address page's: the title sits in string block 2 (strings 16
// to 31), since block 1 comes from the address page's resource file, and of
// two blocks of one number the linker keeps one without a word.

#define IDD_NETSOURCE_STATUS_PAGE 102
#define IDS_NETSOURCE_STATUS_TITLE 16

// The values; each has a label before it that needs no id.
#define IDC_STATUS_STATE 1100
#define IDC_STATUS_SERVER 1101
#define IDC_STATUS_FORMAT 1102
#define IDC_STATUS_DATAGRAMS 1103
#define IDC_STATUS_BYTES 1104
#define IDC_STATUS_LOST 1105
#define IDC_STATUS_OLD 1106
#define IDC_STATUS_RESENT 1107
#define IDC_STATUS_RECOVERED 1108
#define IDC_STATUS_VIDEO_FRAMES 1109
#define IDC_STATUS_AUDIO_FRAMES 1110
#define IDC_STATUS_BEFORE_KEY 1111
#define IDC_STATUS_INCOMPLETE 1112
#define IDC_STATUS_TOO_LARGE 1113
#define IDC_STATUS_ROUND_TRIP 1114
#define IDC_STATUS_RESEND_AFTER 1115
#define IDC_STATUS_WINDOW 1116
#define IDC_STATUS_REORDER_DEPTH 1117
#define IDC_STATUS_LATENCY 1118
