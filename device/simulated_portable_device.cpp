// Simulated portable devices: one sub-folder per device in the folder of
// TOLM_SIMULATED_PORTABLE_DEVICES, holding
//   device.conf  key=value lines: friendly_name, vendor_id, product_id (hex),
//                capacity_bytes, and the switches busy=1 (every operation but
//                the free-space and property questions answers busy),
//                deny_first_open=1 (the first open is refused with access
//                denied), vanish_after_bytes=N (the device is gone once N bytes
//                of object data were written to it), held_by=NAME (another
//                program holds it: it cannot be opened);
//   store/       the first storage's objects, as files and folders;
//   vanished     present once the device has gone.
// A device sub-folder added or removed is an arrival or a removal.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "device/device_text.h"
#include "device/inotify_folder_watch.h"
#include "device/portable_device.h"
#include "platform/xp_number.h"

namespace {
// Told to callers as the preferred size; the streams accept other sizes too.
constexpr uint32_t kSimChunkSize = 32768;

// Defaults stand for keys that are missing or do not parse. In the two byte limits a negative
// value means no limit, so 0 is a real limit.
struct SimConfig {
    XpString friendlyName;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool busy = false;
    bool denyFirstOpen = false;
    int64_t vanishAfterBytes = -1;
    int64_t capacityBytes = -1;
    std::string heldBy;
};

// Lines without '=' and unknown keys are passed over, and a repeated key takes its last valid
// value. A file that cannot be read gives the defaults. Only "1" turns a switch on; "true" leaves
// it off.
SimConfig ReadConfig(const std::string& folder) {
    SimConfig c;
    std::ifstream in(folder + "/device.conf");
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = TrimBlanks(line.substr(0, eq));
        const std::string value = TrimBlanks(line.substr(eq + 1));
        int64_t n = 0;
        if (key == "friendly_name")
            c.friendlyName = FromNarrow(value);
        else if (key == "vendor_id")
            c.vendorId = ParseHexId(value).value_or(0);
        else if (key == "product_id")
            c.productId = ParseHexId(value).value_or(0);
        else if (key == "busy")
            c.busy = value == "1";
        else if (key == "deny_first_open")
            c.denyFirstOpen = value == "1";
        else if (key == "vanish_after_bytes" && XpParseInt(value, n))
            c.vanishAfterBytes = n;
        else if (key == "capacity_bytes" && XpParseInt(value, n))
            c.capacityBytes = n;
        else if (key == "held_by")
            c.heldBy = value;
    }
    return c;
}

// lstat looks at the name itself, so a link counts as existing even when its target is missing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Refusing a leading dot does two jobs: it hides the ".name.partial-..." files of unfinished sends
// from listings, and it keeps new objects from taking such names.
bool ValidName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name[0] != '.';
}

