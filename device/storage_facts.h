// What the system knows of a volume's device and of the players attached.
#pragma once

#include <cstdint>
#include <vector>

#include "device/volume_source.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

struct StorageDeviceInfo {
    int busType = 0; // kBusTypeUsb, ...
    uint32_t vendorId = 0xFFFFFFFF;
    uint32_t productId = 0xFFFFFFFF;
    XpString vendorName;  // at most 256 characters
    XpString productName; // at most 256 characters
};

// The facts of the volume mounted at mountFolder. 0 on success; with
// checkMedia, 0x8105 when the folder cannot be read; 0x8116 when nothing is
// known of the volume's device.
XpResult GetStorageDeviceInfo(IVolumeSource& source, const XpString& mountFolder,
                              StorageDeviceInfo& info, bool checkMedia);

// The maker's players attached now, each as vendor id << 16 | product id, in
// the order udev lists them; the count is the result.
int GetPlayerIdList(const std::vector<UsbDeviceInfo>& usbDevices, uint16_t makerVendorId,
                    std::vector<uint32_t>& ids);

// The major version of the media layer (libavformat); never below 11 here.
int GetMediaRuntimeMajorVersion();
