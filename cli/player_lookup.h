// Finding the player the way the window does, for the command line: a
// removable volume of the family first, then a portable device.
#pragma once

#include <memory>
#include <vector>

#include "device/player_discovery.h"

// Holds what discovery finds: the transport, the device location and the
// stored last player folder, which it saves when a new one is taken.
class CConsoleDiscoveryOwner final : public IDiscoveryOwner {
public:
    CConsoleDiscoveryOwner();
    ~CConsoleDiscoveryOwner() override;

    XpString DeviceLocationText() const override { return m_location; }
    XpString LastPlayerDrive() const override { return m_lastDrive; }
    bool IgnoreDeviceCheck() const override { return m_ignoreCheck; }
    void PlayerNotReady() override { m_ready = false; }
    void ReplaceTransport(ITransport* transport) override;
    void SetDeviceLocation(const XpString& location) override { m_location = location; }
    void SetLastPlayerDrive(const XpString& folder) override;
    void PlayerReady() override { m_ready = true; }

    bool Ready() const { return m_ready; }
    ITransport* Transport() const { return m_transport; }

private:
    ITransport* m_transport = nullptr;
    XpString m_location;
    XpString m_lastDrive;
    bool m_ignoreCheck = false;
    bool m_ready = false;
};

// One line per candidate: "taken" or "skipped", what, its identity, why.
void PrintCandidates(const std::vector<DiscoveryCandidate>& candidates, std::FILE* out);
