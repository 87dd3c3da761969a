// What the export job uses of the imaging library, the converter component,
// the video-property reader and the string table. Each step can be replaced,
// so that the job can be driven without them (tests, a command-line run).
#pragma once

#include <cstdint>
#include <functional>

#include "job/content_item.h"
#include "job/converter_listener.h"
#include "job/duplicate_check.h"
#include "job/iconvert.h"
#include "job/job_texts.h"
#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

struct JobServices {
    JobTextLookup texts;

    // The converter bound to the job's events; null, or one that is not
    // valid, leaves the job without a converter. Released with Release().
    std::function<IConvert*(IConverterListener& listener)> makeConverter;

    // Resizes a photo into a private temporary file and sets preparedPath;
    // false when anything failed (the file is then not sent).
    std::function<bool(ContentItem& item, int targetWidth)> resizePhoto;
    // Original size: sets usePrepared and preparedPath when an upright copy
    // had to be written; false when the photo cannot be sent.
    std::function<bool(ContentItem& item)> prepareOriginalPhoto;
    // The still picture of a video, in a private temporary file.
    std::function<bool(const XpString& video, bool wide, XpString& still)> makeThumbnail;

    // The values the duplicate rule compares, as the photo prepared from
    // source for targetWidth (0: original size) will carry them, read before
    // it is prepared; false when they cannot be known before (the prepared
    // file is read then).
    std::function<bool(const XpString& source, int targetWidth, PhotoFacts& facts)>
        readPreparedPhotoFacts;
    // The bytes preparing a photo for targetWidth takes at most.
    std::function<uint64_t(const XpString& source, int targetWidth)> preparationMemory;
    // Threads that prepare the next photos while the current one is written:
    // 0 one for each processor, 1 none (each photo is prepared at its own step).
    int preparationThreads = 0;
    // What the photos under preparation may take together.
    uint64_t preparationBudget = 128ull << 20;

    // The Exif original date-time of a photo.
    std::function<bool(const XpString& path, XpDateTime& date)> readExifDate;
    // The values the duplicate rules compare; false when the file cannot be read.
    std::function<bool(const XpString& path, PhotoFacts& facts)> readPhotoFacts;
    std::function<VideoFacts(const XpString& path)> readVideoFacts;
    // Whether a name is of a movie format.
    std::function<bool(const XpString& path)> isMovieName;

    // Keeps the system awake during a run (true) and lets it sleep again (false).
    std::function<void(bool awake)> keepAwake;
};

// The job's own pieces: the converter component, imaging, the property
// reader, the string table and the logind lock.
JobServices DefaultJobServices();
