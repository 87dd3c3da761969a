// Shared pieces of the window's tests: private folders for the run, the
// string file, lists and a simulated player.
#pragma once

#include <string>
#include <vector>

#include "platform/xp_string.h"

// A fresh folder under the test run's private temporary folder, with "/".
std::string MakeTestFolder(const char* tag);
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// A content-information list naming the files (which need not exist).
std::string ContentListXml(const std::vector<std::string>& files);
// A simulated removable volume that is a player, listed in the file that
// TOLM_SIMULATED_VOLUMES names; returns the player's folder.
std::string MakeSimulatedPlayer(const char* tag);
void RemoveSimulatedPlayers();

std::string Narrow(const XpString& text);
XpString Ui(const char* key);
