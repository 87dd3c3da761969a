/*
 * Turns selected file paths into a content-information document, returned as text for a drag or
 * saved to a temporary file for the exporter. Build fills the document for both, so the two forms
 * have the same contents, and callers see any failure as an empty string.
 */
#include "content_list.h"

#include <cstdio>

#include "imaging/capture_date.h"
#include "imaging/format_checker.h"
#include "platform/xp_temp.h"
#include "plist/content_info_xml.h"

namespace {
bool Build(ContentInfoXml& doc, const std::vector<std::string>& files) {
    if (doc.WriteHeader(L"QZB - Qzabro") != XpOk) return false;
    XpIniElement* group = doc.AddGroup(L"Selection");
    if (!group) return false;
    for (const std::string& file : files) {
        const XpString path = FromNarrow(file);
        XpDateTime date;
        // A file without a capture date stays in the list, with a default-constructed date.
        if (!GetCaptureDate(path, &date)) date = XpDateTime();
        const auto kind = static_cast<int32_t>(XpFormatChecker::DetectFormat(path));
        XpIniElement* content = doc.AddContent(group, kind, date);
        // One file that cannot be added fails the whole list, so a partial selection is never
        // handed on.
        if (!content || doc.AppendFilePath(content, path.Data()) != XpOk) return false;
    }
    return true;
}
} // namespace

std::string ContentListFor(const std::vector<std::string>& files) {
    ContentInfoXml doc;
    std::string xml;
    if (!Build(doc, files) || doc.SaveToUtf8(&xml) != XpOk) return std::string();
    return xml;
}

std::string WriteContentListFile(const std::vector<std::string>& files) {
    ContentInfoXml doc;
    if (!Build(doc, files)) return std::string();
    const XpString path = XpMakeTempFile(L"selection-", L".xml");
    if (path.IsEmpty() || doc.Save(path) != XpOk) return std::string();
    return ToUtf8(path.ToView());
}
