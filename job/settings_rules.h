// Rules of the user's settings shared by the window, the job and the command line.
#pragma once

#include "platform/xp_string.h"

// Longest folder name a user may give (after cleaning).
constexpr int kMaxFolderNameLength = 100;

// Drops the characters a player's file system refuses (" * / : < > ? \ |),
// leading full stops and spaces, then trailing spaces and full stops.
XpString SanitizeFolderName(const XpString& name);

// Photo size setting: 0 QVGA, 1 VGA, anything else unscaled.
struct PhotoBox {
    int width;
    int height;
};
PhotoBox PhotoBoxForSize(int photoSize);

// Folder modes of the settings.
constexpr int kFolderByDate = 0;
constexpr int kFolderBySource = 1;
constexpr int kFolderByName = 2;

struct ExporterSettings {
    int photoSize = 1;
    int folderMode = kFolderByDate;
    XpString folderName;
    XpString lastPlayerDrive;
    int ignoreDeviceCheck = 0;
};

// Reads the stored settings: each value from the user hive, else the machine
// hive, else its default; the folder name cleaned; mode 2 without a name is mode 0.
ExporterSettings LoadSettings();
// Writes them to the user hive; false when that failed.
bool SaveSettings(const ExporterSettings& settings);
// Writes only "LastStatus_ZPDrive" to the user hive; false when that failed.
bool SaveLastPlayerDrive(const XpString& folder);
