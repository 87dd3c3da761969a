/*
 * Works out which folder on the player an item goes into. PhotoFolderName picks a rule by mode,
 * falls back to a date when a cleaned name is empty, and cuts the result; BuildDestinationFolder
 * then sets it under the location.
 */
#include "job/destination_folder.h"

#include "imaging/capture_date.h"
#include "job/settings_rules.h"

XpString FolderDateText(const XpDateTime& date) {
    XpString text;
    text.Format(L"%04d-%02d-%02d", date.GetYear(), date.GetMonth(), date.GetDay());
    return text;
}

XpDateTime PhotoFolderDate(const XpString& sourcePath,
                           const std::function<bool(const XpString&, XpDateTime&)>& readExifDate) {
    XpDateTime date;
    // A reader that reports success but delivers an invalid date is treated like one that found
    // none.
    if (readExifDate && readExifDate(sourcePath, date) && date.IsValid()) return date;
    // The modification time stands in for the capture date, in local time as
    // the date written into the photo and compared on the player.
    date = XpDateTime();
    // The reset above drops whatever an unsuccessful reader may have left in date.
    if (GetFileModificationDate(sourcePath, &date) && date.IsValid()) return date;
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
        // The date kept for the job is preferred to today's, so photos planned before and after
        // midnight share one folder.
        if (name.IsEmpty())
            name = in.emptyNameDate.IsEmpty() ? TodayFolderName() : in.emptyNameDate;
        break;
    // Mode 1 and unknown modes alike use the parent folder's name.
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
    // Videos ignore folderName; the other kinds go under DCIM.
    if (kind == SendKind::Video)
        folder += L"VIDEO/QZB/";
    else
        folder += L"DCIM/" + folderName + L"/";
    return folder;
}
