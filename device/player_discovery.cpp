/*
 * Looks for a connected player among mounted volumes first and portable devices second, and hands
 * the owner a transport for the one it takes. DiscoverPlayer drives a run: it has unmounted
 * players mounted, reads the mounted volumes, walks them in the order Candidates gives and judges
 * them with IsPlayerVolume, the same test that decides what may be mounted. Findings pass through
 * Note, so the log and the optional report agree. The object carries m_mountTried from one run to
 * the next, so runs on one object must not overlap. ScanPortablePlayers is a separate pass that
 * opens no transport.
 */
#include "device/player_discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "device/device_config.h"
#include "device/device_text.h"
#include "device/storage_facts.h"
#include "device/transport_mass_storage.h"
#include "device/transport_wpd.h"
#include "device/volume_mounter.h"
#include "platform/clogger.h"

namespace {
constexpr int kOldestMediaRuntime = 11;
// Has no leading "/", so Candidates would never take it for a mount folder.
constexpr wchar_t kPortableLocation[] = L"ZUMAPOD/";

bool IsFolder(const XpString& path) {
    struct stat st;
    return !path.IsEmpty() && ::stat(ToNarrow(path).Data(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives a folder the form that Candidates compares with mountFolder: "/media/p" becomes
// "/media/p/", while an empty path stays empty and does not turn into the root.
XpString WithSlash(const XpString& path) {
    if (!path.IsEmpty() && path[path.Length() - 1] != L'/') return path + L"/";
    return path;
}

XpString Identity(const VolumeInfo& v) {
    XpString text;
    if (!v.identityKnown) return L"identity unknown";
    // The masks keep the low 16 bits, so an id prints as exactly four hex digits.
    text.Format(L"bus %d, vendor %04x, product %04x, \"%s\" \"%s\"", v.busType,
                static_cast<unsigned>(v.vendorId & 0xFFFF),
                static_cast<unsigned>(v.productId & 0xFFFF), v.vendorName.Data(),
                v.productName.Data());
    return text;
}

void Note(std::vector<DiscoveryCandidate>* report, const XpString& what, const XpString& detail,
          bool taken, const XpString& reason) {
    // Logged before the null test, so a run without a report still leaves its reasons in the log.
    ZP_LOG_AS("DiscoverPlayer", L"%s (%s): %s", what.Data(), detail.Data(), reason.Data());
    if (!report) return;
    DiscoveryCandidate c;
    c.what = what;
    c.detail = detail;
    c.taken = taken;
    c.reason = reason;
    report->push_back(c);
}
} // namespace

CPlayerDiscovery::CPlayerDiscovery(std::shared_ptr<IVolumeSource> volumes,
                                   std::shared_ptr<IPortableDeviceManager> portable,
                                   std::shared_ptr<IVolumeMounter> mounter, uint16_t makerVendorId)
    : m_volumes(std::move(volumes)), m_portable(std::move(portable)), m_mounter(std::move(mounter)),
      m_maker(makerVendorId) {}

std::unique_ptr<CPlayerDiscovery> CPlayerDiscovery::FromEnvironment(MountWait mountWait) {
    std::shared_ptr<IVolumeSource> volumes(CreateVolumeSourceFromEnvironment());
    std::shared_ptr<IVolumeMounter> mounter;
    // Simulated volumes get no mounter, and MountUnmountedPlayers then returns at once.
    if (!volumes->IsSimulated()) mounter = CreateUDisksMounter();
    auto discovery = std::make_unique<CPlayerDiscovery>(volumes, ThePortableDeviceManager(),
                                                        mounter, ::MakerVendorId());
    discovery->SetMountWait(mountWait);
    return discovery;
}

// The first test that fails supplies the reason. identityKnown comes first because the other
// fields mean nothing without it.
bool CPlayerDiscovery::IsPlayerVolume(const VolumeInfo& v, XpString* reason) const {
    XpString why;
    bool ok = false;
    if (!v.identityKnown)
        why = L"nothing is known of its device";
    else if (v.busType != kBusTypeUsb)
        why = L"not on USB";
    else if (v.vendorId != m_maker)
        why.Format(L"vendor %04x is not the maker's %04x",
                   static_cast<unsigned>(v.vendorId & 0xFFFF), static_cast<unsigned>(m_maker));
    else if (!IsPlayerProductName(v.productName.ToView()))
        why = L"its product name does not begin with ZUMAPOD";
    else {
        ok = true;
        why = L"a ZUMAPOD player";
    }
    if (reason) *reason = why;
    return ok;
}

std::vector<VolumeInfo> CPlayerDiscovery::Candidates(const XpString& lastDrive,
                                                     const std::vector<VolumeInfo>& volumes) const {
    std::vector<VolumeInfo> sorted;
    for (const VolumeInfo& v : volumes)
        if (v.removable) sorted.push_back(v);
    // The comparison is reversed to sort in descending order: "/media/b/" comes before
    // "/media/a/".
    std::stable_sort(sorted.begin(), sorted.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
        return b.mountFolder < a.mountFolder;
    });
    std::vector<VolumeInfo> out;
    if (!lastDrive.IsEmpty() && lastDrive[0] == L'/') {
        VolumeInfo last;
        last.mountFolder = WithSlash(lastDrive);
        // Searches all volumes, not just the removable ones, so a match brings its full facts
        // along. Without a match the entry carries only the folder, and DiscoverPlayer decides
        // whether it still counts.
        for (const VolumeInfo& v : volumes)
            if (v.mountFolder == last.mountFolder) last = v;
        out.push_back(last);
    }
    // The last folder is not taken out of the sorted list, so a mounted removable one appears
    // twice; once it is accepted, its second entry is merely noted as coming after a taken player.
    out.insert(out.end(), sorted.begin(), sorted.end());
    return out;
}

void CPlayerDiscovery::MountUnmountedPlayers(std::vector<DiscoveryCandidate>* report) {
    if (!m_mounter || m_volumes->IsSimulated()) return;
    const std::vector<UnmountedVolume> unmounted = m_volumes->UnmountedVolumes();
    // A device unplugged and plugged again is asked once more.
    std::vector<std::string> still;
    // An entry lasts only while its device stays in the unmounted list; whatever has left that
    // list is forgotten here.
    for (const UnmountedVolume& u : unmounted)
        if (std::find(m_mountTried.begin(), m_mountTried.end(), u.syspath) != m_mountTried.end())
            still.push_back(u.syspath);
    m_mountTried = still;
    for (const UnmountedVolume& u : unmounted) {
        const XpString what = FromNarrow(u.devNode);
        XpString why;
        // Only the player is ever mounted, whatever "Ignore_ZPCheck" says.
        if (!IsPlayerVolume(u.identity, &why)) {
            Note(report, what, Identity(u.identity), false, L"not mounted: " + why);
            continue;
        }
        if (std::find(m_mountTried.begin(), m_mountTried.end(), u.syspath) != m_mountTried.end()) {
            Note(report, what, Identity(u.identity), false,
                 L"not mounted: mounting it was asked before");
            continue;
        }
        // Recorded before the attempt and whatever its outcome, so a refused mount is not asked
        // for again on every run.
        m_mountTried.push_back(u.syspath);
        if (m_mountWait == MountWait::Background) {
            std::shared_ptr<IVolumeMounter> mounter = m_mounter;
            const std::string node = u.devNode;
            // The thread is detached and may outlive this object, so it captures its own share of
            // the mounter and a copy of the node, and touches neither this nor report. Its outcome
            // goes to the log only.
            std::thread([mounter, node] {
                std::string folder, message;
                const IVolumeMounter::Result r = mounter->Mount(node, folder, message);
                ZP_LOG_AS("DiscoverPlayer", L"%hs: %hs%hs", node.c_str(),
                          r == IVolumeMounter::Result::Mounted ? "mounted at " : "not mounted: ",
                          r == IVolumeMounter::Result::Mounted ? folder.c_str() : message.c_str());
            }).detach();
            Note(report, what, Identity(u.identity), false,
                 L"mounting asked of UDisks2; the mount arrives as a change");
            continue;
        }
        std::string folder, message;
        // Blocks until the mounter answers. DiscoverPlayer reads the mount table afterwards, so a
        // player mounted here can be taken in the same run.
        const IVolumeMounter::Result r = m_mounter->Mount(u.devNode, folder, message);
        XpString reason;
        if (r == IVolumeMounter::Result::Mounted)
            reason = L"mounted through UDisks2 at " + FromNarrow(folder);
        else if (r == IVolumeMounter::Result::ServiceAbsent)
            reason = L"not mounted: no UDisks2 service (" + FromNarrow(message) + L")";
        else
            reason = L"not mounted: UDisks2 refused (" + FromNarrow(message) + L")";
        Note(report, what, Identity(u.identity), false, reason);
    }
}

void CPlayerDiscovery::DiscoverPlayer(IDiscoveryOwner& owner,
                                      std::vector<DiscoveryCandidate>* report) {
    owner.PlayerNotReady();
    // Must come before MountedVolumes, or a volume mounted by this call would be missed until the
    // next run.
    MountUnmountedPlayers(report);
    const bool ignoreCheck = owner.IgnoreDeviceCheck();
    const std::vector<VolumeInfo> volumes = m_volumes->MountedVolumes();
    XpString accepted;
    for (const VolumeInfo& v : Candidates(owner.LastPlayerDrive(), volumes)) {
        // The loop goes on after a player is taken, so that the report lists the remaining volumes
        // too, but they are no longer queried.
        if (!accepted.IsEmpty()) {
            Note(report, v.mountFolder, Identity(v), false, L"a player was taken before it");
            continue;
        }
        // Applies even when the device check is ignored: the remembered folder may be gone or lie
        // on a fixed disk, and a volume may vanish after the list was read.
        if (!IsFolder(v.mountFolder) || !v.removable) {
            Note(report, v.mountFolder, Identity(v), false, L"not a removable volume now");
            continue;
        }
        if (ignoreCheck) {
            accepted = v.mountFolder;
            Note(report, v.mountFolder, Identity(v), true,
                 L"taken: any removable volume counts (Ignore_ZPCheck)");
            continue;
        }
        StorageDeviceInfo info;
        const XpResult r = GetStorageDeviceInfo(*m_volumes, v.mountFolder, info, true);
        XpString why;
        // The check judges a copy of v updated with what the query just returned, while the notes
        // print v as it was listed. vendorName is not copied because IsPlayerVolume does not read
        // it.
        VolumeInfo facts = v;
        if (r == XpOk) {
            facts.identityKnown = true;
            facts.busType = info.busType;
            facts.vendorId = info.vendorId;
            facts.productId = info.productId;
            facts.productName = info.productName;
        }
        if (r == XpErr_FileNotFound)
            why = L"its medium cannot be read";
        else if (r != XpOk)
            why = L"nothing is known of its device";
        // The r test comes first, so after a failed query IsPlayerVolume is not called and the
        // reason set above survives.
        if (r == XpOk && IsPlayerVolume(facts, &why)) {
            accepted = v.mountFolder;
            Note(report, v.mountFolder, Identity(v), true, L"taken: " + why);
        } else {
            Note(report, v.mountFolder, Identity(v), false, L"skipped: " + why);
        }
    }

    if (!accepted.IsEmpty()) {
        // The old transport is released before the drive and location change, so the owner never
        // holds a transport for the earlier player under the new location.
        owner.ReplaceTransport(nullptr);
        owner.SetLastPlayerDrive(accepted);
        owner.SetDeviceLocation(accepted);
        // Stays null if none is created; the owner then holds no transport and is not told that a
        // player is ready.
        ITransport* transport = nullptr;
        CreateTransport(transport, TransportKind_MassStorage, &owner);
        owner.ReplaceTransport(transport);
        if (transport) owner.PlayerReady();
        return;
    }

    owner.ReplaceTransport(nullptr);
    auto* portable = new CTransportWPD(&owner, m_portable);
    // The owner takes the transport before Open, so it is released by the owner even if opening
    // fails. The raw pointer stays usable below because nothing replaces the transport again in
    // this run.
    owner.ReplaceTransport(portable);
    const int opened = portable->Open();
    // Read after Open. Only the note's name is converted to upper case, so the match counts on
    // FriendlyName() being in upper case already.
    if (m_portable)
        for (const PortableDeviceNote& n : m_portable->Notes())
            Note(report, FromNarrow(n.id), n.friendlyName,
                 opened && n.friendlyName.ToUpper() == portable->FriendlyName(), n.state);
    if (opened) {
        owner.SetDeviceLocation(kPortableLocation);
        Note(report, kPortableLocation, portable->FriendlyName(), true,
             L"taken: a portable-device player");
        owner.PlayerReady();
    } else {
        // The unopened transport stays with the owner, the location is left as it was, and
        // PlayerReady is not called.
        Note(report, kPortableLocation, XpString(), false, L"no portable-device player opened");
    }
}

// Volume source entries come first, then the portable ones; a device that both list appears twice.
std::vector<UsbDeviceInfo> CPlayerDiscovery::UsbDevices() {
    std::vector<UsbDeviceInfo> all = m_volumes->UsbDevices();
    if (m_portable) {
        for (const UsbDeviceInfo& d : m_portable->UsbDevices())
            all.push_back(d);
    }
    return all;
}

void CPlayerDiscovery::ScanPortablePlayers(IDiscoveryOwner& owner) {
    const std::vector<UsbDeviceInfo> usb = UsbDevices();
    for (const UsbDeviceInfo& device : usb) {
        if (!device.portableDevice) continue;
        std::vector<uint32_t> ids;
        GetPlayerIdList(usb, m_maker, ids);
        for (uint32_t id : ids) {
            char a[8], b[8];
            // Splits the id into halves: 0x12345678 gives "1234" and "5678". Both must occur
            // somewhere in hardwareId, and %04x prints lower case, so upper-case digits there
            // would not match.
            std::snprintf(a, sizeof a, "%04x", id >> 16);
            std::snprintf(b, sizeof b, "%04x", id & 0xFFFF);
            if (device.hardwareId.find(a) == std::string::npos ||
                device.hardwareId.find(b) == std::string::npos)
                continue;
            // Reached only for a listed portable device that matches a player id, so an old
            // runtime alone raises nothing. Version 10 is too old, 11 passes. Returning at the
            // first hit tells the owner at most once per scan.
            if (GetMediaRuntimeMajorVersion() < kOldestMediaRuntime) {
                owner.MediaRuntimeTooOld();
                return;
            }
        }
    }
}
