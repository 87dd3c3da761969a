// zpexport's subcommand table and the dispatch to them.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {
constexpr CliCommand kCommands[] = {
    {"convert", "convert one video to WMV with the suite's converter", RunConvert},
    {"devices", "list the players discovery finds and why; --watch follows them", RunDevices},
    {"export", "write photos and videos to the player", RunExport},
    {"inspect", "show format, size, orientation and dates of files", RunInspect},
    {"prepare", "make one photo ready for the player", RunPrepare},
};

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: zpexport COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
}
} // namespace

int RunZpexport(int argc, char** argv) {
    // A dead child or reader, or a file past the size limit, is a failed write,
    // not a dead program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        PrintUsage(stdout);
        return 0;
    }
    for (const auto& c : kCommands)
        if (!std::strcmp(c.name, argv[1])) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "zpexport: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
