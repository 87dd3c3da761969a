// Volumes from the mount table, each mapped to its udev block device; USB
// identity from udev's properties, from sysfs when udevd does not run.
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "device/device_text.h"
#include "device/volume_source.h"

namespace {
// Owns one udev context for the length of a query or the life of a watch. u is null when udev_new
// fails, so users test it before going on.
struct UdevContext {
    udev* u = udev_new();
    ~UdevContext() { udev_unref(u); }
};

// Owns one reference to a udev device, or null, which udev_device_unref accepts. Moving leaves the
// source null, so that the reference is dropped once.
struct DeviceRef {
    udev_device* d = nullptr;
    DeviceRef() = default;
    explicit DeviceRef(udev_device* device) : d(device) {}
    DeviceRef(DeviceRef&& o) noexcept : d(o.d) { o.d = nullptr; }
    // The swap hands the old device to the source, whose destructor then drops it.
    DeviceRef& operator=(DeviceRef&& o) noexcept {
        std::swap(d, o.d);
        return *this;
    }
    ~DeviceRef() { udev_device_unref(d); }
};

struct EnumerateRef {
    udev_enumerate* e;
    explicit EnumerateRef(udev* u) : e(udev_enumerate_new(u)) {}
    ~EnumerateRef() { udev_enumerate_unref(e); }
};

// udev answers a missing value with null, from which a std::string must not be built; here it
// becomes an empty text.
std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

// A null device gives an empty text, as a missing property does, so that callers can chain
// fallbacks without testing each device. Attribute does the same for sysfs values.
std::string Property(udev_device* d, const char* key) {
    return d ? Text(udev_device_get_property_value(d, key)) : std::string();
}

std::string Attribute(udev_device* d, const char* key) {
    return d ? Text(udev_device_get_sysattr_value(d, key)) : std::string();
}

// Lines that do not parse are left out; a table that cannot be opened gives an empty list.
std::vector<MountEntry> ReadMountTable(const std::string& path) {
    std::vector<MountEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (auto e = ParseMountInfoLine(line)) entries.push_back(*e);
    return entries;
}

// The mounts that are seen at their path: of stacked mounts only the top one,
// of bind mounts only those of a file system's root.
std::vector<MountEntry> VisibleMounts(const std::vector<MountEntry>& all) {
    std::vector<MountEntry> out;
    for (const MountEntry& e : all) {
        if (e.root != "/") continue;
        bool covered = false;
        // A mount is hidden when another one has it as parent at the same mount point: with mount
        // 30 at /media/a and mount 41 there too, parent 30, only 41 is kept. The search runs over
        // the full list, so a bind mount that is itself left out still hides what lies under it.
        for (const MountEntry& o : all)
            if (o.parentId == e.mountId && o.mountPoint == e.mountPoint) covered = true;
        if (!covered) out.push_back(e);
    }
    return out;
}

// Major 0 marks a device number without a block device behind it, but btrfs and FUSE mounts have
// it too; their source under /dev/ still tells that a disk is involved.
bool IsBlockBacked(const MountEntry& e) {
    return e.major != 0 || e.source.rfind("/dev/", 0) == 0;
}

// A device-mapper volume (LUKS, LVM) is followed to the device below it.
DeviceRef BelowMapper(udev* u, DeviceRef dev) {
    // Anything not named dm- is already a real device and ends the recursion.
    const std::string name = Text(udev_device_get_sysname(dev.d));
    if (name.rfind("dm-", 0) != 0) return dev;
    const std::string slaves = Text(udev_device_get_syspath(dev.d)) + "/slaves";
    DIR* dir = ::opendir(slaves.c_str());
    if (!dir) return dev;
    std::string below;
    while (struct dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') {
            // Takes the first entry the directory yields; a volume that spans several devices is
            // therefore followed to just one of them.
            below = entry->d_name;
            break;
        }
    ::closedir(dir);
    if (below.empty()) return dev;
    DeviceRef lower(udev_device_new_from_subsystem_sysname(u, "block", below.c_str()));
    // Mappers may be stacked, as with dm-1 (LVM) on dm-0 (LUKS) on sdb2, hence the recursion. If
    // the lower device cannot be opened, the mapper device itself is the answer.
    return lower.d ? BelowMapper(u, std::move(lower)) : std::move(dev);
}

// Tries three ways in turn: the device number, the name of the mount's source, and a scan of the
// block devices for the number. An empty result means that none of them found a device.
DeviceRef BlockDeviceFor(udev* u, unsigned major, unsigned minor, const std::string& source) {
    DeviceRef dev;
    if (major != 0) dev = DeviceRef(udev_device_new_from_devnum(u, 'b', makedev(major, minor)));
    if (!dev.d && source.rfind("/dev/", 0) == 0) {
        std::string name = source;
        // Resolves links such as /dev/mapper/name to the kernel's own name, for example /dev/dm-0,
        // because the lookup by subsystem and name knows only that one. The buffer comes from
        // malloc and is freed here.
        if (char* real = ::realpath(source.c_str(), nullptr)) {
            name = real;
            std::free(real);
        }
        name = name.substr(name.find_last_of('/') + 1);
        dev = DeviceRef(udev_device_new_from_subsystem_sysname(u, "block", name.c_str()));
    }
    if (!dev.d && major != 0) {
        // Without /sys/dev links: look for the block device with that number.
        const std::string number = std::to_string(major) + ":" + std::to_string(minor);
        EnumerateRef e(u);
        udev_enumerate_add_match_subsystem(e.e, "block");
        udev_enumerate_scan_devices(e.e);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.e)) {
            DeviceRef candidate(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
            // The sysfs attribute "dev" holds the text major:minor, such as 8:17, the same form as
            // number.
            if (candidate.d && Attribute(candidate.d, "dev") == number) {
                dev = std::move(candidate);
                break;
            }
        }
    }
    if (!dev.d) return dev;
    return BelowMapper(u, std::move(dev));
}

