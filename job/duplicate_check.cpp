#include "job/duplicate_check.h"

namespace {
// Absent in both passes, present in one differs, present in both must match.
template <typename T> bool SameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
}
} // namespace

bool IsSamePhoto(const PhotoFacts& existing, const PhotoFacts& sent) {
    if (!existing.hasOriginalDate || !sent.hasOriginalDate) return false;
    if (existing.originalDateText != sent.originalDateText ||
        existing.originalSecond != sent.originalSecond)
        return false;
    if (!existing.hasTags || !sent.hasTags) return !existing.hasTags && !sent.hasTags;
    return SameOptional(existing.isoSpeed, sent.isoSpeed) &&
           SameOptional(existing.shutter, sent.shutter) &&
           SameOptional(existing.flash, sent.flash) &&
           SameOptional(existing.focalLength, sent.focalLength) &&
           existing.fNumber == sent.fNumber && SameOptional(existing.make, sent.make) &&
           SameOptional(existing.model, sent.model);
}

bool IsSameVideo(const VideoFacts& existing, const VideoFacts& sent) {
    // Two files whose properties cannot be read are not known to be the same.
    if (!existing.duration || !sent.duration || *existing.duration != *sent.duration) return false;
    if (!existing.pictureSize || !sent.pictureSize) return false;
    return *existing.pictureSize == *sent.pictureSize;
}