// Adds up file lengths, not disk blocks, through all levels. Partial files count as well, so a
// send under way already uses up capacity. Links are not followed, so they cannot lead the
// recursion in circles; a folder that cannot be opened adds nothing.
uint64_t UsedBytes(const std::string& folder) {
    uint64_t used = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (struct dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            used += UsedBytes(path);
        else if (S_ISREG(st.st_mode))
            used += static_cast<uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return used;
}

class CSimDevice;

// One device over its store folder. Objects are known inside by their path relative to the store,
// with an empty path for the storage root, and outside by identifiers that IdOf gives out and
// PathOf turns back. The public operations take m_lock and then call Check; the private helpers
// expect the lock to be held. Streams hold a shared pointer to the device, so it lives as long as
// they do.
class CSimDevice final : public IPortableDevice, public std::enable_shared_from_this<CSimDevice> {
public:
    CSimDevice(std::string folder, SimConfig config)
        : m_folder(std::move(folder)), m_store(m_folder + "/store"), m_config(std::move(config)) {}

    // Takes no lock, because it reads only the two paths, which stay unchanged after construction.
    // CSimManager calls it from outside, and Check calls it with m_lock already held.
    bool Gone() const { return Exists(m_folder + "/vanished") || !Exists(m_store); }

    HRESULT EnumObjects(const std::string& parentId,
                        std::unique_ptr<IPortableObjectEnum>& out) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (HRESULT hr = Check(true); Failed(hr)) return hr;
        std::string rel;
        if (!PathOf(parentId, rel)) return E_NOT_FOUND;
        DIR* dir = ::opendir(Full(rel).c_str());
        if (!dir) return E_NOT_FOUND;
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(dir))
            if (ValidName(e->d_name)) names.push_back(e->d_name);
        ::closedir(dir);
        // readdir promises no order; sorting makes listings repeatable, and with them the numbers
        // of the identifiers given out below.
        std::sort(names.begin(), names.end());
        std::vector<std::string> ids;
        // On a freshly opened device whose store holds "a.jpg" and "DCIM", byte order puts DCIM
        // first: it becomes o00000001 and a.jpg o00000002. A second listing finds both paths in
        // m_handles and gives the same identifiers.
        for (const auto& n : names)
            ids.push_back(IdOf(rel.empty() ? n : rel + "/" + n));
        out = std::make_unique<CPortableIdListEnum>(std::move(ids));
        return S_OK;
    }

    HRESULT GetObjectInfo(const std::string& id, PortableObjectInfo& info) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // False here means that a busy device still answers this question; one that is gone does
        // not.
        if (HRESULT hr = Check(false); Failed(hr)) return hr;
        std::string rel;
        if (!PathOf(id, rel) || rel.empty()) return E_NOT_FOUND;
        struct stat st;
        if (::lstat(Full(rel).c_str(), &st) != 0) return E_NOT_FOUND;
        const size_t slash = rel.find_last_of('/');
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        info = PortableObjectInfo();
        // For "DCIM/100/a.jpg" the parent is the identifier of "DCIM/100", given out now if that
        // folder was never listed. A path without a slash lies directly in the storage.
        info.parentId = slash == std::string::npos ? kStorageRootId : IdOf(rel.substr(0, slash));
        info.originalFileName = FromNarrow(name);
        if (S_ISDIR(st.st_mode)) {
            info.contentType = PortableContentType::Folder;
            info.name = info.originalFileName;
        } else {
            info.contentType = ContentTypeOfName(info.originalFileName);
            // The display name loses its last extension only: "trip.old.jpg" becomes "trip.old". A
            // folder's name is kept whole, dots included.
            const size_t dot = name.find_last_of('.');
            info.name =
                FromNarrow(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
            info.size = static_cast<uint64_t>(st.st_size);
        }
        return S_OK;
    }

    HRESULT GetFreeSpace(const std::string& storageId, uint64_t& bytes) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (HRESULT hr = Check(false); Failed(hr)) return hr;
        if (storageId != kStorageRootId) return E_NOT_FOUND;
        if (m_config.capacityBytes >= 0) {
            const uint64_t used = UsedBytes(m_store);
            const uint64_t capacity = static_cast<uint64_t>(m_config.capacityBytes);
            // Files put into the store from outside can exceed the capacity, and the unsigned
            // difference would then wrap to a huge number, so it stops at 0.
            bytes = used >= capacity ? 0 : capacity - used;
            return S_OK;
        }
        struct statvfs vfs;
        if (::statvfs(m_store.c_str(), &vfs) != 0) return E_FAIL;
        // f_bavail counts what an unprivileged user may use, in units of f_frsize. The cast comes
        // first so that the product is formed in 64 bits.
        bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        return S_OK;
    }

    HRESULT CreateFolder(const std::string& parentId, const XpString& name,
                         std::string& id) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (HRESULT hr = Check(true); Failed(hr)) return hr;
        std::string rel;
        const std::string n = ToUtf8(name.ToView());
        // A parent that is not known and a name that is not allowed get the same answer, before
        // anything is made.
        if (!PathOf(parentId, rel) || !ValidName(n)) return E_INVALIDARG;
        const std::string child = rel.empty() ? n : rel + "/" + n;
        // mkdir itself tells whether the name is taken, by a file or a folder, so no test
        // beforehand could go out of date.
        if (::mkdir(Full(child).c_str(), 0755) != 0)
            return errno == EEXIST ? E_FILE_EXISTS : E_FAIL;
        id = IdOf(child);
        return S_OK;
    }

    HRESULT CreateObjectWithData(const PortableNewObject& object,
                                 std::unique_ptr<IPortableWriteStream>& stream,
                                 uint32_t& chunkSize) override;

    HRESULT OpenObjectForRead(const std::string& id, std::unique_ptr<IPortableReadStream>& stream,
                              uint32_t& chunkSize) override;

    HRESULT DeleteObject(const std::string& id) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (HRESULT hr = Check(true); Failed(hr)) return hr;
        std::string rel;
        if (!PathOf(id, rel) || rel.empty()) return E_NOT_FOUND;
        const std::string path = Full(rel);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return E_NOT_FOUND;
        // rmdir refuses a folder that still holds something, hidden partial files included, which
        // is how deletion stays without recursion.
        const int r = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
        if (r != 0) return E_FAIL;
        // Only after the removal worked: a failed delete leaves the identifier valid. If the same
        // path is made again later, it gets a new identifier.
        Forget(rel);
        return S_OK;
    }

    // Used by the streams, under no lock of their own.
    HRESULT WriteChunk(int fd, const void* data, uint32_t size, uint32_t& written) {
        std::lock_guard<std::mutex> lock(m_lock);
        written = 0;
        // The busy switch stops new streams in CreateObjectWithData and OpenObjectForRead, while
        // one already open goes on.
        if (HRESULT hr = Check(false); Failed(hr)) return hr;
        // The count covers all streams of this device object. With a limit of 50000 and writes of
        // 32768, the first passes; the second would make 65536, so the device vanishes and nothing
        // of that write reaches the file. Reaching the limit exactly is still allowed.
        if (m_config.vanishAfterBytes >= 0 &&
            m_written + size > static_cast<uint64_t>(m_config.vanishAfterBytes)) {
            Vanish();
            return E_DEVICE_NOT_CONNECTED;
        }
        const char* p = static_cast<const char*>(data);
        uint32_t left = size;
        // write may take less than it was given, so the rest is offered again. On an error written
        // stays 0, even if part of the chunk is in the file; the stream then drops the whole
        // partial file.
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) return errno == ENOSPC ? E_DISK_FULL : E_FAIL;
            p += n;
            left -= static_cast<uint32_t>(n);
        }
        written = size;
        m_written += size;
        return S_OK;
    }
    HRESULT CommitFile(int fd, const std::string& partial, const std::string& finalRel,
                       std::string& id) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (HRESULT hr = Check(false); Failed(hr)) return hr;
        // The data is flushed before the final name appears, so that a crash cannot leave a
        // complete-looking name over missing data.
        if (::fdatasync(fd) != 0) return E_FAIL;
        // The store cannot hold two objects of one name; a name taken meanwhile stays as it is.
        if (::syscall(SYS_renameat2, AT_FDCWD, partial.c_str(), AT_FDCWD, Full(finalRel).c_str(),
                      RENAME_NOREPLACE) != 0)
            return errno == EEXIST ? E_FILE_EXISTS : E_FAIL;
        // The new name lives in the folder's own data and needs a flush of its own. This is best
        // effort: the object already has its name, so a failure here does not undo the commit.
        const std::string dir = Full(finalRel).substr(0, Full(finalRel).find_last_of('/'));
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        id = IdOf(finalRel);
        return S_OK;
    }
    HRESULT ReadChunk(int fd, void* data, uint32_t size, uint32_t& read) {
        std::lock_guard<std::mutex> lock(m_lock);
        read = 0;
        if (HRESULT hr = Check(false); Failed(hr)) return hr;
        // A short read is passed on as it is, and 0 bytes with S_OK marks the end. The position is
        // kept by the descriptor, so streams do not disturb each other.
        const ssize_t n = ::read(fd, data, size);
        if (n < 0) return E_FAIL;
        read = static_cast<uint32_t>(n);
        return S_OK;
    }