// The parent returned here belongs to dev: it must not be unreferenced, and it is valid only as
// long as dev is.
udev_device* DiskOf(udev_device* dev) {
    if (Text(udev_device_get_devtype(dev)) == "partition")
        if (udev_device* disk = udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk"))
            return disk;
    return dev;
}

// A property of the device, else of its disk.
std::string BlockProperty(udev_device* dev, const char* key) {
    std::string v = Property(dev, key);
    if (v.empty()) v = Property(DiskOf(dev), key);
    return v;
}

// 0xFFFFFFFF stands for an id that is missing or does not parse.
uint32_t IdFrom(const std::string& text) {
    auto id = ParseHexId(text);
    return id ? *id : 0xFFFFFFFF;
}

// Takes the first name that is not empty: udev's encoded property, then the SCSI attribute, then
// the USB one. The encoded form keeps blanks as \x20 and has to be decoded. scsi and usb may be
// null, since Attribute then gives an empty text.
XpString NameFrom(udev_device* dev, const char* encodedKey, udev_device* scsi, const char* scsiKey,
                  udev_device* usb, const char* usbKey) {
    std::string name = BlockProperty(dev, encodedKey);
    if (!name.empty()) name = DecodeUdevEncoded(name);
    if (name.empty()) name = TrimBlanks(Attribute(scsi, scsiKey));
    if (name.empty()) name = TrimBlanks(Attribute(usb, usbKey));
    return FromNarrow(name);
}

// Works from udev's properties first and falls back to sysfs for the ids and names, so that a
// volume is still identified when udev's database is empty. Fields that cannot be found keep an
// empty text or the id 0xFFFFFFFF.
void FillIdentity(udev_device* dev, VolumeInfo& v) {
    // Both parents are borrowed from dev and may be null, for instance when the disk does not hang
    // on USB.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    udev_device* scsi = udev_device_get_parent_with_subsystem_devtype(dev, "scsi", "scsi_device");
    udev_device* disk = DiskOf(dev);
    v.devNode = Text(udev_device_get_devnode(dev));
    // Removable when its disk says so or when it hangs on USB, as file managers count it.
    v.removable = Attribute(disk, "removable") == "1" || usb != nullptr;
    const std::string bus = BlockProperty(dev, "ID_BUS");
    if (usb || bus == "usb")
        v.busType = kBusTypeUsb;
    else if (bus == "ieee1394" ||
             udev_device_get_parent_with_subsystem_devtype(dev, "firewire", nullptr))
        v.busType = kBusType1394;
    else if (udev_device_get_parent_with_subsystem_devtype(dev, "pcmcia", nullptr))
        v.busType = kBusTypePcCard;
    // Relies on v coming in with busType at kBusTypeUnknown, since the chain above leaves it alone
    // for other buses.
    v.identityKnown = v.busType != kBusTypeUnknown;

    std::string vid = BlockProperty(dev, "ID_USB_VENDOR_ID");
    if (vid.empty()) vid = BlockProperty(dev, "ID_VENDOR_ID");
    if (vid.empty()) vid = Attribute(usb, "idVendor");
    std::string pid = BlockProperty(dev, "ID_USB_MODEL_ID");
    if (pid.empty()) pid = BlockProperty(dev, "ID_MODEL_ID");
    if (pid.empty()) pid = Attribute(usb, "idProduct");
    v.vendorId = IdFrom(vid);
    v.productId = IdFrom(pid);
    v.vendorName = NameFrom(dev, "ID_VENDOR_ENC", scsi, "vendor", usb, "manufacturer");
    v.productName = NameFrom(dev, "ID_MODEL_ENC", scsi, "model", usb, "product");
    // Volumes of one USB device share its syspath as key, so two partitions of one player can be
    // told to belong together; without USB the key is the block device's own path.
    v.deviceKey = usb ? Text(udev_device_get_syspath(usb)) : Text(udev_device_get_syspath(dev));
}

// Reads plain decimal digits: "012" gives 12. Empty text, a sign, a blank or another character
// gives 0, so 0 also means unknown.
int NumberFrom(const std::string& text) {
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
        // The limit keeps n from overflowing: it is at most 100000 before the next step, which
        // makes 1000009 at the most.
        if (n > 100000) return 0;
    }
    return n;
}

