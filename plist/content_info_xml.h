// The content-information list: the property list in which the host browser
// names the files to export, grouped, with their capture dates and kinds.
#pragma once

#include <cstdint>

#include "platform/xp_datetime.h"
#include "platform/xp_string.h"
#include "plist/xp_ini_dict.h"

// Key names of the list.
inline constexpr const wchar_t* kContentInfoFileType = L"ContentInfoXML";

class ContentInfoXml : public XpIniDict {
public:
    ContentInfoXml() = default;

    // Readers. Each takes the document or an element another reader returned.
    int GroupCount();                      // -1 without ContentsGroupList
    XpIniElement* GroupAt(int index);      // null when missing
    int ContentCount(XpIniElement* group); // -1 for a null group or no ContentsList
    XpIniElement* ContentAt(XpIniElement* group, int index); // null when missing
    int FileCount(XpIniElement* content);                    // 0 without Files
    XpResult GetFilePath(XpIniElement* content, int index, XpString* path);
    // 0x8502 without Files or DateTimeOriginal, 0x8501 when it is not a real.
    // The date is invalid outside the automation date range.
    XpResult GetDateTimeOriginal(XpIniElement* content, XpDateTime* date);
    // 0x8502 without Files or ContentType, 0x8509 when it needs more than 32 bits.
    XpResult GetContentType(XpIniElement* content, int32_t* type);
    XpResult GetSelected(XpIniElement* content, bool* selected);
    XpResult GetDuration(XpIniElement* content, double* seconds);
    // The first group whose GroupName equals name; null when none.
    XpIniElement* FindGroup(const wchar_t* name);

    // Writers, building the layout the host browser writes.
    // XMLFileType, SourceApp and the optional ImportDirPath and DatabaseID
    // (null leaves them out). FolderList and ContentsGroupList are made by
    // the first folder or group.
    XpResult WriteHeader(const wchar_t* sourceApp, const wchar_t* importDirPath = nullptr,
                         const wchar_t* databaseId = nullptr);
    XpResult AddFolder(const wchar_t* path, int64_t parentId);
    // A group with its GroupName and an empty ContentsList; null on failure.
    XpIniElement* AddGroup(const wchar_t* name);
    // A content with Selected, an empty Files, DateTimeOriginal (left out for
    // an invalid date) and ContentType; null on failure.
    XpIniElement* AddContent(XpIniElement* group, int32_t contentType, const XpDateTime& dateTaken,
                             bool selected = true);
    XpResult AppendFilePath(XpIniElement* content, const wchar_t* path);
    XpResult SetDuration(XpIniElement* content, double seconds);
};
