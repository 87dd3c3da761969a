#include "device/storage_facts.h"

#include <sys/stat.h>

extern "C" {
#include <libavformat/version.h>
}

namespace {
constexpr int kNameLimit = 256;

XpString Folder(const XpString& path) {
    if (!path.IsEmpty() && path[path.Length() - 1] != L'/') return path + L"/";
    return path;
}
} // namespace

XpResult GetStorageDeviceInfo(IVolumeSource& source, const XpString& mountFolder,
                              StorageDeviceInfo& info, bool checkMedia) {
    info = StorageDeviceInfo();
    if (checkMedia) {
        struct stat st;
        if (mountFolder.IsEmpty() || ::stat(ToNarrow(mountFolder).Data(), &st) != 0)
            return XpErr_FileNotFound;
    }
    const XpString wanted = Folder(mountFolder);
    for (const VolumeInfo& v : source.MountedVolumes()) {
        if (v.mountFolder != wanted) continue;
        if (!v.identityKnown) return XpErr_NothingFound;
        info.busType = v.busType;
        info.vendorId = v.vendorId;
        info.productId = v.productId;
        info.vendorName = v.vendorName.Left(kNameLimit);
        info.productName = v.productName.Left(kNameLimit);
        return XpOk;
    }
    return XpErr_NothingFound;
}

int GetPlayerIdList(const std::vector<UsbDeviceInfo>& usbDevices, uint16_t makerVendorId,
                    std::vector<uint32_t>& ids) {
    ids.clear();
    for (const UsbDeviceInfo& d : usbDevices)
        if (d.vendorId == makerVendorId)
            ids.push_back(static_cast<uint32_t>(d.vendorId) << 16 | d.productId);
    return static_cast<int>(ids.size());
}

int GetMediaRuntimeMajorVersion() {
    // The library is found by its major version (libavformat.so.N), so the one
    // a video loads is of the major version built against; asking the header
    // keeps FFmpeg's libraries out of the program until a video needs them.
    return LIBAVFORMAT_VERSION_MAJOR;
}
