// One file handed to the export job, and the settings of a run.
#pragma once

#include <cstdint>

#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

struct ContentItem {
    int32_t key = -1;        // sequence number given at intake
    int32_t invalid = 0;     // intake found the file unusable: reported and skipped
    XpString sourcePath;     // the file on the computer
    XpString preparedPath;   // prepared temporary file (resized photo, converted video)
    XpString companionPath;  // temporary still picture of a video
    XpString stem;           // source name without extension
    int32_t wide = 0;        // a 16:9 video
    int32_t isVideo = 0;     // 1 video, 0 photo
    int32_t usePrepared = 0; // 1: send preparedPath, 0: send sourcePath
    XpDateTime dateTaken;
    int64_t fileSize = 0; // of the source, for the estimate
};

struct ExportSettings {
    int32_t photoWidth = 0;  // 640 VGA, 320 QVGA, 0 original size
    int32_t photoHeight = 0; // 480, 240 or 0 alongside
    int32_t folderMode = 0;  // 0 by date, 1 by the source's folder, 2 the user's name
    XpString folderName;     // as the settings hold it; the job uses SetFolderName's
    int32_t videoMaxWidth = 0;
    int32_t videoMaxHeight = 0;
};
