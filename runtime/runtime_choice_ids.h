/* The runtime choice dialog (resource 104) and the controls of a progress
   window that the runtime download writes to; shared by the resource script
   and the code, so plain defines. */
#pragma once

#define IDD_RUNTIME_CHOICE 104
#define IDI_APPLICATION_ICON 1001
#define IDC_PROGRESS_BAR 1001
#define IDC_STATUS_LINE 1002
#define IDC_MAIN_TEXT 1003
#define IDC_DOWNLOAD 1004
#define IDC_LOCATE 1005
