// The two file-backed hives: where they are, reading under a shared lock and
// atomic, serialised updates.
#pragma once

#include <functional>
#include <string>

#include "platform/xp_registry_format.h"
#include "platform/xp_result.h"

constexpr int kXpRegistryMachine = 1; // any other root is the current user

// $TOLM_USER_REGISTRY, else $XDG_CONFIG_HOME/tolm/registry.ini, else
// ~/.config/tolm/registry.ini.
std::string XpUserHivePath();
// $TOLM_MACHINE_REGISTRY, else etc/tolm/registry.ini of the install the
// program runs from when it exists, else /etc/tolm/registry.ini.
std::string XpMachineHivePath();
std::string XpHivePath(int root);

// Reads the hive under a shared lock. A missing, unreadable or damaged file
// reads as an empty hive; damaged (when given) tells which.
void XpReadHive(const std::string& path, XpHive& hive, bool* damaged = nullptr);

// Whether this process may replace the hive file.
bool XpHiveWritable(const std::string& path);

enum class XpHiveChange { Unchanged, Changed, Refused };

// Reads the hive under an exclusive lock, lets change edit it and, when it
// changed, replaces the file atomically. A file that does not parse is kept
// as <file>.damaged-<time> first. 0, or 0x8000 when refused or not written.
XpResult XpUpdateHive(const std::string& path, int root,
                      const std::function<XpHiveChange(XpHive&)>& change);
