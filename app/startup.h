// The exporter's start: the instance decision, the string file, the checks of
// the suite, and then the window or the handoff.
#pragma once

// The whole program; returns the process's exit status (0 on every path).
int RunExporter(int argc, char** argv);

// The checks of the host browser, the suite's version and the converter, in
// that order: the message key of the first that fails, or null.
const wchar_t* StartupCheckFailure();
