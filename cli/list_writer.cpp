/*
 * Fills a content list in memory: a header, one group, then for each file an entry with its kind
 * and date, followed by its path. The first failure ends the work and leaves the earlier entries
 * in doc.
 */
#include "cli/list_writer.h"

#include "imaging/format_checker.h"
#include "job/photo_facts_reader.h"
#include "plist/content_info_xml.h"

XpResult BuildContentListFor(const std::vector<XpString>& files, ContentInfoXml& doc) {
    XpResult r = doc.WriteHeader(L"zpexport");
    if (r != XpOk) return r;
    XpIniElement* group = doc.AddGroup(L"zpexport");
    if (!group) return XpErr_NoMemory;
    for (const XpString& file : files) {
        XpDateTime date;
        // Starts again from a default date, so nothing a failed read may have left behind reaches
        // the list.
        if (!ReadExifCaptureDate(file, date)) date = XpDateTime();
        const auto kind = static_cast<int32_t>(XpFormatChecker::DetectFormat(file));
        XpIniElement* content = doc.AddContent(group, kind, date);
        if (!content) return XpErr_NoMemory;
        r = doc.AppendFilePath(content, file);
        if (r != XpOk) return r;
    }
    return XpOk;
}
