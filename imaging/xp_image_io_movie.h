// Movie frames and properties through the extractor program, which runs as a
// child process and is spoken to over pipes.
#pragma once

#include <memory>

#include "imaging/format_checker.h"
#include "imaging/xp_image_io.h"
#include "imaging/xp_movie_properties.h"

class XpImageIoMovieInternal;

// The two values of a frame's header that the extractor hands back.
struct XpMovieFrameInfo {
    uint32_t timeMs = 0; // presentation time of the frame delivered
    uint32_t flags = 0;  // bit 0: a key frame
};

class XpImageIoMovie : public XpImageIo {
public:
    // folder is handed to the extractor (one final slash removed; may be empty).
    XpImageIoMovie(const XpString& folder, bool lowPriority);
    ~XpImageIoMovie() override;

    // The still for the movie (position 0) at its stored size; scale,
    // colour and rotation arguments do not apply.
    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, XpColourRead convertColor,
                          XpTurnRead autoRotate, int* rotationOut) override;
    // The same still fitted into the box by the extractor.
    XpPixmapPtr ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                XpProgressCallback* callback, XpColourRead convertColor,
                                XpTurnRead autoRotate, int* rotationOut) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    // The stored picture size.
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;

    // The frame at position (100-ns units) at size (0×0: stored
    // size); the second form sets the second flag byte (position 0 is then the
    // very first frame).
    virtual XpPixmapPtr ReadFrame(const XpString& path, XpFileFormat format, int64_t position,
                                  XpSize size, bool keyFrameIsEnough, XpMovieFrameInfo* info);
    virtual XpPixmapPtr ReadFrameExact(const XpString& path, XpFileFormat format, int64_t position,
                                       XpSize size, bool keyFrameIsEnough, XpMovieFrameInfo* info);
    // The frame list is not offered.
    virtual XpResult ReadFrameList(const XpString& path);
    // The movie's properties; empty on failure (the reason in lastResult).
    virtual XpMoviePropertiesPtr GetMovieProperties(const XpString& path);

    // Where the extractor program is; by default beside the running program.
    static void SetExtractorPath(const XpString& path);
    static XpString GetExtractorPath();
    // How long an answer may take before the extractor counts as hung.
    static void SetAnswerTimeout(int milliseconds);

private:
    XpPixmapPtr Frame(const XpString& path, XpFileFormat format, int64_t position, XpSize size,
                      uint8_t flag1, uint8_t flag2, XpMovieFrameInfo* info);
    // The running extractor, started when there is none; null when it cannot be.
    XpImageIoMovieInternal* Connection();
    // The connection for a request about path; null with lastResult set when
    // the path is refused or no extractor runs.
    XpImageIoMovieInternal* ConnectionFor(const XpString& path);
    void DropConnection();
    bool SendOpen(XpImageIoMovieInternal* c, const XpString& path, XpFileFormat format);
    void SendClose(XpImageIoMovieInternal* c);

    std::unique_ptr<XpImageIoMovieInternal> m_internal;
    bool m_lowPriority;
    bool m_startFailed = false;
    XpString m_folder;
};