// The block-backed mounts as a set, for telling what came and went.
std::set<std::string> MountKeys(const std::string& table) {
    std::set<std::string> keys;
    // A key joins mount point, device number and source, as in "/media/a", "8:17" and "/dev/sdb1".
    // Another device mounted at the same folder gives another key, and so counts as a removal and
    // an arrival.
    for (const MountEntry& e : VisibleMounts(ReadMountTable(table)))
        if (IsBlockBacked(e))
            keys.insert(e.mountPoint + '\n' + std::to_string(e.major) + ":" +
                        std::to_string(e.minor) + '\n' + e.source);
    return keys;
}

// Watches two things: udev's events for USB and block devices, and the kernel's mark on the mount
// table. The owner polls Descriptors and calls OnReady with the index of the one that is ready;
// m_mounts holds the last state seen, which the next one is compared with.
class CUdevVolumeWatch final : public IVolumeWatch {
public:
    explicit CUdevVolumeWatch(const std::string& table) : m_table(table) {
        // The "udev" source delivers an event after udevd has run its rules, so the device's
        // properties are there by then; without udevd nothing arrives on it.
        if (m_udev.u) m_monitor = udev_monitor_new_from_netlink(m_udev.u, "udev");
        if (m_monitor) {
            // The filters are added before receiving is enabled, because enabling is what puts
            // them in force.
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device");
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr);
            if (udev_monitor_enable_receiving(m_monitor) < 0) {
                udev_monitor_unref(m_monitor);
                m_monitor = nullptr;
            }
        }
        // Opened before the first state is read: a mount that changes between the two steps still
        // marks the descriptor, while the other order could miss it.
        m_tableFd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
        m_mounts = MountKeys(m_table);
    }
    ~CUdevVolumeWatch() override {
        // The monitor goes first; m_udev, the context it was made from, is released after this
        // body.
        udev_monitor_unref(m_monitor);
        if (m_tableFd >= 0) ::close(m_tableFd);
    }

    // The order is fixed, as OnReady takes index 0 for the monitor and the other for the table. A
    // source that failed to open stays in its place with -1, which poll ignores. The kernel
    // signals a changed mount table as POLLPRI, not as readable data.
    std::vector<Watched> Descriptors() const override {
        return {{m_monitor ? udev_monitor_get_fd(m_monitor) : -1, POLLIN}, {m_tableFd, POLLPRI}};
    }
    void OnReady(size_t index, std::vector<VolumeChange>& changes) override {
        if (index == 0) {
            // Takes in what has queued up until no event is left. Actions other than add and
            // remove bring no change of their own, but the mounts are compared afterwards in
            // either case.
            while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
                const std::string action = Text(udev_device_get_action(d));
                if (action == "add")
                    changes.push_back(VolumeChange::Arrival);
                else if (action == "remove")
                    changes.push_back(VolumeChange::Removal);
                udev_device_unref(d);
            }
            // What is mounted is looked at anew, so that a later change of it is told apart.
            MountTableChanged(changes);
        } else {
            // The kernel marks the descriptor once per change; reading it again clears that.
            char buffer[4096];
            ::lseek(m_tableFd, 0, SEEK_SET);
            while (::read(m_tableFd, buffer, sizeof buffer) > 0) {
            }
            MountTableChanged(changes);
        }
    }
    // Reports at most one Removal and one Arrival per call, however many mounts changed, with the
    // removal first. Two volumes mounted at once thus give a single Arrival, so a receiver has to
    // list the volumes anew instead of counting changes.
    void MountTableChanged(std::vector<VolumeChange>& changes) override {
        std::set<std::string> now = MountKeys(m_table);
        for (const auto& k : m_mounts)
            if (!now.count(k)) {
                changes.push_back(VolumeChange::Removal);
                break;
            }
        for (const auto& k : now)
            if (!m_mounts.count(k)) {
                changes.push_back(VolumeChange::Arrival);
                break;
            }
        // Replaced only after both comparisons, which need the old set.
        m_mounts = std::move(now);
    }
    // False when one of the two sources is missing, in which case some changes would go unnoticed.
    bool Complete() const override { return m_monitor && m_tableFd >= 0; }

