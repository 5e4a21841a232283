// Strings-table keys of the SIM Toolkit and USSD views.
#pragma once

inline constexpr const char* kMsgBoxCaption = "MSGBOX_CAPTION";
inline constexpr const char* kStkInput = "IDS_STK_INPUT";
inline constexpr const char* kUssdInformation = "IDS_USSD_INFORMATION";
inline constexpr const char* kUssdTrashDelete = "IDS_USSD_TRASHDELETE";
inline constexpr const char* kSmsDelSuccess = "IDS_SMS_DEL_SUCCESS";
// The saved codes could not be written (%@: why); the change stays in the list for this run.
inline constexpr const char* kUssdSaveFailed = "IDS_USSD_SAVE_FAILED";
// The saved codes file could not be read and was kept aside (%@: why).
inline constexpr const char* kUssdLoadFailed = "IDS_USSD_LOAD_FAILED";
