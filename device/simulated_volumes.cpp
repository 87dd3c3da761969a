// Simulated removable volumes: a file with one volume a line,
//   mount folder <TAB> bus type <TAB> vendor id <TAB> product id <TAB> vendor name <TAB> product
//   name
// (bus type 3 is USB; the ids in hexadecimal). A line without tabs is split at
// blanks, its last field taking the rest. Empty lines and lines starting with
// '#' are skipped. A line added is an arrival, a line removed a removal.
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "device/device_text.h"
#include "device/inotify_folder_watch.h"
#include "device/volume_source.h"
#include "platform/xp_number.h"

namespace {
// One tab anywhere in the line selects the first mode. There an empty field keeps its place: "/m",
// "3", nothing and "1a" between tabs give four fields, the third empty, so the later ones are not
// shifted.
std::vector<std::string> SplitLine(const std::string& line) {
    std::vector<std::string> fields;
    if (line.find('\t') != std::string::npos) {
        std::stringstream in(line);
        std::string field;
        while (std::getline(in, field, '\t'))
            fields.push_back(TrimBlanks(field));
        return fields;
    }
    size_t at = 0;
    // Stops at five fields so that the sixth may hold blanks: "/m usb 12 34 Acme Red Stick" ends
    // with the single field "Red Stick".
    while (at < line.size() && fields.size() < 5) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size()) break;
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    std::string rest = TrimBlanks(at < line.size() ? line.substr(at) : std::string());
    if (!rest.empty()) fields.push_back(rest);
    return fields;
}

// An id that does not parse becomes 0xFFFFFFFF. That lies above 0xFFFF, so UsbDevices leaves the
// volume out while MountedVolumes still lists it.
uint32_t IdOf(const std::string& text) {
    auto id = ParseHexId(text);
    return id ? *id : 0xFFFFFFFF;
}

std::vector<std::string> ReadLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = TrimBlanks(line);
        if (t.empty() || t[0] == '#') continue;
        // The trimmed copy serves the test only. The line is kept with its blanks, so a change of
        // spacing alone counts as a different line in Compare.
        lines.push_back(line);
    }
    return lines;
}

// Fields the line does not have leave their members at the defaults of VolumeInfo; a line with
// just a folder is still a volume, with bus type 0.
VolumeInfo VolumeOf(const std::string& line) {
    const std::vector<std::string> f = SplitLine(line);
    VolumeInfo v;
    if (f.empty()) return v;
    std::string folder = f[0];
    // GetStorageDeviceInfo adds a trailing slash to the folder it looks for and compares whole
    // strings, so a folder without one here would not be found.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    v.mountFolder = FromNarrow(folder);
    v.removable = true;
    v.identityKnown = true;
    int64_t bus = 0;
    if (f.size() > 1) {
        if (f[1] == "usb" || f[1] == "USB")
            bus = kBusTypeUsb;
        else if (!XpParseInt(f[1], bus))
            bus = 0;
    }
    v.busType = static_cast<int>(bus);
    if (f.size() > 2) v.vendorId = IdOf(f[2]);
    if (f.size() > 3) v.productId = IdOf(f[3]);
    if (f.size() > 4) v.vendorName = FromNarrow(f[4]);
    if (f.size() > 5) v.productName = FromNarrow(f[5]);
    v.deviceKey = "sim:" + folder;
    return v;
}

// "vols.txt" gives ".", "/vols.txt" gives "/" and "/tmp/vols.txt" gives "/tmp"; the root case is
// separate because the cut would leave an empty string.
std::string FolderOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string NameOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

class CSimulatedVolumeWatch final : public IVolumeWatch {
public:
    // m_watch is constructed before the lines are read. In the other order an edit between the two
    // steps could go unnoticed.
    explicit CSimulatedVolumeWatch(const std::string& file)
        : m_file(file), m_watch(FolderOf(file), NameOf(file)) {
        for (const auto& l : ReadLines(m_file))
            m_lines.insert(l);
    }
    std::vector<Watched> Descriptors() const override { return {{m_watch.Fd(), POLLIN}}; }
    void OnReady(size_t, std::vector<VolumeChange>& changes) override {
        if (m_watch.Drain()) Compare(changes);
    }
    void MountTableChanged(std::vector<VolumeChange>& changes) override { Compare(changes); }
    bool Complete() const override { return m_watch.Fd() >= 0; }

private:
    // Compares counts, so one of two equal lines going away is a removal too. A call reports at
    // most one removal and one arrival, removal first: from A, B to B, C, D gives one of each, and
    // so does editing a line. A file that cannot be opened reads as having no lines.
    void Compare(std::vector<VolumeChange>& changes) {
        std::multiset<std::string> now;
        for (const auto& l : ReadLines(m_file))
            now.insert(l);
        for (const auto& l : m_lines)
            if (now.count(l) < m_lines.count(l)) {
                changes.push_back(VolumeChange::Removal);
                break;
            }
        for (const auto& l : now)
            if (m_lines.count(l) < now.count(l)) {
                changes.push_back(VolumeChange::Arrival);
                break;
            }
        // The new lines become the base of the next comparison, so a difference is reported once.
        m_lines = std::move(now);
    }

    std::string m_file;
    CInotifyFolderWatch m_watch;
    std::multiset<std::string> m_lines;
};

class CSimulatedVolumeSource final : public IVolumeSource {
public:
    explicit CSimulatedVolumeSource(std::string file) : m_file(std::move(file)) {}

    std::vector<VolumeInfo> MountedVolumes() override {
        std::vector<VolumeInfo> out;
        for (const auto& l : ReadLines(m_file)) {
            VolumeInfo v = VolumeOf(l);
            // A line that starts with a tab has an empty first field, hence no mount folder, and
            // is dropped here.
            if (!v.mountFolder.IsEmpty()) out.push_back(v);
        }
        return out;
    }
    std::vector<UnmountedVolume> UnmountedVolumes() override { return {}; }
    std::vector<UsbDeviceInfo> UsbDevices() override {
        std::vector<UsbDeviceInfo> out;
        for (const VolumeInfo& v : MountedVolumes()) {
            // The range test must come before the casts below: 0xFFFFFFFF cut to 16 bits would
            // pass for the id 0xFFFF.
            if (v.busType != kBusTypeUsb || v.vendorId > 0xFFFF || v.productId > 0xFFFF) continue;
            UsbDeviceInfo d;
            d.syspath = v.deviceKey;
            d.vendorId = static_cast<uint16_t>(v.vendorId);
            d.productId = static_cast<uint16_t>(v.productId);
            d.manufacturer = v.vendorName;
            d.product = v.productName;
            d.hardwareId = HardwareIdText(d.vendorId, d.productId);
            out.push_back(d);
        }
        return out;
    }
    // Each watch takes the file's lines at its creation as its base, so changes made before this
    // call are not reported by it.
    std::unique_ptr<IVolumeWatch> CreateWatch() override {
        return std::make_unique<CSimulatedVolumeWatch>(m_file);
    }
    bool IsSimulated() const override { return true; }

private:
    std::string m_file;
};
} // namespace

std::unique_ptr<IVolumeSource> CreateSimulatedVolumeSource(const std::string& file) {
    return std::make_unique<CSimulatedVolumeSource>(file);
}

std::unique_ptr<IVolumeSource> CreateVolumeSourceFromEnvironment() {
    const char* simulated = std::getenv("TOLM_SIMULATED_VOLUMES");
    // A variable that is set but empty counts as unset and leads to the udev source.
    if (simulated && *simulated) return CreateSimulatedVolumeSource(simulated);
    return CreateUdevVolumeSource();
}
