// Names the SMS view shares with the rest of the application, spelled as they are used.
#pragma once

// Storage names of a message: compared as data, never shown or translated.
inline constexpr const wchar_t* kSmsStorageSim = L"SM";
inline constexpr const wchar_t* kSmsStorageDevice = L"ME";
inline constexpr const wchar_t* kSmsStorageComputer = L"PC";

// Folder n is named by the strings-table key "IDS_SMS_FOLDER" followed by n.
inline constexpr const char* kSmsFolderKeyPrefix = "IDS_SMS_FOLDER";

// The dictionary resource that lays out the folder outline.
inline constexpr const char* kSmsTreeResource = "smsTree";
inline constexpr const char* kSmsTreeResourceType = "dict";
inline constexpr const char* kSmsTreeKeyName = "Name";
inline constexpr const char* kSmsTreeKeyChildren = "Children";

// Posted by the folder tree on every selection change, object the tree controller.
inline constexpr const char* kSmsNoteTreeSelChanged = "onSelChangedTreeSms";
