/*
 * Keeps the one portable-device manager of the process and tells content types from file
 * extensions. The manager is made on first request, and making, reading and replacing it happen
 * under one lock, so threads asking at once get the same object.
 */
#include <memory>
#include <mutex>

#include "device/device_config.h"
#include "device/portable_device.h"

namespace {
std::mutex& ManagerLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<IPortableDeviceManager>& Manager() {
    // The holder is never deleted, so it is still there for code running during static
    // destruction.
    static auto* manager = new std::shared_ptr<IPortableDeviceManager>();
    return *manager;
}
} // namespace

std::shared_ptr<IPortableDeviceManager> ThePortableDeviceManager() {
    std::lock_guard<std::mutex> lock(ManagerLock());
    if (!Manager()) {
        const char* simulated = std::getenv("TOLM_SIMULATED_PORTABLE_DEVICES");
        if (simulated && *simulated)
            Manager() = CreateSimulatedPortableDeviceManager(simulated, MakerVendorId());
        else
            Manager() = CreateMtpPortableDeviceManager(
                std::shared_ptr<IVolumeSource>(CreateUdevVolumeSource()), MakerVendorId());
    }
    return Manager();
}

// Setting null makes the next ThePortableDeviceManager call build a manager from the environment
// again.
void SetPortableDeviceManager(std::shared_ptr<IPortableDeviceManager> manager) {
    std::lock_guard<std::mutex> lock(ManagerLock());
    Manager() = std::move(manager);
}

PortableContentType ContentTypeOfName(const XpString& name, bool* known) {
    const int dot = name.FindLast(L'.');
    const int slash = name.FindLast(L'/');
    PortableContentType type = PortableContentType::Unspecified;
    bool found = false;
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot >= 0 && dot > slash) {
        const XpString ext = name.Mid(dot + 1);
        if (!ext.CompareNoCase(L"JPG") || !ext.CompareNoCase(L"JPE") ||
            !ext.CompareNoCase(L"JPEG")) {
            type = PortableContentType::Image;
            found = true;
        } else if (!ext.CompareNoCase(L"WMV")) {
            type = PortableContentType::Video;
            found = true;
        }
    }
    if (known) *known = found;
    return type;
}
