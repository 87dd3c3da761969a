/*
 * Copies files to and from a portable player through a device service that addresses things by
 * object id rather than by path. Open picks a player and keeps its device; until then the steps
 * that talk to the device return an error. PrepareFolder turns a folder path into an object id and
 * keeps it as the current folder, which SendFile, Exists, DeleteFromFolder and
 * FetchToTemporaryFile work in, so it has to come before them. Lookups by name go through
 * FindChild, and the bytes of both directions go through CopyStream, which also reports progress
 * and takes cancels.
 */
#include "device/transport_wpd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "device/device_config.h"
#include "device/transport_mass_storage.h"
#include "platform/clogger.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"
#include "platform/xp_temp.h"

namespace {
// Object ids asked for per Next call in FindChild; it sets the size of a batch, not the number of
// children searched.
constexpr uint32_t kBatch = 10;
// ResolveFolderPath follows at most this many components; a deeper path ends at its tenth folder
// without an error.
constexpr int kMaxFolderComponents = 10;

// A local file read in chunks.
class CLocalReadStream final : public IPortableReadStream {
public:
    // Takes over fd: the destructor closes it, so the caller must not.
    explicit CLocalReadStream(int fd) : m_fd(fd) {}
    ~CLocalReadStream() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    // End of file is S_OK with read == 0, which is what ends the loop in CopyStream. Fewer bytes
    // than asked for are not yet the end. A read interrupted by a signal is tried again instead of
    // failing the transfer.
    HRESULT Read(void* data, uint32_t size, uint32_t& read) override {
        read = 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return E_FAIL;
            read = static_cast<uint32_t>(n);
            return S_OK;
        }
    }

private:
    int m_fd;
};

