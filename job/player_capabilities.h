// What the connected player takes: photos, videos and the frame videos are
// converted to.
#pragma once

#include "device/itransport.h"

struct PlayerCapabilities {
    bool photoSupported = true;
    bool videoSupported = false;
    int videoMaxWidth = 0; // the conversion target
    int videoMaxHeight = 0;
};

// Without a capability file photos are taken and videos are not. A copy the
// transport made for reading is removed afterwards.
PlayerCapabilities ReadPlayerCapabilities(ITransport& transport);
