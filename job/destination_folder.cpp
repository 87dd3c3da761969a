#include "job/destination_folder.h"

#include <ctime>
#include <sys/stat.h>

#include "job/settings_rules.h"

XpString FolderDateText(const XpDateTime& date) {
    XpString text;
    text.Format(L"%04d-%02d-%02d", date.GetYear(), date.GetMonth(), date.GetDay());
    return text;
}

namespace {
// The last write time as a calendar date in UTC, as the file system keeps it.
bool FileDateUtc(const XpString& path, XpDateTime& out) {
    struct stat st {};
    if (stat(ToUtf8(path.ToView()).c_str(), &st) != 0) return false;
    struct tm parts {};
    time_t t = st.st_mtim.tv_sec;
    if (!gmtime_r(&t, &parts)) return false;
    return out.Set(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min, parts.tm_sec);
}
} // namespace

XpDateTime PhotoFolderDate(const XpString& sourcePath,
                           const std::function<bool(const XpString&, XpDateTime&)>& readExifDate) {
    XpDateTime date;
    if (readExifDate && readExifDate(sourcePath, date) && date.IsValid()) return date;
    date = XpDateTime();
    if (FileDateUtc(sourcePath, date) && date.IsValid()) return date;
    return XpDateTime::Now();
}

XpString TodayFolderName() {
    return FolderDateText(XpDateTime::Now()) + L" ";
}

XpString PhotoFolderName(const FolderRuleInput& in) {
    XpString name;
    switch (in.mode) {
    case 0:
        name = FolderDateText(PhotoFolderDate(in.sourcePath, in.readExifDate));
        break;
    case 2:
        name = SanitizeFolderName(in.userName);
        if (name.IsEmpty())
            name = in.emptyNameDate.IsEmpty() ? TodayFolderName() : in.emptyNameDate;
        break;
    default:
        name = SanitizeFolderName(in.parentName);
        if (name.IsEmpty()) name = FolderDateText(PhotoFolderDate(in.sourcePath, in.readExifDate));
        break;
    }
    if (name.Length() > kMaxPlayerFolderNameLength) name = name.Left(kMaxPlayerFolderNameLength);
    return name;
}

XpString BuildDestinationFolder(const XpString& location, SendKind kind,
                                const XpString& folderName) {
    XpString folder = location;
    if (kind == SendKind::Video)
        folder += L"VIDEO/QZB/";
    else
        folder += L"DCIM/" + folderName + L"/";
    return folder;
}
