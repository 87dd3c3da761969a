// Finding the connected player: a removable volume of the maker's ZUMAPOD
// family first (the last player's folder, then every removable volume in
// descending order of mount folder), else a portable device. The owner (the
// window, the command line) keeps the transport and the flags; discovery
// tells it what it found and knows nothing of what the owner does with it.
#pragma once

#include <memory>
#include <vector>

#include "device/itransport.h"
#include "device/portable_device.h"
#include "device/transport_factory.h"
#include "device/volume_source.h"

class IVolumeMounter;

// What discovery asks of and tells its owner. All calls come on the thread
// that runs DiscoverPlayer.
class IDiscoveryOwner : public ITransportOwner {
public:
    // The folder where a player was last found ("LastStatus_ZPDrive"), with its "/".
    virtual XpString LastPlayerDrive() const = 0;
    // "Ignore_ZPCheck": any removable volume counts as the player.
    virtual bool IgnoreDeviceCheck() const = 0;
    // First step of every discovery: no player is ready.
    virtual void PlayerNotReady() = 0;
    // The owner releases the transport it holds and keeps this one (null: none).
    virtual void ReplaceTransport(ITransport* transport) = 0;
    // The device location text from now on (a mount folder or "ZUMAPOD/").
    virtual void SetDeviceLocation(const XpString& location) = 0;
    // A player was accepted on a volume; the owner keeps and persists it.
    virtual void SetLastPlayerDrive(const XpString& folder) = 0;
    // The transport given last reaches a player: the owner reads its
    // capabilities and tells its job.
    virtual void PlayerReady() = 0;

    // The player scan found a portable-device player the media layer is too
    // old for: the owner suspends its periodic check, shows
    // "Dialog/DiaNoWMVRuntime11" unless it is closing, and closes.
    virtual void MediaRuntimeTooOld() {}
};

// One thing discovery looked at, for `zpexport devices` and the log.
struct DiscoveryCandidate {
    XpString what;   // a mount folder, a device id
    XpString detail; // its identity as known
    bool taken = false;
    XpString reason; // why it was taken or skipped
};

// Whether discovery waits for a mount it asked for (the command line) or lets
// it happen meanwhile (the window, which must not wait for the user to
// authorise it; the mount then arrives as a change of the mount table).
enum class MountWait { Wait, Background };

class CPlayerDiscovery {
public:
    // mounter may be null (nothing is mounted then).
    CPlayerDiscovery(std::shared_ptr<IVolumeSource> volumes,
                     std::shared_ptr<IPortableDeviceManager> portable,
                     std::shared_ptr<IVolumeMounter> mounter, uint16_t makerVendorId);

    // The sources of the environment: TOLM_SIMULATED_VOLUMES, else udev and
    // the mount table; TOLM_SIMULATED_PORTABLE_DEVICES, else libmtp; UDisks2.
    static std::unique_ptr<CPlayerDiscovery> FromEnvironment(MountWait mountWait = MountWait::Wait);
    void SetMountWait(MountWait mountWait) { m_mountWait = mountWait; }

    // The discovery run; report (may be null) receives every candidate.
    void DiscoverPlayer(IDiscoveryOwner& owner, std::vector<DiscoveryCandidate>* report = nullptr);
    // Looks at the portable devices udev (or the simulated source) lists;
    // tells the owner when a player needs a newer media layer than there is.
    void ScanPortablePlayers(IDiscoveryOwner& owner);

    // Whether the volume at folder is a player of the family, and why not.
    bool IsPlayerVolume(const VolumeInfo& volume, XpString* reason) const;
    // Every USB device: udev's (or the simulated volumes') and the portable back end's.
    std::vector<UsbDeviceInfo> UsbDevices();

    IVolumeSource& Volumes() { return *m_volumes; }
    std::shared_ptr<IVolumeSource> VolumesShared() { return m_volumes; }
    IPortableDeviceManager* Portable() { return m_portable.get(); }
    uint16_t MakerVendorId() const { return m_maker; }

private:
    // Candidates in order: the last folder first, then by descending mount folder.
    std::vector<VolumeInfo> Candidates(const XpString& lastDrive,
                                       const std::vector<VolumeInfo>& volumes) const;
    void MountUnmountedPlayers(std::vector<DiscoveryCandidate>* report);

    std::shared_ptr<IVolumeSource> m_volumes;
    std::shared_ptr<IPortableDeviceManager> m_portable;
    std::shared_ptr<IVolumeMounter> m_mounter;
    uint16_t m_maker;
    std::vector<std::string> m_mountTried; // devices asked to mount once already
    MountWait m_mountWait = MountWait::Wait;
};
