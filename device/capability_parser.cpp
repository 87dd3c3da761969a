/*
 * Answers questions about a player by running XPath queries on its XML description, and chooses a
 * frame size for conversion. The constructor loads the document once, and both queries return
 * false if that failed. VideoLimitForPlayer needs no document, only a largest width and height
 * such as IsVideoSupported yields.
 */
#include "device/capability_parser.h"

#include "platform/xp_number.h"

#include <cstdlib>
#include <new>

namespace {
// Both outputs are written only on success; whether the numbers are positive is left to the
// caller.
bool ReadMaxDimension(const CQEXmlNodeWrapper& video, int* width, int* height) {
    CQEXmlNodeWrapper dimension =
        video.SelectSingleNode("VideoCapability/MaxDimension[@unit = \"pixels\"]");
    if (!dimension.IsValid()) return false;
    CQEXmlNodeWrapper w = dimension.SelectSingleNode("Width");
    CQEXmlNodeWrapper h = dimension.SelectSingleNode("Height");
    if (!w.IsValid() || !h.IsValid()) return false;
    XpString wText = w.GetText(), hText = h.GetText();
    if (wText.IsEmpty() || hText.IsEmpty()) return false;
    *width = XpLeadingInt(wText.Data());
    *height = XpLeadingInt(hText.Data());
    return true;
}
} // namespace

CQECapabilityXMLParser::CQECapabilityXMLParser(const XpString& path)
    : m_document(new (std::nothrow) CXmlDocumentWrapper) {
    if (m_document) m_loaded = m_document->Load(path, kMaxCapabilityFileBytes);
}

bool CQECapabilityXMLParser::IsPhotoSupported() const {
    if (!m_document || !m_loaded) return false;
    CQEXmlNodeWrapper root = m_document->GetDocumentElement();
    if (!root.IsValid()) return false;
    return root.SelectNodes("Device/PlaybackCapabilities/Image/Format[MIME-Type = \"image/jpeg\"]")
               .Count() > 0;
}

// Either pointer may be null. The outputs are zeroed first, so a false result leaves 0x0. The
// first matching entry with a usable size wins, not the largest.
bool CQECapabilityXMLParser::IsVideoSupported(int* width, int* height) const {
    int dummyW = 0, dummyH = 0;
    if (!width) width = &dummyW;
    if (!height) height = &dummyH;
    *width = 0;
    *height = 0;
    if (!m_document || !m_loaded) return false;
    CQEXmlNodeWrapper root = m_document->GetDocumentElement();
    if (!root.IsValid()) return false;
    CQEXmlNodeListWrapper videos = root.SelectNodes(
        "Device/PlaybackCapabilities/Video[.//Codec = \"VC1MP\" and .//Extension = \"wmv\"]");
    videos.Reset();
    for (size_t i = 0, n = videos.Count(); i < n; ++i) {
        CQEXmlNodeWrapper video = videos.NextNode();
        if (!video.IsValid()) continue;
        if (video.SelectSingleNode("Format[@comesfrom = \"rss\"]").IsValid()) continue;
        int w = 0, h = 0;
        if (ReadMaxDimension(video, &w, &h) && w > 0 && h > 0) {
            *width = w;
            *height = h;
            return true;
        }
    }
    return false;
}

VideoLimit VideoLimitForPlayer(int maxWidth, int maxHeight) {
    if (maxWidth >= 320 || maxHeight >= 240) {
        // Cross-multiplied in 64 bits to compare exactly: 480x270 gives 4320 on both sides, hence
        // 320x180, while 640x480 gives 320x240. Limits below both thresholds pass unchanged.
        bool wide = static_cast<long long>(maxWidth) * 9 == static_cast<long long>(maxHeight) * 16;
        return {320, wide ? 180 : 240};
    }
    return {maxWidth, maxHeight};
}
