/*
 * Reads a list of simulated volumes from the file an environment variable names and picks a player
 * from it. The file is read again at each lookup, and sorting makes the choice independent of the
 * order of its lines.
 */
#include "app/simulated_player_lookup.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xp_file_operation.h"

namespace {
struct Volume {
    std::string folder;
    std::string bus;
    std::string product;
};

std::vector<Volume> ReadVolumes() {
    std::vector<Volume> volumes;
    const char* file = std::getenv("TOLM_SIMULATED_VOLUMES");
    if (!file || !*file) return volumes;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        // One tab anywhere makes the whole line tab-separated, so a folder name may then contain
        // spaces. Empty fields are dropped, which moves later ones up.
        const char sep = line.find('\t') != std::string::npos ? '\t' : ' ';
        while (std::getline(split, field, sep))
            if (!field.empty()) fields.push_back(field);
        if (fields.empty()) continue;
        Volume v;
        v.folder = fields[0];
        if (v.folder.back() != '/') v.folder += '/';
        if (fields.size() > 1) v.bus = fields[1];
        if (fields.size() > 5) v.product = fields[5];
        // Joins a product name split at the separators: "/mnt/p 3 a b c ZUMAPOD X" gives folder
        // "/mnt/p/", bus "3" and product "ZUMAPOD X".
        for (size_t i = 6; i < fields.size(); ++i)
            v.product += " " + fields[i];
        volumes.push_back(v);
    }
    return volumes;
}

bool IsPlayer(const Volume& v, int ignoreDeviceCheck) {
    if (!IsDirectory(FromNarrow(v.folder))) return false;
    if (ignoreDeviceCheck) return true;
    return v.bus == "3" && v.product.compare(0, 7, "ZUMAPOD") == 0;
}
} // namespace

XpString FindSimulatedPlayerFolder(const XpString& lastPlayerDrive, int ignoreDeviceCheck) {
    std::vector<Volume> volumes = ReadVolumes();
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume& a, const Volume& b) { return a.folder > b.folder; });
    // Compared exactly with the listed folders, so it needs the final "/" to match.
    const std::string last = ToUtf8(lastPlayerDrive.ToView());
    for (const Volume& v : volumes)
        if (v.folder == last && IsPlayer(v, ignoreDeviceCheck)) return FromNarrow(v.folder);
    for (const Volume& v : volumes)
        if (IsPlayer(v, ignoreDeviceCheck)) return FromNarrow(v.folder);
    return XpString();
}
