// Folders on the player: DCIM/<folder>/ for photos, VIDEO/QZB/ for videos.
#pragma once

#include <functional>

#include "job/destination_name.h"
#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

// "%04d-%02d-%02d"
XpString FolderDateText(const XpDateTime& date);

// The date of a photo's folder in the by-date mode: its Exif original date,
// else its file's last write time in local time, else today's date.
XpDateTime PhotoFolderDate(const XpString& sourcePath,
                           const std::function<bool(const XpString&, XpDateTime&)>& readExifDate);

struct FolderRuleInput {
    int mode = 0;           // 0 by date, 1 by the source's folder, 2 the user's name
    XpString sourcePath;    // of the photo
    XpString parentName;    // last component of its folder
    XpString userName;      // as set for mode 2
    XpString emptyNameDate; // mode 2 without a name: the date kept for the job, with its space
    std::function<bool(const XpString&, XpDateTime&)> readExifDate;
};

// The photo folder's name, cut to 100 characters. Names taken from a source
// folder or typed by the user are cleaned as the settings clean a name; one
// with nothing left falls back to the photo's date.
XpString PhotoFolderName(const FolderRuleInput& in);

// Today's local date and one space: the name used for mode 2 without a name.
XpString TodayFolderName();

// location (the player root, with its "/") + "DCIM/<folder>/" or "VIDEO/QZB/".
XpString BuildDestinationFolder(const XpString& location, SendKind kind,
                                const XpString& folderName);
