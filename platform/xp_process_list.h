// Running processes by their executable's file name, read from /proc.
#pragma once

#include <string>
#include <vector>

// The file name of each running process's executable that this user may read
// (one entry a process; a replaced executable keeps its name).
std::vector<std::string> XpRunningExecutableNames();
// A process whose executable's file name is exactly name runs.
bool XpIsProcessRunning(const std::string& name);
