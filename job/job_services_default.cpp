// The job's steps as the exporter runs them.
#include <memory>
#include <mutex>

#include "imaging/capture_date.h"
#include "imaging/photo_memory.h"
#include "imaging/photo_preparation.h"
#include "imaging/video_still.h"
#include "job/cwmvconv.h"
#include "job/job_services.h"
#include "job/movie_kinds.h"
#include "job/photo_facts_reader.h"
#include "job/sleep_inhibitor.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"
#include "platform/xp_temp.h"
#include "uistrings/ui_strings.h"

namespace {
// The mutex and the inhibitor are function statics, made at the first call and shared by all
// callers, so requests from different threads reach the one inhibitor one after another.
void KeepAwake(bool awake) {
    static std::mutex mutex;
    static CSleepInhibitor inhibitor;
    std::lock_guard<std::mutex> lock(mutex);
    if (awake)
        inhibitor.Acquire();
    else
        inhibitor.Release();
}

XpString PhotoSoftwareName() {
    return XpString(UiString(L"Main screen/MainTitle"));
}

// A new private temporary file named after the source, ending as the player's photos do.
XpString TemporaryPhotoFor(const ContentItem& item) {
    XpString stem = GetBaseName(item.sourcePath);
    return XpMakeTempFile(stem.IsEmpty() ? XpString(L"photo") : stem, XpString(L".JPG"));
}

bool ResizePhoto(ContentItem& item, int targetWidth) {
    XpString temp = TemporaryPhotoFor(item);
    if (temp.IsEmpty()) return false;
    // The path is set before the resize runs, so after a failure item still names the temporary
    // file and its holder can delete it. usePrepared is left as it was.
    item.preparedPath = temp;
    // Any failure, a failed write included, means the photo is not sent.
    return ResizePhotoToJpeg(item.sourcePath, temp, targetWidth, PhotoSoftwareName()) == XpOk;
}

// An upright photo needs no temporary file: it is sent as it is.
bool PrepareOriginal(ContentItem& item) {
    item.usePrepared = 0;
    item.preparedPath.Clear();
    // Filled by the callback below when a file is asked for, so a non-empty temp afterwards means
    // there may be a file to delete.
    XpString temp;
    bool turned = false;
    XpResult r = PrepareOriginalPhoto(
        item.sourcePath, [&] { return temp = TemporaryPhotoFor(item); }, PhotoSoftwareName(),
        &turned);
    // Two cases end here: a failure, which returns false, and a photo that needed no turning,
    // which returns true with usePrepared still 0.
    if (r != XpOk || !turned) {
        if (!temp.IsEmpty()) XpFileOperation::DeleteFile(temp, false, nullptr);
        return r == XpOk;
    }
    item.usePrepared = 1;
    item.preparedPath = temp;
    return true;
}
// A missing still is no error: the video is then sent alone.
bool MakeVideoStill(const XpString& video, bool wide, XpString& still) {
    XpString stem = GetBaseName(video);
    XpString temp = XpMakeTempFile(stem.IsEmpty() ? XpString(L"video") : stem, XpString(L".JPG"));
    if (temp.IsEmpty()) return false;
    if (MakeThumbnailPicture(video, wide, temp) != XpOk) {
        XpFileOperation::DeleteFile(temp, false, nullptr);
        return false;
    }
    // Set only once the picture is written; after a failure the caller's still keeps its former
    // value.
    still = temp;
    return true;
}
} // namespace

JobServices DefaultJobServices() {
    JobServices services;
    services.texts = [](const char* key) { return XpString(UiString(FromNarrow(key))); };
    services.makeConverter = [](IConverterListener& listener) {
        return CWMVConv::Create(listener);
    };
    services.resizePhoto = ResizePhoto;
    services.prepareOriginalPhoto = PrepareOriginal;
    services.makeThumbnail = MakeVideoStill;
    services.readExifDate = ReadExifCaptureDate;
    services.readPhotoFacts = ReadPhotoFacts;
    // The name passed here is the one ResizePhoto and PrepareOriginal also pass on, so the
    // predicted facts and the prepared copy rest on the same text.
    services.readPreparedPhotoFacts = [](const XpString& source, int width, PhotoFacts& facts) {
        return ReadPreparedPhotoFacts(source, width, PhotoSoftwareName(), facts);
    };
    services.preparationMemory = [](const XpString& source, int width) {
        return PhotoPreparationMemory(source, width);
    };
    services.readVideoFacts = ReadVideoFacts;
    services.isMovieName = IsMovieName;
    services.keepAwake = KeepAwake;
    return services;
}
