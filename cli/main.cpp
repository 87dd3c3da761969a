// zpexport: the exporter's headless front end.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands.h"

namespace {
std::vector<CliCommand>& Commands() {
    static std::vector<CliCommand> commands;
    return commands;
}

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: zpexport COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : Commands())
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
}
} // namespace

CliRegistration::CliRegistration(const CliCommand& command) { Commands().push_back(command); }

int main(int argc, char** argv) {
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
    for (const auto& c : Commands())
        if (!std::strcmp(c.name, argv[1]))
            return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "zpexport: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