private:
    // The gate at the start of each operation. It asks the disk anew each time, so a marker or a
    // removed store made by another process takes effect at the next call. Being gone comes before
    // being busy.
    HRESULT Check(bool busyCounts) {
        if (m_vanished || Gone()) return E_DEVICE_NOT_CONNECTED;
        if (busyCounts && m_config.busy) return E_DEVICE_BUSY;
        return S_OK;
    }
    // The flag ends this object at once, whether or not the marker can be written. The marker
    // tells the manager, whose Present then leaves the device out.
    void Vanish() {
        m_vanished = true;
        std::ofstream(m_folder + "/vanished") << "gone\n";
    }
    std::string Full(const std::string& rel) const {
        return rel.empty() ? m_store : m_store + "/" + rel;
    }
    // The same path keeps its identifier until Forget. Both maps must change together, since each
    // is the inverse of the other.
    std::string IdOf(const std::string& rel) {
        auto it = m_handles.find(rel);
        if (it != m_handles.end()) return Format(it->second);
        const uint32_t handle = m_next++;
        m_handles[rel] = handle;
        m_paths[handle] = rel;
        return Format(handle);
    }
    // Handle 26 gives "o0000001A": nine characters, the length PathOf insists on.
    static std::string Format(uint32_t handle) {
        char text[16];
        std::snprintf(text, sizeof text, "o%08X", handle);
        return text;
    }
    bool PathOf(const std::string& id, std::string& rel) const {
        if (id == kStorageRootId) {
            rel.clear();
            return true;
        }
        // "o" and eight digits. Eight hexadecimal digits fit in 32 bits, so the cast below loses
        // nothing.
        if (id.size() != 9 || id[0] != 'o') return false;
        uint64_t handle = 0;
        if (!XpParseUInt(id.substr(1), handle, 16)) return false;
        // Well-formed is not enough: a handle that was never given out, or was forgotten, is not
        // found.
        auto it = m_paths.find(static_cast<uint32_t>(handle));
        if (it == m_paths.end()) return false;
        rel = it->second;
        return true;
    }
    void Forget(const std::string& rel) {
        auto it = m_handles.find(rel);
        if (it == m_handles.end()) return;
        m_paths.erase(it->second);
        m_handles.erase(it);
    }

    friend class CSimWriteStream;
    std::string m_folder;
    std::string m_store;
    SimConfig m_config;
    std::mutex m_lock;
    std::map<std::string, uint32_t> m_handles;
    std::map<uint32_t, std::string> m_paths;
    // Only counted up, also across deletions, so an old identifier does not come to mean another
    // object.
    uint32_t m_next = 1;
    // Bytes written through all streams since this object was made, for the vanish limit; files
    // already in the store do not count.
    uint64_t m_written = 0;
    bool m_vanished = false;
};

