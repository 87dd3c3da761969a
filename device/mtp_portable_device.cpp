// MTP players through libmtp. libmtp is asked only when udev lists a USB
// device with ID_MTP_DEVICE=1 and the maker's vendor id; every libmtp call
// runs on one worker thread; a device is opened once and kept open while udev
// lists it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "device/mtp_api.h"
#include "device/mtp_error_map.h"
#include "device/mtp_worker.h"
#include "device/portable_device.h"
#include "platform/clogger.h"
#include "platform/xp_temp.h"

namespace {
// Handed to callers with each stream. It concerns only their writes and reads on the spool file,
// since libmtp moves the whole object in one call.
constexpr uint32_t kMtpChunkSize = 16384;
// Stands for the top level of a storage when libmtp is asked. ParseObject refuses it, as it
// refuses 0, so an object id cannot name the root; the root has kStorageRootId instead.
constexpr uint32_t kRootParent = 0xFFFFFFFFu;

// A prefix and eight upper-case digits: 'o' with 0x1A2B gives o00001A2B, the nine characters
// ParseObject expects.
std::string Hex8(char prefix, uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%08X", prefix, v);
    return text;
}

bool ParseObject(const std::string& id, uint32_t& handle) {
    if (id.size() != 9 || id[0] != 'o') return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(id.c_str() + 1, &end, 16);
    if (!end || *end || v == 0 || v == 0xFFFFFFFFul) return false;
    handle = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// Looks through /proc for processes with a descriptor linked to node, leaving out this one.
// Processes whose fd folder cannot be opened, such as those of other users, are passed over, so an
// empty answer does not prove that nobody holds the node.
std::string ProgramsHolding(const std::string& node) {
    std::string holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    const pid_t self = ::getpid();
    while (struct dirent* p = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (!end || *end || pid <= 0 || pid == self) continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        bool holds = false;
        while (struct dirent* f = ::readdir(fds)) {
            char target[256];
            const std::string link = fdDir + "/" + f->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            if (node == target) holds = true;
        }
        ::closedir(fds);
        if (!holds) continue;
        std::string name;
        std::FILE* comm = std::fopen((std::string("/proc/") + p->d_name + "/comm").c_str(), "re");
        if (comm) {
            char text[64] = {};
            if (std::fgets(text, sizeof text, comm)) name = text;
            std::fclose(comm);
        }
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!holders.empty()) holders += ", ";
        holders += (name.empty() ? "a program" : name) + " (process " + std::to_string(pid) + ")";
    }
    ::closedir(proc);
    return holders;
}

namespace {

// A spool file in the private temporary folder, gone when closed.
int SpoolFile() {
    // O_TMPFILE makes a file without a name in that folder, so closing the descriptor is the whole
    // clean-up, even when the process dies. Without a private folder there is no spool and the
    // answer is -1.
    const XpString folder = XpGetPrivateTempFolder();
    if (folder.IsEmpty()) return -1;
    return ::open(ToNarrow(folder).Data(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Held in common by the manager and its devices, so the worker is still there when a device
// outlives the manager and has to be released.
struct MtpShared {
    explicit MtpShared(MtpApi a) : api(a) {}
    MtpApi api;
    CMtpWorker worker;
};

// What is remembered of an object on the player. Listings, look-ups, new folders and sends fill
// it, and a successful DeleteObject drops it. storage tells Locate where children belong; size
// stays 0 for a folder made here.
struct CachedObject {
    uint32_t parent = 0;
    uint32_t storage = 0;
    std::string name;
    LIBMTP_filetype_t type = LIBMTP_FILETYPE_UNKNOWN;
    uint64_t size = 0;
};

PortableContentType TypeOf(LIBMTP_filetype_t t) {
    if (t == LIBMTP_FILETYPE_FOLDER) return PortableContentType::Folder;
    if (LIBMTP_FILETYPE_IS_IMAGE(t)) return PortableContentType::Image;
    if (LIBMTP_FILETYPE_IS_VIDEO(t)) return PortableContentType::Video;
    return PortableContentType::Unspecified;
}

// State of one open device; touched on the worker thread only.
class CMtpDevice final : public IPortableDevice, public std::enable_shared_from_this<CMtpDevice> {
public:
    CMtpDevice(std::shared_ptr<MtpShared> shared, LIBMTP_mtpdevice_t* device)
        : m_shared(std::move(shared)), m_device(device) {}
    // The release has to run on the worker like the other libmtp calls. Write streams share
    // ownership of the device, so it happens only when the manager, the callers and the last such
    // stream have let go.
    ~CMtpDevice() override {
        LIBMTP_mtpdevice_t* d = m_device;
        auto shared = m_shared;
        shared->worker.Call([shared, d] {
            if (d) shared->api.ReleaseDevice(d);
            return 0;
        });
    }

    bool Gone() {
        return m_shared->worker.Call([this] { return m_gone; });
    }

    HRESULT EnumObjects(const std::string& parentId,
                        std::unique_ptr<IPortableObjectEnum>& out) override {
        return m_shared->worker.Call([&]() -> HRESULT {
            uint32_t storage = 0, parent = 0;
            if (HRESULT hr = Locate(parentId, storage, parent); Failed(hr)) return hr;
            const MtpApi& api = m_shared->api;
            api.ClearErrorstack(m_device);
            LIBMTP_file_t* list = api.GetFilesAndFolders(m_device, storage, parent);
            // A null list stands for an empty folder as well as for a failure; the error stack,
            // cleared just before the call, tells them apart.
            if (!list && api.GetErrorstack(m_device)) return Failure();
            std::vector<std::string> ids;
            for (LIBMTP_file_t* f = list; f;) {
                LIBMTP_file_t* next = f->next;
                // Some firmware answers every descendant: only the direct children count.
                const bool child = parent == kRootParent
                                       ? (f->parent_id == 0 || f->parent_id == kRootParent)
                                       : f->parent_id == parent;
                // ParseObject would refuse these two handles, so such entries are left out, and
                // every id given out here can be parsed again.
                if (child && f->item_id != 0 && f->item_id != kRootParent) {
                    Remember(*f, storage);
                    ids.push_back(Hex8('o', f->item_id));
                }
                api.DestroyFile(f);
                f = next;
            }
            out = std::make_unique<CPortableIdListEnum>(std::move(ids));
            return S_OK;
        });
    }

    HRESULT GetObjectInfo(const std::string& id, PortableObjectInfo& info) override {
        return m_shared->worker.Call([&]() -> HRESULT {
            if (m_gone) return E_DEVICE_NOT_CONNECTED;
            uint32_t handle = 0;
            if (!ParseObject(id, handle)) return E_INVALIDARG;
            auto it = m_objects.find(handle);
            // A cached object is answered without asking the player, so what was seen last stays
            // the answer until a listing or another call overwrites the entry.
            if (it == m_objects.end()) {
                const MtpApi& api = m_shared->api;
                api.ClearErrorstack(m_device);
                LIBMTP_file_t* f = api.GetFilemetadata(m_device, handle);
                if (!f) return Failure();
                Remember(*f, f->storage_id);
                api.DestroyFile(f);
                it = m_objects.find(handle);
            }
            const CachedObject& o = it->second;
            info = PortableObjectInfo();
            // Both spellings of a root parent become kStorageRootId, which Locate turns back into
            // kRootParent.
            info.parentId = (o.parent == 0 || o.parent == kRootParent) ? std::string(kStorageRootId)
                                                                       : Hex8('o', o.parent);
            info.originalFileName = FromNarrow(o.name);
            info.contentType = TypeOf(o.type);
            info.name = info.originalFileName;
            if (info.contentType != PortableContentType::Folder) {
                // The name loses its extension: clip.v2.wmv gives clip.v2. A name such as .hidden,
                // whose only dot is at position 0, is kept whole, as folder names are.
                const size_t dot = o.name.find_last_of('.');
                if (dot != std::string::npos && dot > 0)
                    info.name = FromNarrow(o.name.substr(0, dot));
            }
            info.size = o.size;
            return S_OK;
        });
    }

    HRESULT GetFreeSpace(const std::string& storageId, uint64_t& bytes) override {
        return m_shared->worker.Call([&]() -> HRESULT {
            if (m_gone) return E_DEVICE_NOT_CONNECTED;
            if (storageId != kStorageRootId) return E_NOT_FOUND;
            const MtpApi& api = m_shared->api;
            api.ClearErrorstack(m_device);
            // Asked anew each time because free space changes with every transfer, whereas
            // FirstStorage keeps the id it found. Only the first storage is looked at.
            if (api.GetStorage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED) < 0 || !m_device->storage)
                return Failure();
            m_storage = m_device->storage->id;
            bytes = m_device->storage->FreeSpaceInBytes;
            return S_OK;
        });
    }

    HRESULT CreateFolder(const std::string& parentId, const XpString& name,
                         std::string& id) override {
        return m_shared->worker.Call([&]() -> HRESULT {
            uint32_t storage = 0, parent = 0;
            if (HRESULT hr = Locate(parentId, storage, parent); Failed(hr)) return hr;
            std::string writable = ToUtf8(name.ToView()); // libmtp may change it in place
            const MtpApi& api = m_shared->api;
            api.ClearErrorstack(m_device);
            const uint32_t made = api.CreateFolder(m_device, writable.data(), parent, storage);
            if (made == 0) return Failure();
            CachedObject o;
            o.parent = parent;
            o.storage = storage;
            // Cached as the call left it; c_str stops at the first zero byte, so a name shortened
            // in place does not carry its old tail along.
            o.name = writable.c_str();
            o.type = LIBMTP_FILETYPE_FOLDER;
            m_objects[made] = o;
            id = Hex8('o', made);
            return S_OK;
        });
    }

    HRESULT CreateObjectWithData(const PortableNewObject& object,
                                 std::unique_ptr<IPortableWriteStream>& stream,
                                 uint32_t& chunkSize) override;

    HRESULT OpenObjectForRead(const std::string& id, std::unique_ptr<IPortableReadStream>& stream,
                              uint32_t& chunkSize) override;

    HRESULT DeleteObject(const std::string& id) override {
        return m_shared->worker.Call([&]() -> HRESULT {
            if (m_gone) return E_DEVICE_NOT_CONNECTED;
            uint32_t handle = 0;
            if (!ParseObject(id, handle)) return E_INVALIDARG;
            const MtpApi& api = m_shared->api;
            api.ClearErrorstack(m_device);
            if (api.DeleteObject(m_device, handle) != 0) return Failure();
            m_objects.erase(handle);
            return S_OK;
        });
    }

    // On the worker: sends the spooled data as a new object.
    HRESULT SendSpool(int fd, const PortableNewObject& object, std::string& id) {
        return m_shared->worker.Call([&]() -> HRESULT {
            uint32_t storage = 0, parent = 0;
            if (HRESULT hr = Locate(object.parentId, storage, parent); Failed(hr)) return hr;
            const MtpApi& api = m_shared->api;
            // Writing left the file position at the end, and libmtp reads from the current one.
            if (::lseek(fd, 0, SEEK_SET) != 0) return E_FAIL;
            LIBMTP_file_t* f = api.NewFile();
            if (!f) return E_OUTOFMEMORY;
            // A copy from malloc, since DestroyFile frees the name together with the record.
            f->filename = ::strdup(ToUtf8(object.originalFileName.ToView()).c_str());
            f->filesize = object.size;
            // An untyped object goes as unknown; a typed one goes as JPEG when it is an image and
            // as WMV in every other case.
            f->filetype = !object.typed ? LIBMTP_FILETYPE_UNKNOWN
                          : object.contentType == PortableContentType::Image ? LIBMTP_FILETYPE_JPEG
                                                                             : LIBMTP_FILETYPE_WMV;
            f->parent_id = parent;
            f->storage_id = storage;
            api.ClearErrorstack(m_device);
            // Any nonzero answer makes libmtp cancel the transfer.
            const LIBMTP_progressfunc_t progress = [](uint64_t, uint64_t, void const* data) {
                // data points at object.cancelled, which stays valid because the caller waits for
                // the transfer. An empty function means no cancelling and answers 0.
                const auto* cancelled = static_cast<const std::function<bool()>*>(data);
                return *cancelled && (*cancelled)() ? 1 : 0;
            };
            const int r =
                api.SendFileFromFileDescriptor(m_device, fd, f, progress, &object.cancelled);
            HRESULT hr = S_OK;
            if (r != 0) {
                // Taken before the clean-up, whose own libmtp call could change the error stack.
                // It may also set m_gone, and then the delete is not tried.
                hr = Failure();
                // The object exists before its data: one that did not arrive whole is removed.
                if (f->item_id != 0 && !m_gone) api.DeleteObject(m_device, f->item_id);
            } else {
                // libmtp fills in item_id during the send. These lines read f and so come before
                // DestroyFile; the storage found by Locate is used when the record holds none.
                Remember(*f, f->storage_id ? f->storage_id : storage);
                id = Hex8('o', f->item_id);
            }
            api.DestroyFile(f);
            return hr;
        });
    }

    // The descriptor stays the caller's, also on failure. No progress function is passed, so a
    // fetch cannot be cancelled midway. Rewinding at the end makes the read stream start at the
    // first byte.
    HRESULT FetchToSpool(const std::string& id, int fd) {
        return m_shared->worker.Call([&]() -> HRESULT {
            if (m_gone) return E_DEVICE_NOT_CONNECTED;
            uint32_t handle = 0;
            if (!ParseObject(id, handle)) return E_INVALIDARG;
            const MtpApi& api = m_shared->api;
            api.ClearErrorstack(m_device);
            if (api.GetFileToFileDescriptor(m_device, handle, fd, nullptr, nullptr) != 0)
                return Failure();
            return ::lseek(fd, 0, SEEK_SET) == 0 ? S_OK : E_FAIL;
        });
    }

private:
    // What failed, from the error stack; a device that is gone stays gone.
    HRESULT Failure() {
        const HRESULT hr = MapMtpErrorStack(m_shared->api.GetErrorstack(m_device));
        m_shared->api.ClearErrorstack(m_device);
        // Nothing sets this back. Later calls see it and answer without libmtp, and GetDevices
        // learns of it through Gone and detects the player again.
        if (hr == E_DEVICE_NOT_CONNECTED) m_gone = true;
        return hr;
    }
    // The id is kept after the first success; 0 stands for not yet known, so a failure is tried
    // again at the next call.
    HRESULT FirstStorage(uint32_t& storage) {
        if (m_storage == 0) {
            const MtpApi& api = m_shared->api;
            api.ClearErrorstack(m_device);
            if (api.GetStorage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED) < 0 || !m_device->storage)
                return Failure();
            m_storage = m_device->storage->id;
        }
        storage = m_storage;
        return S_OK;
    }
    // Turns an id into the storage and parent handle that libmtp wants; runs on the worker. The
    // root gives kRootParent on the first storage, an object its own handle and the storage
    // remembered for it. An object that is not in the cache is taken to lie on the first storage.
    HRESULT Locate(const std::string& id, uint32_t& storage, uint32_t& parent) {
        if (m_gone) return E_DEVICE_NOT_CONNECTED;
        if (id == kStorageRootId) {
            parent = kRootParent;
            return FirstStorage(storage);
        }
        if (!ParseObject(id, parent)) return E_INVALIDARG;
        auto it = m_objects.find(parent);
        if (it != m_objects.end() && it->second.storage != 0) {
            storage = it->second.storage;
            return S_OK;
        }
        return FirstStorage(storage);
    }
    void Remember(const LIBMTP_file_t& f, uint32_t storage) {
        CachedObject o;
        o.parent = f.parent_id;
        o.storage = storage;
        o.name = f.filename ? f.filename : "";
        o.type = f.filetype;
        o.size = f.filesize;
        m_objects[f.item_id] = o;
    }

    std::shared_ptr<MtpShared> m_shared;
    LIBMTP_mtpdevice_t* m_device;
    uint32_t m_storage = 0;
    bool m_gone = false;
    std::map<uint32_t, CachedObject> m_objects;
};

// Data gathered in a spool file and sent as the object on commit: libmtp
// takes an object in one call that must know its size.
class CMtpWriteStream final : public IPortableWriteStream {
public:
    CMtpWriteStream(std::shared_ptr<CMtpDevice> device, int fd, PortableNewObject object)
        : m_device(std::move(device)), m_fd(fd), m_object(std::move(object)) {}
    ~CMtpWriteStream() override { Revert(); }
    HRESULT Write(const void* data, uint32_t size, uint32_t& written) override {
        written = 0;
        if (m_fd < 0) return E_UNEXPECTED;
        const char* p = static_cast<const char*>(data);
        // write may take less than it was given, so 16384 bytes may go as 10000 and then 6384. An
        // interrupted call is repeated.
        while (written < size) {
            const ssize_t n = ::write(m_fd, p + written, size - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return E_FAIL;
            written += static_cast<uint32_t>(n);
        }
        m_done += written;
        return S_OK;
    }
    HRESULT Commit() override {
        if (m_fd < 0) return E_UNEXPECTED;
        // Nothing is sent unless the bytes written match the announced size: 900 of 1000 give
        // E_FAIL. The spool is closed either way, so a stream commits once, and a further Write or
        // Commit answers E_UNEXPECTED.
        HRESULT hr = m_done == m_object.size ? m_device->SendSpool(m_fd, m_object, m_id) : E_FAIL;
        Revert();
        return hr;
    }
    // Only closes the spool, whose data then vanishes; an object already sent stays on the player.
    // Repeated calls do no harm, which Commit followed by the destructor relies on.
    HRESULT Revert() override {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        return S_OK;
    }
    HRESULT GetObjectId(std::string& id) override {
        if (m_id.empty()) return E_UNEXPECTED;
        id = m_id;
        return S_OK;
    }

private:
    std::shared_ptr<CMtpDevice> m_device;
    int m_fd;
    PortableNewObject m_object;
    uint64_t m_done = 0;
    std::string m_id;
};

// Reads a spool that FetchToSpool has already filled, so it needs neither the device nor the
// worker. It owns the descriptor.
class CSpoolReadStream final : public IPortableReadStream {
public:
    explicit CSpoolReadStream(int fd) : m_fd(fd) {}
    ~CSpoolReadStream() override { ::close(m_fd); }
    HRESULT Read(void* data, uint32_t size, uint32_t& read) override {
        const ssize_t n = ::read(m_fd, data, size);
        // At the end of the data read is 0 while the result is still S_OK, which is how the caller
        // knows to stop.
        read = n > 0 ? static_cast<uint32_t>(n) : 0;
        return n < 0 ? E_FAIL : S_OK;
    }

private:
    int m_fd;
};

HRESULT CMtpDevice::CreateObjectWithData(const PortableNewObject& object,
                                         std::unique_ptr<IPortableWriteStream>& stream,
                                         uint32_t& chunkSize) {
    const int fd = SpoolFile();
    if (fd < 0) return E_FAIL;
    chunkSize = kMtpChunkSize;
    // The stream owns fd from here on and keeps the device alive. shared_from_this requires that a
    // shared_ptr already holds the device, as the one made in Detect does.
    stream = std::make_unique<CMtpWriteStream>(shared_from_this(), fd, object);
    return S_OK;
}

HRESULT CMtpDevice::OpenObjectForRead(const std::string& id,
                                      std::unique_ptr<IPortableReadStream>& stream,
                                      uint32_t& chunkSize) {
    const int fd = SpoolFile();
    if (fd < 0) return E_FAIL;
    // The whole object is fetched before the stream exists, so opening a large file takes as long
    // as copying it, and losing the player afterwards does not disturb the reading.
    HRESULT hr = FetchToSpool(id, fd);
    if (Failed(hr)) {
        ::close(fd);
        return hr;
    }
    chunkSize = kMtpChunkSize;
    stream = std::make_unique<CSpoolReadStream>(fd);
    return S_OK;
}

// One listed player, kept even when opening failed, so that Notes can give the reason and
// GetDevices does not try it again at every call.
struct KnownDevice {
    std::string usbKey; // bus:device
    std::string id;
    XpString friendlyName;
    std::shared_ptr<CMtpDevice> device; // null when it could not be opened
    HRESULT openResult = S_OK;
    XpString state;
};

// Finds players through udev, opens them in Detect and hands out the shared devices. GetDevices
// has to run first, since the other look-ups see only m_known. m_lock guards that map and is held
// while waiting for the worker, so code on the worker must not take it.
class CMtpManager final : public IPortableDeviceManager {
public:
    CMtpManager(MtpApi api, std::shared_ptr<IVolumeSource> udev, uint16_t maker)
        : m_shared(std::make_shared<MtpShared>(api)), m_udev(std::move(udev)), m_maker(maker) {}

    HRESULT GetDevices(std::vector<std::string>& ids) override {
        ids.clear();
        std::vector<UsbDeviceInfo> players;
        if (m_udev)
            for (const UsbDeviceInfo& u : m_udev->UsbDevices())
                if (u.portableDevice && u.vendorId == m_maker) players.push_back(u);
        std::lock_guard<std::mutex> lock(m_lock);
        // Devices udev no longer lists are released.
        for (auto it = m_known.begin(); it != m_known.end();) {
            bool listed = false;
            for (const auto& p : players)
                if (Key(p) == it->first) listed = true;
            // Erasing drops the map's reference; the device is released now unless a caller or a
            // write stream still holds it.
            it = listed ? std::next(it) : m_known.erase(it);
        }
        if (players.empty()) return S_OK; // libmtp is never asked about unknown devices
        std::vector<UsbDeviceInfo> fresh;
        for (const auto& p : players)
            if (!m_known.count(Key(p)) ||
                (m_known[Key(p)].device && m_known[Key(p)].device->Gone()))
                fresh.push_back(p);
        if (!fresh.empty()) Detect(fresh);
        for (const auto& p : players) {
            auto it = m_known.find(Key(p));
            if (it != m_known.end() && it->second.device) ids.push_back(it->second.id);
        }
        return S_OK;
    }

    HRESULT GetFriendlyName(const std::string& id, XpString& name) override {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [key, d] : m_known)
            if (d.id == id) {
                name = d.friendlyName;
                return S_OK;
            }
        return E_NOT_FOUND;
    }

    HRESULT OpenDevice(const std::string& id, const PortableClientInfo&,
                       std::shared_ptr<IPortableDevice>& device) override {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [key, d] : m_known)
            if (d.id == id) {
                if (!d.device) return d.openResult;
                device = d.device;
                return S_OK;
            }
        return E_NOT_FOUND;
    }

    std::vector<PortableDeviceNote> Notes() override {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<PortableDeviceNote> notes;
        for (const auto& [key, d] : m_known) {
            PortableDeviceNote n;
            n.id = d.id;
            n.friendlyName = d.friendlyName;
            n.state = d.state;
            notes.push_back(n);
        }
        return notes;
    }
    std::vector<UsbDeviceInfo> UsbDevices() override { return {}; }
    std::unique_ptr<IVolumeWatch> CreateWatch() override { return nullptr; }

private:
    // Bus 1, device 7 gives 1:7. A player plugged in again normally gets another device number,
    // and so a new entry.
    static std::string Key(const UsbDeviceInfo& u) {
        return std::to_string(u.busNumber) + ":" + std::to_string(u.deviceNumber);
    }
    // Vendor 0x0a1b and product 0x0002 at bus 1, device 7 give usb#vid_0a1b&pid_0002#mtp:1:7, so
    // the id belongs to this connection and not to the player for good.
    static std::string IdFor(const UsbDeviceInfo& u) {
        char text[64];
        std::snprintf(text, sizeof text, "usb#vid_%04x&pid_%04x#mtp:%d:%d", u.vendorId, u.productId,
                      u.busNumber, u.deviceNumber);
        return text;
    }

    // Under m_lock: finds the raw devices of these players and opens each once.
    void Detect(const std::vector<UsbDeviceInfo>& players) {
        auto shared = m_shared;
        // Carries the results from the worker back to the calling thread. listed tells a player
        // that libmtp did not see from one it saw but could not open.
        struct Opened {
            UsbDeviceInfo usb;
            LIBMTP_mtpdevice_t* device = nullptr;
            std::string name;
            bool listed = false;
        };
        std::vector<Opened> opened = shared->worker.Call([&] {
            std::vector<Opened> out;
            static bool initialised = false;
            if (!initialised) {
                shared->api.Init();
                initialised = true;
            }
            LIBMTP_raw_device_t* raw = nullptr;
            int count = 0;
            const LIBMTP_error_number_t r = shared->api.DetectRawDevices(&raw, &count);
            for (const UsbDeviceInfo& p : players) {
                Opened o;
                o.usb = p;
                // When detection failed this loop does not run, yet the player is still returned,
                // without a device, so that it gets an entry and a state.
                for (int i = 0; r == LIBMTP_ERROR_NONE && raw && i < count; ++i) {
                    // libmtp may report other MTP devices too; only those that match a wanted
                    // player by bus and device number are opened.
                    if (static_cast<int>(raw[i].bus_location) != p.busNumber ||
                        raw[i].devnum != p.deviceNumber)
                        continue;
                    o.listed = true;
                    o.device = shared->api.OpenRawDeviceUncached(&raw[i]);
                    if (o.device) {
                        // The friendly name comes first, then the model, then the product text of
                        // the raw entry. That text belongs to the entry and is copied, so that
                        // free suits all three.
                        char* name = shared->api.GetFriendlyname(o.device);
                        if (!name) name = shared->api.GetModelname(o.device);
                        if (!name && raw[i].device_entry.product)
                            name = ::strdup(raw[i].device_entry.product);
                        if (name) {
                            o.name = name;
                            std::free(name);
                        }
                        shared->api.ClearErrorstack(o.device);
                    }
                }
                out.push_back(o);
            }
            // libmtp allocates the array and leaves freeing it to the caller; a null pointer is
            // accepted.
            std::free(raw);
            return out;
        });
        for (Opened& o : opened) {
            KnownDevice k;
            k.usbKey = Key(o.usb);
            k.id = IdFor(o.usb);
            // The last resorts are udev's product text and then the two ids, such as 0a1b:0002.
            if (o.name.empty()) {
                char text[16];
                std::snprintf(text, sizeof text, "%04x:%04x", o.usb.vendorId, o.usb.productId);
                o.name = o.usb.product.IsEmpty() ? text : ToUtf8(o.usb.product.ToView());
            }
            k.friendlyName = FromNarrow(o.name);
            if (o.device) {
                k.device = std::make_shared<CMtpDevice>(shared, o.device);
                k.state = L"available";
            } else {
                char node[64];
                // Bus 1, device 7 is /dev/bus/usb/001/007. When another process has that node
                // open, the failure is kept as busy, and OpenDevice later answers with it.
                std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", o.usb.busNumber,
                              o.usb.deviceNumber);
                const std::string holders = ProgramsHolding(node);
                k.openResult = holders.empty() ? E_FAIL : E_DEVICE_BUSY;
                if (!holders.empty())
                    k.state = FromNarrow("held by " + holders +
                                         ": close it there (unmount it in the file manager)");
                else if (!o.listed)
                    k.state = L"libmtp does not see it (no access to the USB device?)";
                else
                    k.state = L"libmtp could not open it";
            }
            ZP_LOG_AS("ScanPortableDevices", L"%hs %s: %s", k.id.c_str(), k.friendlyName.Data(),
                      k.state.Data());
            // Replaces the entry of a broken connection, if there was one, and drops the map's
            // hold on the earlier device.
            m_known[k.usbKey] = k;
        }
    }

    std::shared_ptr<MtpShared> m_shared;
    std::shared_ptr<IVolumeSource> m_udev;
    uint16_t m_maker;
    std::mutex m_lock;
    std::map<std::string, KnownDevice> m_known;
};
} // namespace

std::shared_ptr<IPortableDeviceManager>
CreateMtpPortableDeviceManagerWith(MtpApi api, std::shared_ptr<IVolumeSource> udev,
                                   uint16_t makerVendorId) {
    return std::make_shared<CMtpManager>(api, std::move(udev), makerVendorId);
}

std::shared_ptr<IPortableDeviceManager>
CreateMtpPortableDeviceManager(std::shared_ptr<IVolumeSource> udev, uint16_t makerVendorId) {
    return CreateMtpPortableDeviceManagerWith(RealMtpApi(), std::move(udev), makerVendorId);
}
