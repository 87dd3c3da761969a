// The portable-device service: a device manager, the devices it opens and
// their objects, addressed by identifier texts. Two back ends stand behind it:
// MTP players through libmtp, and simulated devices kept in folders.
//
// Identifiers: the first storage of a device is always "s10001", whatever its
// own id; other objects are "o" and eight hexadecimal digits, valid while the
// device stays open. Status results are HRESULTs; a busy device answers
// E_DEVICE_BUSY, one that is gone E_DEVICE_NOT_CONNECTED.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/volume_source.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490u);

constexpr char kStorageRootId[] = "s10001";
constexpr uint32_t kGenericRead = 0x80000000u;

enum class PortableContentType { Unspecified, Folder, Image, Video };

constexpr uint16_t kFormatUndefined = 0x3000;
constexpr uint16_t kFormatAssociation = 0x3001;
constexpr uint16_t kFormatExifJpeg = 0x3801;
constexpr uint16_t kFormatWmv = 0xB981;

struct PortableObjectInfo {
    std::string parentId;
    XpString name;
    XpString originalFileName;
    PortableContentType contentType = PortableContentType::Unspecified;
    uint64_t size = 0;
};

// What a new object is made with.
struct PortableNewObject {
    std::string parentId;
    uint64_t size = 0;
    XpString originalFileName;
    XpString name;
    bool typed = false; // contentType and format are given
    PortableContentType contentType = PortableContentType::Unspecified;
    uint16_t format = kFormatUndefined;
    // Asked while the data moves to the device; true stops the send, and the
    // object is dropped. May be empty.
    std::function<bool()> cancelled;
};

struct PortableClientInfo {
    XpString name;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t revision = 0;
    uint32_t securityQualityOfService = 0;
    uint32_t desiredAccess = 0; // 0: read and write
};

// Children of an object, a batch at a time.
class IPortableObjectEnum {
public:
    virtual ~IPortableObjectEnum() = default;
    // Up to count identifiers into ids (replacing what it held): S_OK when
    // count came, S_FALSE when fewer (none at the end), negative on failure.
    virtual HRESULT Next(uint32_t count, std::vector<std::string>& ids) = 0;
};

// The enumeration of a list of identifiers read in one go, as both back ends
// have them.
class CPortableIdListEnum final : public IPortableObjectEnum {
public:
    explicit CPortableIdListEnum(std::vector<std::string> ids) : m_ids(std::move(ids)) {}
    HRESULT Next(uint32_t count, std::vector<std::string>& ids) override {
        ids.clear();
        while (ids.size() < count && m_at < m_ids.size())
            ids.push_back(m_ids[m_at++]);
        return ids.size() == count ? S_OK : S_FALSE;
    }

private:
    std::vector<std::string> m_ids;
    size_t m_at = 0;
};

// The data of an object being made. An object that is not committed is
// dropped by the device: nothing of it stays.
class IPortableWriteStream {
public:
    virtual ~IPortableWriteStream() = default;
    virtual HRESULT Write(const void* data, uint32_t size, uint32_t& written) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Revert() = 0;
    // The new object's identifier, after a commit.
    virtual HRESULT GetObjectId(std::string& id) = 0;
};

class IPortableReadStream {
public:
    virtual ~IPortableReadStream() = default;
    // read 0 at the end.
    virtual HRESULT Read(void* data, uint32_t size, uint32_t& read) = 0;
};

// One open device. Its calls may come from several threads, one at a time.
class IPortableDevice {
public:
    virtual ~IPortableDevice() = default;
    virtual HRESULT EnumObjects(const std::string& parentId,
                                std::unique_ptr<IPortableObjectEnum>& out) = 0;
    virtual HRESULT GetObjectInfo(const std::string& id, PortableObjectInfo& info) = 0;
    virtual HRESULT GetFreeSpace(const std::string& storageId, uint64_t& bytes) = 0;
    // An object with properties only, content type folder.
    virtual HRESULT CreateFolder(const std::string& parentId, const XpString& name,
                                 std::string& id) = 0;
    // chunkSize: the size of the writes the device prefers.
    virtual HRESULT CreateObjectWithData(const PortableNewObject& object,
                                         std::unique_ptr<IPortableWriteStream>& stream,
                                         uint32_t& chunkSize) = 0;
    virtual HRESULT OpenObjectForRead(const std::string& id,
                                      std::unique_ptr<IPortableReadStream>& stream,
                                      uint32_t& chunkSize) = 0;
    // One object, without recursion.
    virtual HRESULT DeleteObject(const std::string& id) = 0;
};

// A device as `zpexport devices` tells of it.
struct PortableDeviceNote {
    std::string id;
    XpString friendlyName;
    XpString state; // "available", "held by gvfsd-mtp (process 1234)", ...
};

class IPortableDeviceManager {
public:
    virtual ~IPortableDeviceManager() = default;
    // The identifiers of the devices attached now; each contains the USB
    // vendor id in lower-case hexadecimal ("usb#vid_xxxx&pid_xxxx#...").
    virtual HRESULT GetDevices(std::vector<std::string>& ids) = 0;
    virtual HRESULT GetFriendlyName(const std::string& id, XpString& name) = 0;
    virtual HRESULT OpenDevice(const std::string& id, const PortableClientInfo& client,
                               std::shared_ptr<IPortableDevice>& device) = 0;
    // What is known of each device looked at lately, and why one could not be opened.
    virtual std::vector<PortableDeviceNote> Notes() = 0;
    // The USB devices this back end stands for, for the player scan.
    virtual std::vector<UsbDeviceInfo> UsbDevices() = 0;
    // A watch of devices coming and going that udev does not see; may be null.
    virtual std::unique_ptr<IVolumeWatch> CreateWatch() = 0;
};

// The process-wide manager: the simulated devices of
// TOLM_SIMULATED_PORTABLE_DEVICES when it is set, else MTP players.
std::shared_ptr<IPortableDeviceManager> ThePortableDeviceManager();
void SetPortableDeviceManager(std::shared_ptr<IPortableDeviceManager> manager);

std::shared_ptr<IPortableDeviceManager>
CreateSimulatedPortableDeviceManager(const std::string& folder, uint16_t makerVendorId);
// MTP players: libmtp is asked only when udev lists a USB device with
// ID_MTP_DEVICE=1 and the maker's vendor id.
std::shared_ptr<IPortableDeviceManager>
CreateMtpPortableDeviceManager(std::shared_ptr<IVolumeSource> udev, uint16_t makerVendorId);

// Content type of a file name by its extension: JPG, JPE, JPEG image, WMV video.
PortableContentType ContentTypeOfName(const XpString& name, bool* known = nullptr);
