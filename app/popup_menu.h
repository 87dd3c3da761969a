// The main window's popup menu: its eight entries in order, and which of them
// are grey in the window's present state.
#pragma once

#include <vector>

struct PopupMenuState {
    bool playerReady = false;
    bool photosAccepted = false;
    bool videosAccepted = false;
    bool jobRunning = false;
    bool stopRequested = false;
};

struct PopupMenuEntry {
    int id;          // the command; 0 for a separator
    const char* key; // the text's key; null for a separator
    bool enabled;
};

enum PopupMenuCommand {
    kMenuVersion = 40006,
    kMenuHelp = 40007,
    kMenuStopWriting = 40014,
    kMenuPhotoFolder = 40015,
    kMenuVideoFolder = 40016,
    kMenuSettings = 40017,
};

std::vector<PopupMenuEntry> PopupMenuEntries(const PopupMenuState& state);