// An object on its way in. The bytes go to a hidden partial file, and Commit gives it the final
// name. m_fd doubles as the state: once it is -1 the stream has ended, and Write and Commit answer
// E_UNEXPECTED.
class CSimWriteStream final : public IPortableWriteStream {
public:
    CSimWriteStream(std::shared_ptr<CSimDevice> device, int fd, std::string partial,
                    std::string finalRel, uint64_t declared)
        : m_device(std::move(device)), m_fd(fd), m_partial(std::move(partial)),
          m_final(std::move(finalRel)), m_declared(declared) {}
    // A stream let go without a commit takes its partial file with it. After a commit m_fd is -1
    // and this does nothing.
    ~CSimWriteStream() override { Revert(); }

    HRESULT Write(const void* data, uint32_t size, uint32_t& written) override {
        written = 0;
        if (m_fd < 0) return E_UNEXPECTED;
        HRESULT hr = m_device->WriteChunk(m_fd, data, size, written);
        m_done += written;
        // One failed write ends the stream, since the file may hold part of the chunk. WriteChunk
        // has released the device lock by now.
        if (Failed(hr)) Revert();
        return hr;
    }
    HRESULT Commit() override {
        if (m_fd < 0) return E_UNEXPECTED;
        // The size was declared when the object was made; a short object is refused.
        if (m_done != m_declared) {
            Revert();
            return E_FAIL;
        }
        HRESULT hr = m_device->CommitFile(m_fd, m_partial, m_final, m_id);
        if (Failed(hr)) {
            Revert();
            return hr;
        }
        ::close(m_fd);
        // Without this the destructor would close the number again, by then perhaps another file's
        // descriptor, and unlink a name that a later send may be using.
        m_fd = -1;
        return S_OK;
    }
    // May be called repeatedly. It asks nothing of the device, so the partial file can be removed
    // even after the device has vanished.
    HRESULT Revert() override {
        if (m_fd < 0) return S_OK;
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_partial.c_str());
        return S_OK;
    }
    HRESULT GetObjectId(std::string& id) override {
        // m_id is filled by CommitFile as its last step, so an empty one means there was no
        // successful commit.
        if (m_id.empty()) return E_UNEXPECTED;
        id = m_id;
        return S_OK;
    }

private:
    std::shared_ptr<CSimDevice> m_device;
    int m_fd;
    std::string m_partial;
    std::string m_final;
    uint64_t m_declared;
    uint64_t m_done = 0;
    std::string m_id;
};

// Owns its descriptor and closes it at the end. Each read goes through the device, so a stream
// opened earlier also fails once the device is gone.
class CSimReadStream final : public IPortableReadStream {
public:
    CSimReadStream(std::shared_ptr<CSimDevice> device, int fd)
        : m_device(std::move(device)), m_fd(fd) {}
    ~CSimReadStream() override { ::close(m_fd); }
    HRESULT Read(void* data, uint32_t size, uint32_t& read) override {
        return m_device->ReadChunk(m_fd, data, size, read);
    }

private:
    std::shared_ptr<CSimDevice> m_device;
    int m_fd;
};

