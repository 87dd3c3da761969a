// Starting a program that lives on its own (a browser, an exporter): an
// argument vector, never a shell, and the signals a program expects.
#pragma once

#include <string>
#include <vector>

// Starts path with args (args[0] included); false when it could not start.
// The child is reaped by XpReapStartedPrograms once it has ended.
bool XpStartProgram(const std::string& path, const std::vector<std::string>& args);
void XpReapStartedPrograms();
