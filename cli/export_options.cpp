/*
 * Turns the arguments of an export into an ExportOptions and stops at the first usage error with a
 * message for the caller. The loop offers each option to a shared matcher, which may also consume
 * the following argument, and passes the value on to the parser for that option. Settings the
 * command line leaves out stay unset, so the caller can tell them from chosen ones. The struct is
 * filled as parsing goes on, so after a failure it may hold part of the arguments.
 */
#include "cli/export_options.h"

#include <cstring>

#include "job/settings_rules.h"

const char* const kExportUsage =
    "usage: zpexport export [--player FOLDER] [--size qvga|vga|original]\n"
    "                       [--folder date|source|name=NAME] (LIST.xml | FILE-OR-FOLDER...)\n"
    "  writes photos and videos to the player mounted at FOLDER, or without --player\n"
    "  to the player discovery finds (a drive first, then a portable device); the\n"
    "  input is one content-information list, or photo and video files and folders\n";

namespace {
// "--name VALUE" or "--name=VALUE"; false when arg is not that option.
bool TakeValue(const char* name, int argc, char** argv, int& i, std::optional<std::string>* value) {
    const size_t n = std::strlen(name);
    const char* arg = argv[i];
    if (std::strncmp(arg, name, n) != 0) return false;
    // Only the first equals sign after the option name splits: --folder=name=Trip gives the value
    // name=Trip.
    if (arg[n] == '=') {
        *value = std::string(arg + n + 1);
        return true;
    }
    // A longer word that merely starts with the name, such as --sizes for --size, is not this
    // option.
    if (arg[n] != '\0') return false;
    // The separate form moves the caller's index on, so the loop does not see the value again as
    // an input. The next argument is taken even when it starts with a dash.
    if (i + 1 < argc)
        *value = std::string(argv[++i]);
    else
        value->reset();
    // True with an unset value means that the option stood last without one; the caller words the
    // error.
    return true;
}

bool ParseSize(const std::string& text, ExportOptions* options) {
    static const struct {
        const char* name;
        int size;
    } sizes[] = {{"qvga", 0}, {"vga", 1}, {"original", 2}};
    for (const auto& s : sizes)
        if (text == s.name) {
            options->photoSize = s.size;
            return true;
        }
    return false;
}

bool ParseFolder(const std::string& text, ExportOptions* options, std::string* error) {
    if (text == "date") {
        options->folderMode = kFolderByDate;
        return true;
    }
    if (text == "source") {
        options->folderMode = kFolderBySource;
        return true;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the 5 below skips the same prefix.
    if (text.rfind("name=", 0) != 0) {
        *error = "--folder takes date, source or name=NAME";
        return false;
    }
    const XpString name = SanitizeFolderName(FromNarrow(text.c_str() + 5));
    if (name.IsEmpty()) {
        *error = "--folder name= needs a name that is left after removing \" * / : < > ? \\ | "
                 "and leading and trailing spaces and full stops";
        return false;
    }
    // The length is checked after cleaning, so removed characters do not count towards the limit.
    if (name.Length() > kMaxFolderNameLength) {
        *error =
            "--folder name= takes at most " + std::to_string(kMaxFolderNameLength) + " characters";
        return false;
    }
    options->folderMode = kFolderByName;
    options->folderName = name;
    return true;
}
} // namespace

bool ParseExportOptions(int argc, char** argv, ExportOptions* options, std::string* error) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone dash counts as an input, and so does everything after a bare double dash, which
        // lets names starting with a dash through.
        if (endOfOptions || arg[0] != '-' || arg[1] == '\0') {
            options->inputs.emplace_back(arg);
            continue;
        }
        if (!std::strcmp(arg, "--")) {
            endOfOptions = true;
            continue;
        }
        std::optional<std::string> value;
        if (TakeValue("--player", argc, argv, i, &value)) {
            if (!value || value->empty()) {
                *error = "--player needs a folder";
                return false;
            }
            // A repeated option overwrites the earlier value, so the last one wins.
            options->player = *value;
        } else if (TakeValue("--size", argc, argv, i, &value)) {
            if (!value || !ParseSize(*value, options)) {
                *error = "--size takes qvga, vga or original";
                return false;
            }
        } else if (TakeValue("--folder", argc, argv, i, &value)) {
            if (!value) {
                *error = "--folder takes date, source or name=NAME";
                return false;
            }
            if (!ParseFolder(*value, options, error)) return false;
        } else {
            *error = std::string("unknown option ") + arg;
            return false;
        }
    }
    if (options->inputs.empty()) {
        *error = "nothing to export: name a list, or photo and video files or folders";
        return false;
    }
    return true;
}
