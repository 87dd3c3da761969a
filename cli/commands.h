// The subcommands of zpexport. Each returns the process exit code.
#pragma once

struct CliCommand {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv); // argv[0] is the subcommand's name
};

// Exit code of a usage error, as sysexits.h has it.
constexpr int kExitUsage = 64;

// Subcommands register themselves with a static CliRegistration in their own file.
struct CliRegistration {
    explicit CliRegistration(const CliCommand& command);
};
