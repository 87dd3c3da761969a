// Players on simulated removable volumes (TOLM_SIMULATED_VOLUMES), until the
// device layer's discovery takes over.
#pragma once

#include "platform/xp_string.h"

// The mount folder (with its "/") of the first volume that is a player: the
// last player's folder first, then the others in descending order of their
// folders. A player is a USB volume whose product name begins with "ZUMAPOD";
// with ignoreDeviceCheck any listed volume whose folder exists counts.
XpString FindSimulatedPlayerFolder(const XpString& lastPlayerDrive, int ignoreDeviceCheck);
