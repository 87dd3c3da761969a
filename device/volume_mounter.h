// Mounting a plugged-in volume for the user, as file managers do, through the
// desktop's disk service (UDisks2 on the system bus).
#pragma once

#include <memory>
#include <string>

#include "platform/xp_string.h"

class IVolumeMounter {
public:
    virtual ~IVolumeMounter() = default;
    enum class Result { Mounted, ServiceAbsent, Refused };
    // Mounts the block device devNode; mountFolder receives where, and
    // message why not.
    virtual Result Mount(const std::string& devNode, std::string& mountFolder,
                         std::string& message) = 0;
};

// UDisks2 over D-Bus on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
std::shared_ptr<IVolumeMounter> CreateUDisksMounter();
