/*
 * Builds the menu's entries as plain data from the state flags, without touching a widget. A stop
 * request greys the stop entry while the job still runs.
 */
#include "app/popup_menu.h"

std::vector<PopupMenuEntry> PopupMenuEntries(const PopupMenuState& s) {
    return {
        {kMenuPhotoFolder, "Menu/MenuImageFolderOpen", s.playerReady && s.photosAccepted},
        {kMenuVideoFolder, "Menu/MenuViedoFolderOpen", s.playerReady && s.videosAccepted},
        {kMenuStopWriting, "Menu/MenuStopWritting", s.jobRunning && !s.stopRequested},
        {0, nullptr, true},
        {kMenuSettings, "Menu/MenuSetting", !s.jobRunning},
        {0, nullptr, true},
        {kMenuHelp, "Menu/MenuHelp", true},
        {kMenuVersion, "Menu/MenuVersion", true},
    };
}
