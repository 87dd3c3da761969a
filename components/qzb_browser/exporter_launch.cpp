#include "exporter_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/xp_program_folder.h"
#include "platform/xp_registry.h"

extern char** environ;

namespace {
std::vector<pid_t> g_children;

std::string SuiteFolder() {
    std::unique_ptr<XpRegistry, decltype(&XpRegistry::DestroyRegistry)> key(
        XpRegistry::CreateRegistry(L"Software\\Tolm Corporation\\Tolmview", kXpRegistryMachine,
                                   kXpRegistryRead),
        &XpRegistry::DestroyRegistry);
    std::string folder;
    if (key && key->HasValue(L"InstalledLocation"))
        folder = ToUtf8(key->GetString(L"InstalledLocation", XpString()).ToView());
    if (folder.empty()) {
        // <suite>/browser/qzb-browser → <suite>
        folder = XpProgramFolder();
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return std::string();
        folder.resize(slash + 1);
    }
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
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {path.c_str(), "/browser", "/input", listPath.c_str(), nullptr};
    pid_t pid = 0;
    const int r = posix_spawn(&pid, path.c_str(), nullptr, &attributes,
                              const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (r != 0) return false;
    g_children.push_back(pid);
    return true;
}

void ReapExporters() {
    for (auto it = g_children.begin(); it != g_children.end();) {
        if (waitpid(*it, nullptr, WNOHANG) == *it)
            it = g_children.erase(it);
        else
            ++it;
    }
}