private:
    std::string m_table;
    UdevContext m_udev;
    udev_monitor* m_monitor = nullptr;
    int m_tableFd = -1;
    std::set<std::string> m_mounts;
};

// Answers each query from a fresh udev context and a fresh reading of the mount table, so nothing
// is cached between calls. Without a context the lists come back empty.
class CUdevVolumeSource final : public IVolumeSource {
public:
    explicit CUdevVolumeSource(std::string table) : m_table(std::move(table)) {}

    std::vector<VolumeInfo> MountedVolumes() override {
        std::vector<VolumeInfo> out;
        UdevContext ctx;
        if (!ctx.u) return out;
        for (const MountEntry& e : VisibleMounts(ReadMountTable(m_table))) {
            if (!IsBlockBacked(e)) continue;
            DeviceRef dev = BlockDeviceFor(ctx.u, e.major, e.minor, e.source);
            // A mount whose device cannot be found is left out, as there is nothing to identify it
            // by.
            if (!dev.d) continue;
            VolumeInfo v;
            std::string folder = e.mountPoint;
            // Mount folders end in exactly one added slash: "/media/a" becomes "/media/a/", while
            // "/" stays as it is.
            if (folder.empty() || folder.back() != '/') folder += '/';
            v.mountFolder = FromNarrow(folder);
            FillIdentity(dev.d, v);
            out.push_back(v);
        }
        return out;
    }

