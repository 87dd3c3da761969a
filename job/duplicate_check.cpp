/*
 * Judges whether a file already on the player is the same photo or video as one to be sent, from
 * facts gathered beforehand. IsSamePhoto goes from the original date through the tags and stops at
 * the first difference; IsSameVideo needs equal duration and picture size. They treat gaps
 * differently: a tag absent from both photos counts as a match, but a property absent from either
 * video rules a match out.
 */
#include "job/duplicate_check.h"

#include "platform/clogger.h"

namespace {
// Absent in both passes, present in one differs, present in both must match.
template <typename T> bool SameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both sides are now either empty or filled, so the values are read only when both exist: 100
    // and 100 match, 100 and 200 do not.
    return !a.has_value() || *a == *b;
}

// The lookup of one tag on both sides, as the diagnostic log has it.
template <typename T>
void LogLookup(const char* function, const std::optional<T>& src, const std::optional<T>& dst) {
    ZP_LOG_AS(function, L"Output:pBaseSrc = 0x%x", src.has_value() ? 1u : 0u);
    ZP_LOG_AS(function, L"Output:pBaseDst = 0x%x", dst.has_value() ? 1u : 0u);
}
} // namespace

bool IsSamePhoto(const PhotoFacts& existing, const PhotoFacts& sent) {
    // The parameters come with the existing photo first, while the log calls the sent one Src and
    // the existing one Dst.
    const PhotoFacts& src = sent;
    const PhotoFacts& dst = existing;
    // The original date is required on both sides; two undated photos count as different even if
    // their tags agree.
    if (!src.hasOriginalDate || !dst.hasOriginalDate) return false;
    ZP_LOG_AS("GetOriginalDateTime", L"strSrcDateTime = %s", src.originalDateText.Data());
    ZP_LOG_AS("GetOriginalDateTime", L"strDstDateTime = %s", dst.originalDateText.Data());
    if (src.originalDateText != dst.originalDateText || src.originalSecond != dst.originalSecond)
        return false;
    ZP_LOG_AS("GetTiffTagManagerByPathname", L"(XpTiffTagManagerPtr(NULL) == pTiffTagMgrSrc) = %d",
              src.hasTags ? 0 : 1);
    ZP_LOG_AS("GetTiffTagManagerByPathname", L"(XpTiffTagManagerPtr(NULL) == pTiffTagMgrDst) = %d",
              dst.hasTags ? 0 : 1);
    // With no tags on either side the equal dates decide and the photos are the same; tags on one
    // side only make them different.
    if (!src.hasTags || !dst.hasTags) return !src.hasTags && !dst.hasTags;

    LogLookup("FindTagData(TiffTag_ISOSpeedRatings)", src.isoSpeed, dst.isoSpeed);
    if (!SameOptional(src.isoSpeed, dst.isoSpeed)) return false;
    if (!SameOptional(src.shutter, dst.shutter)) return false;
    LogLookup("FindTagData(TiffTag_Flash)", src.flash, dst.flash);
    // The values are logged only when both exist, since reading an empty optional is undefined.
    if (src.flash && dst.flash) {
        ZP_LOG_AS("GetData(XpTiffTagTypeSLong)", L"Output:lSrc = %ld",
                  static_cast<long>(*src.flash));
        ZP_LOG_AS("GetData(XpTiffTagTypeSLong)", L"Output:lDst = %ld",
                  static_cast<long>(*dst.flash));
    }
    if (!SameOptional(src.flash, dst.flash)) return false;
    LogLookup("FindTagData(TiffTag_FocalLength)", src.focalLength, dst.focalLength);
    if (src.focalLength && dst.focalLength) {
        const char* fn = "GetData(XpTiffTagTypeRational)";
        ZP_LOG_AS(fn, L"Output:ulSrcDen = %u", src.focalLength->second);
        ZP_LOG_AS(fn, L"Output:ulDstDen = %u", dst.focalLength->second);
        ZP_LOG_AS(fn, L"Output:ulSrcNum = %u", src.focalLength->first);
        ZP_LOG_AS(fn, L"Output:ulDstNum = %u", dst.focalLength->first);
    }
    // Numerator and denominator are compared as stored, not as a quotient, so 50/1 and 500/10
    // differ.
    if (!SameOptional(src.focalLength, dst.focalLength)) return false;
    ZP_LOG_AS("GetFNumber", L"Output:dNumberSrc = %f", src.fNumber);
    ZP_LOG_AS("GetFNumber", L"Output:dNumberDst = %f", dst.fNumber);
    // The f-number is a plain value with no absent state, and is compared exactly, without
    // tolerance.
    if (src.fNumber != dst.fNumber) return false;
    LogLookup("FindTagData(TiffTag_Make)", src.make, dst.make);
    if (!SameOptional(src.make, dst.make)) return false;
    LogLookup("FindTagData(TiffTag_Model)", src.model, dst.model);
    return SameOptional(src.model, dst.model);
}

bool IsSameVideo(const VideoFacts& existing, const VideoFacts& sent) {
    // Two files whose properties cannot be read are not known to be the same.
    if (!existing.duration || !sent.duration || *existing.duration != *sent.duration) return false;
    if (!existing.pictureSize || !sent.pictureSize) return false;
    // Equal duration alone is not enough: clips of the same length at 640x480 and 320x240 are
    // different videos.
    return *existing.pictureSize == *sent.pictureSize;
}
