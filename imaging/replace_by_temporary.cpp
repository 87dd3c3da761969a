#include "imaging/replace_by_temporary.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/xp_error_map.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

XpResult ReplaceByTemporary(const XpString& path, const XpString& prefix, const XpString& suffix,
                            const std::function<XpResult(XpFile&)>& write) {
    XpString folder = GetDirectory(path);
    if (folder.IsEmpty()) folder = L"./";
    // The temporary's name fits NAME_MAX however long the target's is: its
    // prefix is cut, whole characters at a time (ten bytes left for the number).
    std::wstring start(prefix.ToView());
    const size_t room =
        245 > ToUtf8(suffix.ToView()).size() ? 245 - ToUtf8(suffix.ToView()).size() : 0;
    while (!start.empty() && ToUtf8(start).size() > room)
        start.pop_back();
    const XpString temp = MakeUniqueFileName(folder, start.c_str(), 0, L"", suffix);
    if (temp.IsEmpty()) return XpErr_CannotWrite;
    XpFile file;
    XpResult r = file.Open(temp, XpOpen_Write);
    if (r == XpOk) {
        r = write(file);
        const XpResult c = file.Close();
        if (r == XpOk) r = c;
    }
    // One rename(2) over the target: it is replaced whole or not at all.
    if (r == XpOk && std::rename(ToUtf8(temp.ToView()).c_str(), ToUtf8(path.ToView()).c_str()) != 0)
        r = XpMapErrno(errno);
    if (r != XpOk) std::remove(ToUtf8(temp.ToView()).c_str());
    return r;
}