    // Lists USB block devices that could be mounted but are not. It takes two passes, because
    // whether a disk has partitions is known only when the whole list has been seen.
    std::vector<UnmountedVolume> UnmountedVolumes() override {
        std::vector<UnmountedVolume> out;
        UdevContext ctx;
        if (!ctx.u) return out;
        // Built from the full table, not from VisibleMounts: a device mounted under another mount,
        // or only through a bind mount, is still in use.
        std::set<std::string> mounted;
        for (const MountEntry& e : ReadMountTable(m_table))
            mounted.insert(std::to_string(e.major) + ":" + std::to_string(e.minor));
        EnumerateRef en(ctx.u);
        udev_enumerate_add_match_subsystem(en.e, "block");
        udev_enumerate_scan_devices(en.e);
        std::vector<DeviceRef> devices;
        std::set<std::string> partitioned; // disks with partitions: only those count
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.e)) {
            DeviceRef d(udev_device_new_from_syspath(ctx.u, udev_list_entry_get_name(entry)));
            if (!d.d) continue;
            if (Text(udev_device_get_devtype(d.d)) == "partition")
                if (udev_device* disk =
                        udev_device_get_parent_with_subsystem_devtype(d.d, "block", "disk"))
                    partitioned.insert(Text(udev_device_get_syspath(disk)));
            devices.push_back(std::move(d));
        }
        for (DeviceRef& d : devices) {
            if (!udev_device_get_parent_with_subsystem_devtype(d.d, "usb", "usb_device")) continue;
            const std::string syspath = Text(udev_device_get_syspath(d.d));
            if (partitioned.count(syspath)) continue;
            std::string number = Attribute(d.d, "dev");
            // Without the attribute the same major:minor text is built from the device number, so
            // that it can be compared with the mount table.
            if (number.empty()) {
                const dev_t n = udev_device_get_devnum(d.d);
                number = std::to_string(major(n)) + ":" + std::to_string(minor(n));
            }
            if (mounted.count(number)) continue;
            const std::string usage = BlockProperty(d.d, "ID_FS_USAGE");
            // Encrypted containers, swap and the like name another usage and are skipped. An empty
            // usage passes, since without udevd nobody has filled it in.
            if (!usage.empty() && usage != "filesystem") continue;
            if (Attribute(d.d, "size") == "0") continue; // no medium
            UnmountedVolume u;
            u.syspath = syspath;
            FillIdentity(d.d, u.identity);
            u.devNode = u.identity.devNode;
            // Without a node name from udev, the usual place is assumed: sdb1 gives /dev/sdb1.
            if (u.devNode.empty()) u.devNode = "/dev/" + Text(udev_device_get_sysname(d.d));
            out.push_back(u);
        }
        return out;
    }

    // Lists the USB devices themselves, whether or not they hold a volume, so that a player
    // without a drive is seen too. Here sysfs is asked first and udev's properties fill the gaps.
    std::vector<UsbDeviceInfo> UsbDevices() override {
        std::vector<UsbDeviceInfo> out;
        UdevContext ctx;
        if (!ctx.u) return out;
        EnumerateRef en(ctx.u);
        udev_enumerate_add_match_subsystem(en.e, "usb");
        udev_enumerate_scan_devices(en.e);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.e)) {
            DeviceRef d(udev_device_new_from_syspath(ctx.u, udev_list_entry_get_name(entry)));
            // The usb subsystem also lists the interfaces of each device; only whole devices
            // count.
            if (!d.d || Text(udev_device_get_devtype(d.d)) != "usb_device") continue;
            UsbDeviceInfo u;
            u.syspath = Text(udev_device_get_syspath(d.d));
            std::string vid = Attribute(d.d, "idVendor");
            if (vid.empty()) vid = Property(d.d, "ID_VENDOR_ID");
            std::string pid = Attribute(d.d, "idProduct");
            if (pid.empty()) pid = Property(d.d, "ID_MODEL_ID");
            auto v = ParseHexId(vid);
            auto p = ParseHexId(pid);
            // Unlike a volume, a device without both ids is dropped, since hardwareId is made from
            // them.
            if (!v || !p) continue;
            u.vendorId = *v;
            u.productId = *p;
            // This mark comes only from udev's properties and has no sysfs fallback, so it stays
            // false when udevd does not run.
            u.portableDevice = Property(d.d, "ID_MTP_DEVICE") == "1";
            std::string bus = Attribute(d.d, "busnum");
            if (bus.empty()) bus = Property(d.d, "BUSNUM");
            std::string num = Attribute(d.d, "devnum");
            if (num.empty()) num = Property(d.d, "DEVNUM");
            // sysfs writes these plainly and udev with leading zeros, as "001"; NumberFrom gives 1
            // for both.
            u.busNumber = NumberFrom(bus);
            u.deviceNumber = NumberFrom(num);
            std::string man = Attribute(d.d, "manufacturer");
            if (man.empty()) man = DecodeUdevEncoded(Property(d.d, "ID_VENDOR_ENC"));
            std::string prod = Attribute(d.d, "product");
            if (prod.empty()) prod = DecodeUdevEncoded(Property(d.d, "ID_MODEL_ENC"));
            u.manufacturer = FromNarrow(TrimBlanks(man));
            u.product = FromNarrow(TrimBlanks(prod));
            u.hardwareId = HardwareIdText(u.vendorId, u.productId);
            out.push_back(u);
        }
        return out;
    }

    // The watch reads the same table as the queries, so a reported change can be seen in the next
    // list.
    std::unique_ptr<IVolumeWatch> CreateWatch() override {
        return std::make_unique<CUdevVolumeWatch>(m_table);
    }
    bool IsSimulated() const override { return false; }

private:
    std::string m_table;
};
} // namespace

std::unique_ptr<IVolumeSource> CreateUdevVolumeSource(const std::string& mountTable) {
    return std::make_unique<CUdevVolumeSource>(mountTable);
}
