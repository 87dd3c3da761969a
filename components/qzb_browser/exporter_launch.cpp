/*
 * Finds the suite's programs and starts the exporter with a content list. The paths are worked out
 * anew on each call, so a changed registry value takes effect without a restart.
 */
#include "exporter_launch.h"

#include <memory>
#include <vector>

#include "platform/xp_program_folder.h"
#include "platform/xp_registry.h"
#include "platform/xp_spawn.h"

namespace {
std::string SuiteFolder() {
    std::unique_ptr<XpRegistry, decltype(&XpRegistry::DestroyRegistry)> key(
        XpRegistry::CreateRegistry(L"Software\\Tolm Corporation\\Tolmview", kXpRegistryMachine,
                                   kXpRegistryRead),
        &XpRegistry::DestroyRegistry);
    std::string folder;
    if (key && key->HasValue(L"InstalledLocation"))
        folder = ToUtf8(key->GetString(L"InstalledLocation", XpString()).ToView());
    // Reached when the machine-wide value is missing or empty. For a program folder
    // /opt/suite/browser the cut after the last slash leaves /opt/suite/.
    if (folder.empty()) {
        // <suite>/browser/qzb-browser → <suite>
        folder = XpProgramFolder();
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return std::string();
        folder.resize(slash + 1);
    }
    // ExporterPath and ExtractorPath append directly to this result, so it must end in a slash.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
} // namespace

std::string ExporterPath() {
    return SuiteFolder() + "zpexporter/qzb-exporter";
}

std::string ExtractorPath() {
    return SuiteFolder() + "zpexporter/qzb-movie-extractor";
}

bool StartExporter(const std::string& listPath) {
    const std::string path = ExporterPath();
    return XpStartProgram(path, {path, "/browser", "/input", listPath});
}

void ReapExporters() {
    XpReapStartedPrograms();
}
