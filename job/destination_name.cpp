/*
 * Decides whether a path can be sent and what its file is called on the player. PlayerFileName
 * cleans the stem, then settles the extension and shortens last, so the length test sees the
 * finished name.
 */
#include "job/destination_name.h"

#include "job/settings_rules.h"
#include "platform/xp_file_operation.h"

namespace {
bool EndsWithNoCase(const XpString& text, const wchar_t* suffix) {
    XpString s(suffix);
    if (text.Length() < s.Length()) return false;
    return text.Right(s.Length()).CompareNoCase(suffix) == 0;
}

// The extension must follow a dot that is not the name's first character.
XpString WithoutExtension(const XpString& name) {
    // "a.b.jpg" gives "a.b", while ".jpg" has its dot at 0 and stays whole.
    int dot = name.FindLast(L'.');
    return dot > 0 ? name.Left(dot) : name;
}

// The stem without what a FAT player refuses, by the rule of folder names;
// "_" when nothing is left.
XpString CleanedForThePlayer(const XpString& name) {
    const XpString stem = WithoutExtension(name);
    XpString clean = SanitizeFolderName(stem);
    if (clean.IsEmpty()) clean = L"_";
    // The extension is cut from the original name by the original stem's length, since cleaning
    // may have changed the length of clean.
    return clean + name.Mid(stem.Length());
}
} // namespace

SendKind SendKindOf(const XpString& path, const std::function<bool(const XpString&)>& isMovieName) {
    if (path.IsEmpty() || !IsFile(path)) return SendKind::Other;
    if (EndsWithNoCase(path, L".JPG") || EndsWithNoCase(path, L".JPE") ||
        EndsWithNoCase(path, L".JPEG"))
        return SendKind::Photo;
    if (isMovieName && isMovieName(path)) return SendKind::Video;
    return SendKind::Other;
}

XpString PlayerFileName(const XpString& sourceName, SendKind kind) {
    XpString name = CleanedForThePlayer(sourceName);
    const wchar_t* ext = kind == SendKind::Video ? L".WMV" : L".JPG";
    if (kind == SendKind::Video) {
        // "clip.avi" becomes "clip.WMV", but "clip.wmv" keeps its lower case.
        if (!EndsWithNoCase(name, L".WMV")) name = WithoutExtension(name) + ext;
    } else if (EndsWithNoCase(name, L".JPE") || EndsWithNoCase(name, L".JPEG")) {
        name = WithoutExtension(name) + ext;
    }
    // "holiday_in_the_mountains.jpg" has 28 characters and becomes "holiday_in_the_m.JPG": 16 and
    // 4 make 20, within the limit.
    if (name.Length() > kMaxPlayerNameLength) name = name.Left(kCutPlayerNameLength) + ext;
    return name;
}

bool AppendCounter(XpString& text, int n) {
    if (text.IsEmpty() || n < 1 || n > kNameCandidates) return false;
    return text.AppendFormat(L"(%d)", n);
}
