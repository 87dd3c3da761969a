/*
 * Keeps the state that player discovery reads and updates, starting from the stored settings, and
 * prints the candidates it considered. The owner takes over the transport's reference: it is
 * released on replacement or destruction.
 */
#include "cli/player_lookup.h"

#include <cstdio>

#include "job/settings_rules.h"

CConsoleDiscoveryOwner::CConsoleDiscoveryOwner() {
    const ExporterSettings settings = LoadSettings();
    m_lastDrive = settings.lastPlayerDrive;
    m_ignoreCheck = settings.ignoreDeviceCheck != 0;
}

CConsoleDiscoveryOwner::~CConsoleDiscoveryOwner() {
    if (m_transport) m_transport->Release();
}

void CConsoleDiscoveryOwner::ReplaceTransport(ITransport* transport) {
    // Being handed the current transport again must not release it, or m_transport would dangle.
    if (m_transport && m_transport != transport) m_transport->Release();
    m_transport = transport;
}

void CConsoleDiscoveryOwner::SetLastPlayerDrive(const XpString& folder) {
    // Settings are written only when the folder really changes.
    if (folder == m_lastDrive) return;
    m_lastDrive = folder;
    SaveLastPlayerDrive(folder);
}

void PrintCandidates(const std::vector<DiscoveryCandidate>& candidates, std::FILE* out) {
    for (const DiscoveryCandidate& c : candidates) {
        std::fprintf(out, "%-8s %s", c.taken ? "taken" : "skipped",
                     ToUtf8(c.what.ToView()).c_str());
        if (!c.detail.IsEmpty()) std::fprintf(out, " [%s]", ToUtf8(c.detail.ToView()).c_str());
        std::fprintf(out, ": %s\n", ToUtf8(c.reason.ToView()).c_str());
    }
}
