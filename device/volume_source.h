// Mounted volumes and USB devices as the device layer sees them, from udev
// and the mount table, or from the simulated volumes file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xp_string.h"

// One mounted volume with what is known of the device it lies on.
struct VolumeInfo {
    XpString mountFolder; // with its trailing "/"
    bool removable = false;
    bool identityKnown = false; // bus and ids below are meaningful
    int busType = 0;            // kBusTypeUsb, ...
    uint32_t vendorId = 0xFFFFFFFF;
    uint32_t productId = 0xFFFFFFFF;
    XpString vendorName;
    XpString productName;
    std::string deviceKey; // the USB device's syspath (or the simulated line)
    std::string devNode;   // such as /dev/sdb1
};

// A block device with a USB parent that is plugged in but mounted nowhere.
struct UnmountedVolume {
    std::string devNode;
    std::string syspath;
    VolumeInfo identity; // mountFolder empty
};

// One USB device (not an interface).
struct UsbDeviceInfo {
    std::string syspath;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool portableDevice = false; // udev's ID_MTP_DEVICE=1
    int busNumber = 0;
    int deviceNumber = 0;
    XpString manufacturer;
    XpString product;
    std::string hardwareId; // USB\VID_xxxx&PID_xxxx, lower-case digits
};

// A change the watch saw.
enum class VolumeChange { Arrival, Removal };

// Descriptors the watch polls and what their readiness means.
class IVolumeWatch {
public:
    virtual ~IVolumeWatch() = default;
    // Each descriptor with the poll events wanted; -1 entries are skipped.
    struct Watched {
        int fd;
        short events;
    };
    virtual std::vector<Watched> Descriptors() const = 0;
    // Called on the watch's thread when Descriptors()[index] is ready;
    // appends what changed.
    virtual void OnReady(size_t index, std::vector<VolumeChange>& changes) = 0;
    // Makes the watch re-read the mount table as if it had signalled (a file
    // that stands in for it never does).
    virtual void MountTableChanged(std::vector<VolumeChange>& changes) = 0;
    // False when a part of the watch (the udev monitor, the mount table) could
    // not be set up; the parts that could keep working.
    virtual bool Complete() const = 0;
};

class IVolumeSource {
public:
    virtual ~IVolumeSource() = default;
    // Every mounted volume that lies on a block device, in mount-table order.
    virtual std::vector<VolumeInfo> MountedVolumes() = 0;
    // Removable block devices with a USB parent that are not mounted.
    virtual std::vector<UnmountedVolume> UnmountedVolumes() = 0;
    virtual std::vector<UsbDeviceInfo> UsbDevices() = 0;
    // A watch of this source's changes, used from one thread only.
    virtual std::unique_ptr<IVolumeWatch> CreateWatch() = 0;
    // True for the simulated source.
    virtual bool IsSimulated() const = 0;
};

// udev and the mount table at mountTable (a file tests point it at).
std::unique_ptr<IVolumeSource>
CreateUdevVolumeSource(const std::string& mountTable = "/proc/self/mountinfo");
// The volumes listed in a file, one a line (see simulated_volumes.cpp).
std::unique_ptr<IVolumeSource> CreateSimulatedVolumeSource(const std::string& file);
// TOLM_SIMULATED_VOLUMES when it is set, else udev.
std::unique_ptr<IVolumeSource> CreateVolumeSourceFromEnvironment();