HRESULT CSimDevice::CreateObjectWithData(const PortableNewObject& object,
                                         std::unique_ptr<IPortableWriteStream>& stream,
                                         uint32_t& chunkSize) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (HRESULT hr = Check(true); Failed(hr)) return hr;
    std::string rel;
    const std::string name = ToUtf8(object.originalFileName.ToView());
    if (!PathOf(object.parentId, rel) || !ValidName(name)) return E_INVALIDARG;
    // Refused up front from the declared size. With a capacity of 100000 and 90000 used, 10000
    // bytes just fit and 10001 do not.
    if (m_config.capacityBytes >= 0 &&
        UsedBytes(m_store) + object.size > static_cast<uint64_t>(m_config.capacityBytes))
        return E_DISK_FULL;
    const std::string dir = Full(rel);
    int fd = -1;
    std::string partial;
    // The first try for a.jpg in process 1234 is ".a.jpg.partial-1234-0". O_EXCL makes sure the
    // file is new; a name left over or in use moves on to the next number, while another error
    // ends the search.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".partial-%d-%d", static_cast<int>(::getpid()),
                      attempt);
        partial = dir + "/." + name + suffix;
        fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return E_FAIL;
    }
    if (fd < 0) return E_FAIL;
    chunkSize = kSimChunkSize;
    // Whether the final name is free is not asked here. Commit finds out when it renames, and
    // answers E_FILE_EXISTS if it is taken.
    stream = std::make_unique<CSimWriteStream>(shared_from_this(), fd, partial,
                                               rel.empty() ? name : rel + "/" + name, object.size);
    return S_OK;
}

HRESULT CSimDevice::OpenObjectForRead(const std::string& id,
                                      std::unique_ptr<IPortableReadStream>& stream,
                                      uint32_t& chunkSize) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (HRESULT hr = Check(true); Failed(hr)) return hr;
    std::string rel;
    if (!PathOf(id, rel) || rel.empty()) return E_NOT_FOUND;
    const int fd = ::open(Full(rel).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return E_NOT_FOUND;
    struct stat st;
    // Asked of the open descriptor, so the answer concerns the very file that will be read. A
    // folder can be opened read-only too and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return E_INVALIDARG;
    }
    chunkSize = kSimChunkSize;
    stream = std::make_unique<CSimReadStream>(shared_from_this(), fd);
    return S_OK;
}

// Turns changes in the simulation folder into arrivals and removals by comparing the list of
// present devices with the one seen last.
class CSimPortableWatch final : public IVolumeWatch {
public:
    // Members are set up in the order they are declared: the folder watch first, so that a change
    // during the first listing still raises an event, then m_list, which m_known needs for its
    // first value.
    CSimPortableWatch(const std::string& folder, std::function<std::set<std::string>()> list)
        : m_watch(folder, std::string()), m_list(std::move(list)), m_known(m_list()) {}
    std::vector<Watched> Descriptors() const override { return {{m_watch.Fd(), POLLIN}}; }
    void OnReady(size_t, std::vector<VolumeChange>& changes) override {
        if (m_watch.Drain()) MountTableChanged(changes);
    }
    // Tells at most one removal and one arrival, however many devices changed, the removal first.
    // From {a, b} to {b, c} gives both; the same set again gives none.
    void MountTableChanged(std::vector<VolumeChange>& changes) override {
        std::set<std::string> now = m_list();
        for (const auto& d : m_known)
            if (!now.count(d)) {
                changes.push_back(VolumeChange::Removal);
                break;
            }
        for (const auto& d : now)
            if (!m_known.count(d)) {
                changes.push_back(VolumeChange::Arrival);
                break;
            }
        m_known = std::move(now);
    }
    bool Complete() const override { return m_watch.Fd() >= 0; }

private:
    CInotifyFolderWatch m_watch;
    std::function<std::set<std::string>()> m_list;
    std::set<std::string> m_known;
};

// Reads the folder anew for each question and keeps no device list. What it remembers is which
// devices have refused their first open and which are open.
class CSimManager final : public IPortableDeviceManager {
public:
    CSimManager(std::string folder, uint16_t maker) : m_folder(std::move(folder)), m_maker(maker) {
        (void)m_maker;
    }

