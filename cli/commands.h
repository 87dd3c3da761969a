// The subcommands of zpexport. Each returns the process exit code.
#pragma once

struct CliCommand {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv); // argv[0] is the subcommand's name
};

// Exit code of a usage error, as sysexits.h has it.
constexpr int kExitUsage = 64;

// One function per subcommand, each in its own file.
int RunConvert(int argc, char** argv);
int RunDevices(int argc, char** argv);
int RunExport(int argc, char** argv);
int RunInspect(int argc, char** argv);
int RunPrepare(int argc, char** argv);

// The whole program: argv[1] names the subcommand.
int RunZpexport(int argc, char** argv);
