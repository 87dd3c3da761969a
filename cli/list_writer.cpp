#include "cli/list_writer.h"

#include "imaging/capture_date.h"
#include "imaging/format_checker.h"
#include "platform/xp_temp.h"
#include "plist/content_info_xml.h"

XpResult WriteContentListFor(const std::vector<XpString>& files, XpString* path) {
    ContentInfoXml doc;
    XpResult r = doc.WriteHeader(L"zpexport");
    if (r != XpOk) return r;
    XpIniElement* group = doc.AddGroup(L"zpexport");
    if (!group) return XpErr_NoMemory;
    for (const XpString& file : files) {
        XpDateTime date;
        if (!GetCaptureDate(file, &date)) date = XpDateTime();
        const auto kind = static_cast<int32_t>(XpFormatChecker::DetectFormat(file));
        XpIniElement* content = doc.AddContent(group, kind, date);
        if (!content) return XpErr_NoMemory;
        r = doc.AppendFilePath(content, file);
        if (r != XpOk) return r;
    }
    const XpString listPath = XpMakeTempFile(L"list-", L".xml");
    if (listPath.IsEmpty()) return XpErr_Failed;
    r = doc.Save(listPath);
    if (r != XpOk) return r;
    if (path) *path = listPath;
    return XpOk;
}