    HRESULT GetDevices(std::vector<std::string>& ids) override {
        ids.clear();
        for (const auto& [name, config] : Present())
            ids.push_back(IdFor(name, config));
        return S_OK;
    }
    HRESULT GetFriendlyName(const std::string& id, XpString& name) override {
        for (const auto& [folder, config] : Present())
            if (IdFor(folder, config) == id) {
                name = config.friendlyName;
                return S_OK;
            }
        return E_NOT_FOUND;
    }
    HRESULT OpenDevice(const std::string& id, const PortableClientInfo& client,
                       std::shared_ptr<IPortableDevice>& device) override {
        device.reset();
        for (const auto& [folder, config] : Present()) {
            if (IdFor(folder, config) != id) continue;
            std::lock_guard<std::mutex> lock(m_lock);
            if (!config.heldBy.empty()) return E_DEVICE_BUSY;
            // The refusal is remembered per folder for the life of this manager, so the second
            // attempt goes through.
            if (config.denyFirstOpen && !m_denied.count(folder)) {
                m_denied.insert(folder);
                return E_ACCESSDENIED;
            }
            (void)client;
            // Later opens share the same object, with its identifiers and byte count. It also
            // keeps the configuration it was made with, so an edited device.conf shows in Notes
            // but does not change an open device.
            auto& open = m_open[folder];
            if (!open || open->Gone()) open = std::make_shared<CSimDevice>(Path(folder), config);
            device = open;
            return S_OK;
        }
        return E_NOT_FOUND;
    }
    std::vector<PortableDeviceNote> Notes() override {
        std::vector<PortableDeviceNote> notes;
        for (const auto& [folder, config] : Present()) {
            PortableDeviceNote n;
            n.id = IdFor(folder, config);
            n.friendlyName = config.friendlyName;
            // A holder outranks the busy switch, because it prevents opening altogether, while a
            // busy device can still be opened.
            if (!config.heldBy.empty())
                n.state = FromNarrow("held by " + config.heldBy);
            else if (config.busy)
                n.state = L"busy";
            else
                n.state = L"available";
            notes.push_back(n);
        }
        return notes;
    }
    std::vector<UsbDeviceInfo> UsbDevices() override {
        std::vector<UsbDeviceInfo> out;
        for (const auto& [folder, config] : Present()) {
            UsbDeviceInfo u;
            u.syspath = "sim:" + folder;
            u.vendorId = config.vendorId;
            u.productId = config.productId;
            u.portableDevice = true;
            u.product = config.friendlyName;
            u.hardwareId = HardwareIdText(config.vendorId, config.productId);
            out.push_back(u);
        }
        return out;
    }
    std::unique_ptr<IVolumeWatch> CreateWatch() override {
        // The watch calls back into this manager through the captured pointer, so the manager must
        // outlive it.
        return std::make_unique<CSimPortableWatch>(m_folder, [this] {
            std::set<std::string> names;
            for (const auto& [folder, config] : Present())
                names.insert(folder);
            return names;
        });
    }

private:
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    static std::string IdFor(const std::string& folder, const SimConfig& c) {
        char text[64];
        // Vendor 0x1234, product 0x00ab and folder "cam" give "usb#vid_1234&pid_00ab#sim-cam". The
        // folder is appended outside the buffer, so its length does not matter. Changing either
        // number in device.conf changes the identifier.
        std::snprintf(text, sizeof text, "usb#vid_%04x&pid_%04x#sim-", c.vendorId, c.productId);
        return text + folder;
    }
    // Device folders with a configuration and a store, and not gone, by name.
    std::vector<std::pair<std::string, SimConfig>> Present() const {
        std::vector<std::pair<std::string, SimConfig>> out;
        DIR* dir = ::opendir(m_folder.c_str());
        if (!dir) return out;
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(dir);
        // A fixed order, so that devices are listed alike each time.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            const std::string p = Path(n);
            // The marker is tested here, so a vanished device disappears from listings and can no
            // longer be opened by its identifier, although its files remain.
            if (!Exists(p + "/device.conf") || !Exists(p + "/store") || Exists(p + "/vanished"))
                continue;
            out.emplace_back(n, ReadConfig(p));
        }
        return out;
    }

    std::string m_folder;
    uint16_t m_maker;
    std::mutex m_lock;
    std::set<std::string> m_denied;
    std::map<std::string, std::shared_ptr<CSimDevice>> m_open;
};
} // namespace

std::shared_ptr<IPortableDeviceManager>
CreateSimulatedPortableDeviceManager(const std::string& folder, uint16_t makerVendorId) {
    return std::make_shared<CSimManager>(folder, makerVendorId);
}
