// A player reached through the portable-device service: folders resolved
// below the first storage, files streamed in the device's chunk size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/itransport.h"
#include "device/portable_device.h"
#include "device/transport_factory.h"

class CTransportWPD final : public ITransport, public ITransportFetch {
public:
    // manager: the portable-device service; ThePortableDeviceManager() when null.
    explicit CTransportWPD(ITransportOwner* owner,
                           std::shared_ptr<IPortableDeviceManager> manager = nullptr);
    ~CTransportWPD() override;

    int Open() override;
    int IsAvailable() override;
    int HasFreeSpaceFor(const XpString& localFile) override;
    HRESULT PrepareFolder(const XpString& folder, XpString& display) override;
    HRESULT SendFile(const XpString& destination, const XpString& source) override;
    int ExploreFolder(FolderKind kind) override;
    int IsPortableDevice(int& flag) override;
    int SetProgressObserver(IXpFileOpProgressObserver* observer) override;
    int Release() override;
    int GetCapabilityFile(XpString& path) override;
    int Exists(const XpString& path) override;
    int DeleteFromFolder(const XpString& name) override;

    // Copies a file of the current folder to "temp" + its name in the
    // private temporary folder.
    bool FetchToTemporaryFile(const XpString& name, XpString& localPath) override;

    // The opened player's friendly name in upper case; empty before Open.
    const XpString& FriendlyName() const { return m_friendlyName; }
    const std::string& CurrentFolder() const { return m_currentFolder; }

    // Steps below the operations, public for the tests.
    HRESULT GetStorageFreeSpace(const std::string& object, uint64_t& bytes);
    HRESULT GetObjectInfo(const std::string& object, PortableObjectInfo& info);
    HRESULT FindChildFolder(const std::string& parent, const XpString& name, std::string& id);
    bool FindInCurrentFolder(const XpString& name, std::string& id);
    bool FindInStorageRoot(const XpString& name, std::string& id);
    HRESULT CreateFolderObject(const std::string& parent, const XpString& name, std::string& id);
    HRESULT DeleteObject(const std::string& id);
    HRESULT DownloadObject(const std::string& id, const XpString& localPath);
    HRESULT UploadFile(PortableContentType type, bool typed, const XpString& source,
                       const XpString& fileName, const std::string& parent, std::string& id);
    HRESULT CopyStream(IPortableWriteStream& destination, IPortableReadStream& source,
                       uint32_t chunkSize, uint64_t& written);
    HRESULT ResolveFolderPath(const XpString& path, std::string& id);

private:
    enum class Match { FilesOnly, FoldersOnly, Any };
    HRESULT FindChild(const std::string& parent, const XpString& name, Match match,
                      std::string& id);
    XpString WorkFolder() const;

    ITransportOwner* m_owner;
    std::shared_ptr<IPortableDeviceManager> m_manager;
    std::shared_ptr<IPortableDevice> m_device;
    std::string m_currentFolder;
    XpString m_friendlyName;
    IXpFileOpProgressObserver* m_observer = nullptr;
    uint64_t m_totalSize = 0;
};

// Client information sent when opening a player.
PortableClientInfo ExporterClientInfo();