// A new local file; removed unless committed.
class CLocalWriteStream final : public IPortableWriteStream {
public:
    // Takes over fd, and path with it: a stream destroyed without a successful Commit unlinks that
    // file.
    CLocalWriteStream(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~CLocalWriteStream() override { Revert(); }
    // Loops because write may take only part of a chunk: if 4096 of 16384 bytes go through, the
    // next call starts at p + 4096 with 12288 left. On failure, written holds what went through
    // before. A full disk has its own code so that a caller can tell it from other errors.
    HRESULT Write(const void* data, uint32_t size, uint32_t& written) override {
        written = 0;
        const char* p = static_cast<const char*>(data);
        while (written < size) {
            const ssize_t n = ::write(m_fd, p + written, size - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == ENOSPC ? E_DISK_FULL : E_FAIL;
            written += static_cast<uint32_t>(n);
        }
        return S_OK;
    }
    // Closing belongs to the commit, since some file systems report a failed write only then. A
    // second Commit finds m_fd at -1 and returns E_UNEXPECTED.
    HRESULT Commit() override {
        if (m_fd < 0) return E_UNEXPECTED;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        if (!ok) {
            ::unlink(m_path.c_str());
            return E_FAIL;
        }
        m_committed = true;
        return S_OK;
    }
    // Used for an explicit cancel and by the destructor. After a successful Commit it deletes
    // nothing, and the cleared m_path makes a repeated call do nothing.
    HRESULT Revert() override {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_committed && !m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
        return S_OK;
    }
    HRESULT GetObjectId(std::string& id) override {
        id = m_path;
        return S_OK;
    }

private:
    int m_fd;
    std::string m_path;
    bool m_committed = false;
};

// Either name may match, ignoring case. UploadFile hands over "clip" as the name and "clip.wmv" as
// the original file name, so both forms have to be compared.
bool SameName(const PortableObjectInfo& info, const XpString& name) {
    return info.name.CompareNoCase(name) == 0 || info.originalFileName.CompareNoCase(name) == 0;
}
} // namespace

PortableClientInfo ExporterClientInfo() {
    PortableClientInfo c;
    c.name = L"QZB Exporter for ZUMAPOD ";
    c.majorVersion = 1;
    c.minorVersion = 0;
    c.revision = 2;
    c.securityQualityOfService = 0x20000;
    return c;
}

CTransportWPD::CTransportWPD(ITransportOwner* owner,
                             std::shared_ptr<IPortableDeviceManager> manager)
    : m_owner(owner), m_manager(manager ? std::move(manager) : ThePortableDeviceManager()) {}

CTransportWPD::~CTransportWPD() = default;

// Takes the first device whose id contains the maker's vendor id, whose friendly name contains
// ZUMAPOD, and which then opens. A candidate that fails one of these steps is passed over, not
// treated as the end of the search.
int CTransportWPD::Open() {
    if (!m_manager) return 0;
    std::vector<std::string> ids;
    if (Failed(m_manager->GetDevices(ids)) || ids.empty()) return 0;
    char vendor[16];
    // Hex in lower case without leading zeros: 0x0abc becomes "abc", which is then looked for
    // anywhere in the device id, case included.
    std::snprintf(vendor, sizeof vendor, "%x", MakerVendorId());
    for (const std::string& id : ids) {
        if (id.find(vendor) == std::string::npos) continue;
        XpString friendly;
        // A cleared name fails the ZUMAPOD test below, so a device that cannot tell its name is
        // skipped.
        if (Failed(m_manager->GetFriendlyName(id, friendly))) friendly.Clear();
        const XpString upper = friendly.ToUpper();
        if (upper.Find(L"ZUMAPOD") < 0) continue;
        m_friendlyName = upper;
        PortableClientInfo client = ExporterClientInfo();
        std::shared_ptr<IPortableDevice> device;
        HRESULT hr = m_manager->OpenDevice(id, client, device);
        // Only a refusal of access earns a second try, with read access asked for; after other
        // errors the loop goes on to the next device.
        if (hr == E_ACCESSDENIED) {
            client.desiredAccess = kGenericRead;
            hr = m_manager->OpenDevice(id, client, device);
        }
        ZP_LOG(L"open %hs: 0x%08x", id.c_str(), static_cast<unsigned>(hr));
        if (Succeeded(hr) && device) {
            m_device = std::move(device);
            return 1;
        }
    }
    // The name was stored before opening was tried, so a player that matched but did not open must
    // not leave it behind.
    m_friendlyName.Clear();
    return 0;
}

HRESULT CTransportWPD::GetStorageFreeSpace(const std::string& object, uint64_t& bytes) {
    if (!m_device || object.empty()) return E_INVALIDARG;
    return m_device->GetFreeSpace(object, bytes);
}

HRESULT CTransportWPD::GetObjectInfo(const std::string& object, PortableObjectInfo& info) {
    if (!m_device || object.empty()) return E_INVALIDARG;
    return m_device->GetObjectInfo(object, info);
}

// Asks the device for its free space instead of testing m_device alone, so a player that no longer
// answers counts as gone.
int CTransportWPD::IsAvailable() {
    uint64_t bytes = 0;
    return Succeeded(GetStorageFreeSpace(kStorageRootId, bytes)) ? 1 : 0;
}

// Answers 0 only when both sizes are known and the room is too small; whatever cannot be measured
// counts as fitting, and the copy itself then decides. With the margin of HasRoomFor, a file of
// 1000 bytes needs 1100 free.
int CTransportWPD::HasFreeSpaceFor(const XpString& localFile) {
    uint64_t freeBytes = 0;
    if (Failed(GetStorageFreeSpace(kStorageRootId, freeBytes))) return 1;
    const int fd = ::open(ToNarrow(localFile).Data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0 && st.st_size >= 0;
    ::close(fd);
    if (!known) return 1;
    return HasRoomFor(freeBytes, static_cast<unsigned long long>(st.st_size)) ? 1 : 0;
}

// Walks the children of parent batch by batch and stops at the first match of the wanted kind.
// Finding nothing is not a failure: the code is then a success with id empty, so callers must test
// both. The walk ends at an empty batch or at a success code other than S_OK, whose batch is still
// searched.
HRESULT CTransportWPD::FindChild(const std::string& parent, const XpString& name, Match match,
                                 std::string& id) {
    id.clear();
    if (!m_device) return E_POINTER;
    std::unique_ptr<IPortableObjectEnum> children;
    HRESULT hr = m_device->EnumObjects(parent, children);
    if (Failed(hr)) return hr;
    std::vector<std::string> batch;
    do {
        hr = children->Next(kBatch, batch);
        if (Failed(hr)) return hr;
        for (const std::string& child : batch) {
            PortableObjectInfo info;
            // A child that cannot be described is skipped, so that one bad object does not hide
            // the others.
            if (Failed(m_device->GetObjectInfo(child, info))) continue;
            const bool folder = info.contentType == PortableContentType::Folder;
            if (match == Match::FoldersOnly && !folder) continue;
            if (match == Match::FilesOnly && folder) continue;
            if (SameName(info, name)) {
                id = child;
                return hr;
            }
        }
    } while (hr == S_OK && !batch.empty());
    return hr;
}

HRESULT CTransportWPD::FindChildFolder(const std::string& parent, const XpString& name,
                                       std::string& id) {
    return FindChild(parent, name, Match::FoldersOnly, id);
}

bool CTransportWPD::FindInCurrentFolder(const XpString& name, std::string& id) {
    if (m_currentFolder.empty()) return false;
    return Succeeded(FindChild(m_currentFolder, name, Match::FilesOnly, id)) && !id.empty();
}

bool CTransportWPD::FindInStorageRoot(const XpString& name, std::string& id) {
    return Succeeded(FindChild(kStorageRootId, name, Match::Any, id)) && !id.empty();
}

HRESULT CTransportWPD::CreateFolderObject(const std::string& parent, const XpString& name,
                                          std::string& id) {
    if (parent.empty() || name.IsEmpty() || !m_device) return E_INVALIDARG;
    return m_device->CreateFolder(parent, name, id);
}

HRESULT CTransportWPD::DeleteObject(const std::string& id) {
    if (!m_device) return E_POINTER;
    if (id.empty()) return E_INVALIDARG;
    return m_device->DeleteObject(id);
}

// Descends from the storage root, creating the folders that are missing. Only text closed by a
// slash is a component: "Music/Zum/" gives two folders, "Music/Zum" only the first. An empty
// component that matches no folder ends in E_INVALIDARG from CreateFolderObject. Folders made
// before a failure stay.
HRESULT CTransportWPD::ResolveFolderPath(const XpString& path, std::string& id) {
    std::string current = kStorageRootId;
    int start = 0;
    for (int n = 0; n < kMaxFolderComponents; ++n) {
        const int slash = path.Find(L'/', start);
        if (slash < 0) break;
        const XpString component = path.Mid(start, slash - start);
        start = slash + 1;
        std::string found;
        HRESULT hr = FindChildFolder(current, component, found);
        if (Failed(hr)) return hr;
        if (found.empty()) {
            hr = CreateFolderObject(current, component, found);
            if (Failed(hr)) return hr;
        }
        current = found;
    }
    id = current;
    return S_OK;
}

// The current folder changes only on success; after a failure the former one stays in force. For
// "Music/" the display text is the owner's location followed by "Storage Media/Music/".
HRESULT CTransportWPD::PrepareFolder(const XpString& folder, XpString& display) {
    if (folder.IsEmpty()) return E_INVALIDARG;
    std::string id;
    HRESULT hr = ResolveFolderPath(folder, id);
    if (Succeeded(hr)) {
        m_currentFolder = id;
        const XpString location = m_owner ? m_owner->DeviceLocationText() : XpString();
        display.Format(L"%sStorage Media/%s", location.Data(), folder.Data());
    }
    return hr;
}

// Moves one chunk at a time until the source reports zero bytes. It neither commits nor reverts:
// on an error or a cancel the caller must see to the half-written destination.
HRESULT CTransportWPD::CopyStream(IPortableWriteStream& destination, IPortableReadStream& source,
                                  uint32_t chunkSize, uint64_t& written) {
    written = 0;
    // The device may leave the chunk size at 0; an empty buffer would read nothing and look like
    // the end of the file.
    if (chunkSize == 0) chunkSize = 16384;
    std::vector<char> buffer(chunkSize);
    HRESULT hr = S_OK;
    for (;;) {
        // A total of 0 cannot be divided by, so no steps are reported then, only the closing 100.
        if (m_observer && m_totalSize != 0 && m_totalSize != ~0ull) {
            const double percent =
                static_cast<double>(written) / static_cast<double>(m_totalSize) * 100.0;
            // 50 of 200 bytes gives 25. The remainder holds the value within 0 to 100 even when
            // more arrives than the total says: 150 percent is reported as 49.
            const int whole = static_cast<int>(percent) % 101;
            // A cancel asked through the observer drops the object being made.
            if (m_observer->OnProgress(static_cast<double>(whole)) != 0 ||
                m_observer->m_cancel.load() != 0)
                return E_ABORT;
        }
        uint32_t read = 0;
        hr = source.Read(buffer.data(), chunkSize, read);
        if (Failed(hr)) return hr;
        if (read == 0) break;
        uint32_t put = 0;
        hr = destination.Write(buffer.data(), read, put);
        if (Failed(hr)) return hr;
        written += put;
    }
    if (m_observer) m_observer->OnProgress(100.0);
    return hr;
}

// Creates the object with its properties first, then streams the data, then commits. id is filled
// only after the commit.
HRESULT CTransportWPD::UploadFile(PortableContentType type, bool typed, const XpString& source,
                                  const XpString& fileName, const std::string& parent,
                                  std::string& id) {
    if (!m_device || parent.empty() || source.IsEmpty()) return E_INVALIDARG;
    const int fd = ::open(ToNarrow(source).Data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return E_FAIL;
    // From here the stream owns fd, so the early returns below close it.
    CLocalReadStream file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return E_FAIL;

    XpString base, ext;
    SplitPath(fileName, nullptr, &base, &ext);
    PortableNewObject object;
    object.parentId = parent;
    object.size = static_cast<uint64_t>(st.st_size);
    object.originalFileName = base + ext;
    object.name = base;
    if (typed) {
        object.typed = true;
        object.contentType = type;
        object.format = type == PortableContentType::Image ? kFormatExifJpeg : kFormatWmv;
    }
    IXpFileOpProgressObserver* observer = m_observer;
    // Captures the observer pointer itself, not this object, so the observer must live as long as
    // the device may call the function.
    object.cancelled = [observer] { return observer && observer->m_cancel.load() != 0; };
    std::unique_ptr<IPortableWriteStream> stream;
    uint32_t chunk = 0;
    HRESULT hr = m_device->CreateObjectWithData(object, stream, chunk);
    if (Failed(hr)) return hr;
    uint64_t written = 0;
    hr = CopyStream(*stream, file, chunk, written);
    // A failed commit takes the same way out as a failed copy.
    if (Succeeded(hr)) hr = stream->Commit();
    if (Failed(hr)) {
        // Nothing of an object that did not arrive whole stays on the player.
        stream->Revert();
        return hr;
    }
    return stream->GetObjectId(id);
}

// Needs a current folder from PrepareFolder; of destination only the file name is used.
HRESULT CTransportWPD::SendFile(const XpString& destination, const XpString& source) {
    if (destination.IsEmpty() || source.IsEmpty()) return E_INVALIDARG;
    struct stat st;
    // Sets the total that CopyStream measures progress against, so it has to precede the upload. A
    // size that cannot be read becomes 0.
    m_totalSize = ::stat(ToNarrow(source).Data(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    bool known = false;
    const PortableContentType type = ContentTypeOfName(source, &known);
    if (!known) return S_OK; // other kinds are not sent, and count as sent
    const XpString name = GetFileName(destination);
    if (m_currentFolder.empty()) return E_INVALIDARG;
    // A device may hold two objects of one name: a name taken since it was
    // chosen is left to its owner.
    std::string taken;
    // Match::Any, because a folder of that name blocks the file as well.
    HRESULT hr = FindChild(m_currentFolder, name, Match::Any, taken);
    if (Failed(hr)) return hr;
    if (!taken.empty()) return E_FILE_EXISTS;
    std::string id;
    hr = UploadFile(type, true, source, name, m_currentFolder, id);
    ZP_LOG(L"%s: 0x%08x", name.Data(), static_cast<unsigned>(hr));
    return hr;
}

int CTransportWPD::ExploreFolder(FolderKind kind) {
    // The desktop cannot open a device this program holds: the drives view it is.
    (void)kind;
    return OpenInFileManager(RemovableMediaFolder()) ? 1 : 0;
}

int CTransportWPD::IsPortableDevice(int& flag) {
    flag = 1;
    return 1;
}

int CTransportWPD::SetProgressObserver(IXpFileOpProgressObserver* observer) {
    m_observer = observer;
    return 1;
}

// Deletes the object, so it must have been made with new and must not be touched after this call.
int CTransportWPD::Release() {
    delete this;
    return 1;
}

// An empty result means that there is no usable folder. Callers append a file name directly, so
// they rely on the folder text ending in a slash.
XpString CTransportWPD::WorkFolder() const {
    const XpString folder = XpGetPrivateTempFolder();
    if (folder.IsEmpty() || !IsDirectory(folder) || !IsDirectoryWritable(folder) ||
        folder.Find(L'/') < 0)
        return XpString();
    return folder;
}

HRESULT CTransportWPD::DownloadObject(const std::string& id, const XpString& localPath) {
    if (!m_device) return E_POINTER;
    std::unique_ptr<IPortableReadStream> source;
    uint32_t chunk = 0;
    HRESULT hr = m_device->OpenObjectForRead(id, source, chunk);
    if (Failed(hr)) return hr;
    const std::string path = ToNarrow(localPath).Data();
    // Only ever a file of the private folder: one left from before is replaced.
    ::unlink(path.c_str());
    // O_EXCL together with the unlink above makes sure that the file is a new one, and O_NOFOLLOW
    // keeps a link at that path from being followed. Mode 0600 leaves it to the user alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return E_FAIL;
    CLocalWriteStream file(fd, path);
    uint64_t written = 0;
    hr = CopyStream(file, *source, chunk, written);
    // Without this commit the destructor of file removes the download, which is how a failed or
    // cancelled copy leaves nothing behind.
    if (Succeeded(hr)) hr = file.Commit();
    return hr;
}

int CTransportWPD::GetCapabilityFile(XpString& path) {
    path.Clear();
    const XpString work = WorkFolder();
    if (work.IsEmpty()) return 0;
    // Tries capability_ff.xml first and counts down to capability_00.xml, so the highest number
    // present wins. Each try searches the storage root anew. If the download of the one found
    // fails, lower numbers are not tried.
    for (int n = 255; n >= 0; --n) {
        XpString name;
        name.Format(L"capability_%02x.xml", n);
        std::string id;
        if (!FindInStorageRoot(name, id)) continue;
        const XpString local = work + name;
        if (Failed(DownloadObject(id, local))) return 0;
        path = local;
        return 1;
    }
    return 0;
}

bool CTransportWPD::FetchToTemporaryFile(const XpString& name, XpString& localPath) {
    localPath.Clear();
    const XpString work = WorkFolder();
    if (work.IsEmpty()) return false;
    std::string id;
    if (!FindInCurrentFolder(GetFileName(name), id) || id.empty()) return false;
    const XpString local = work + L"temp" + GetFileName(name);
    if (Failed(DownloadObject(id, local))) return false;
    localPath = local;
    return true;
}

// Only the file name of path counts; it is looked for in the current folder, whatever folder path
// names.
int CTransportWPD::Exists(const XpString& path) {
    if (path.IsEmpty()) return 0;
    std::string id;
    return FindInCurrentFolder(GetFileName(path), id) ? 1 : 0;
}

// The lookup takes files only, so a folder of the same name is never deleted here.
int CTransportWPD::DeleteFromFolder(const XpString& name) {
    if (name.IsEmpty() || m_currentFolder.empty()) return 0;
    std::string id;
    if (!FindInCurrentFolder(name, id)) return 0;
    return Succeeded(DeleteObject(id)) ? 1 : 0;
}
