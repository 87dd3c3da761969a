/*
 * Loads the UI texts into one process-wide table and serves them by index or key. Loading finds
 * the file beside the program, reads the keys in their fixed order, checks each text used as a
 * format and appends it, so a text's place in the table equals its key's index. The first problem
 * ends the load with a diagnostic. Lookups take no lock, so loading must be finished before other
 * threads ask for texts.
 */
#include "uistrings/ui_strings.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/xp_path.h"
#include "platform/xp_program_folder.h"
#include "uistrings/ui_string_file.h"
#include "uistrings/ui_string_formats.h"

namespace {

// Never freed: a worker still running at exit may look a text up.
std::vector<XpString>& Table() {
    static auto* table = new std::vector<XpString>;
    return *table;
}

// The diagnostic is optional, so callers may pass null through unchecked.
void Tell(XpString* diagnostic, const std::string& text) {
    if (diagnostic) *diagnostic = FromUtf8(text);
}

std::string Hex(XpResult r) {
    char buffer[16];
    // Pads to at least four digits: 5 becomes "0x0005".
    snprintf(buffer, sizeof(buffer), "0x%04X", r);
    return buffer;
}

} // namespace

XpString UiStringFilePath() {
    const std::string folder = XpProgramFolder();
    // Without this test an empty folder would turn into a path at the file system root.
    if (folder.empty()) return XpString();
    const std::string path = folder + "/" + ToUtf8(kUiStringFileName);
    struct stat st {};
    // A directory or other non-regular file of that name counts as not found.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return XpString();
    return FromUtf8(path);
}

HRESULT LoadUiStrings(XpString* diagnostic) {
    const XpString path = UiStringFilePath();
    if (path.IsEmpty()) {
        Tell(diagnostic, "the string file " + ToUtf8(kUiStringFileName) +
                             " is not in the program's folder " + XpProgramFolder());
        // LoadUiStringsFrom, which otherwise empties the table, is not reached on this path, so
        // texts of an earlier load are dropped here.
        Table().clear();
        return E_FAIL;
    }
    return LoadUiStringsFrom(path, diagnostic);
}

HRESULT LoadUiStringsFrom(const XpString& path, XpString* diagnostic) {
    std::vector<XpString>& table = Table();
    table.clear();
    const std::string where = ToUtf8(path.ToView());
    if (path.IsEmpty()) {
        Tell(diagnostic, "no string file given");
        return E_FAIL;
    }
    CUiStringFile file;
    if (!file.Load(path)) {
        Tell(diagnostic,
             "the string file " + where + " could not be read (" + Hex(file.LastResult()) + ")");
        return E_FAIL;
    }
    // The null end marker stops the loop; i serves both as key index and as index for the argument
    // lookup.
    for (int i = 0; kUiStringKeys[i] != nullptr; ++i) {
        const std::string key = ToUtf8(kUiStringKeys[i]);
        const XpString text = file.ReadText(kUiStringKeys[i]);
        // An empty text has two causes, a missing entry or circular references, and CycleSeen()
        // tells which one to report.
        if (text.IsEmpty()) {
            Tell(diagnostic,
                 file.CycleSeen()
                     ? "the string file " + where + ": the references of key \"" + key +
                           "\" run in a circle"
                     : "the string file " + where + " has no text for key \"" + key + "\"");
            return E_FAIL;
        }
        // Only a text used as a format is checked as one; a text that takes
        // no arguments is shown as written.
        std::string why;
        const char* arguments = UiStringArguments(i);
        if (*arguments != '\0' && !UiFormatMatches(text, arguments, &why)) {
            Tell(diagnostic,
                 "the string file " + where + ": the text of key \"" + key + "\" " + why);
            return E_FAIL;
        }
        table.push_back(text);
    }
    return S_OK;
}

// The pointer leads into the table's own string, so a later load, which clears the table,
// invalidates it.
const wchar_t* UiStringAt(int index) {
    const std::vector<XpString>& table = Table();
    // The negative test comes first, because the cast would turn -1 into a huge size.
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return L"";
    return table[static_cast<size_t>(index)].Data();
}

const wchar_t* UiString(const wchar_t* key) {
    // An unknown key gives index -1, which UiStringAt answers with "".
    return UiStringAt(UiStringIndex(key));
}
