// Which recording-date reader serves which movie code (the movie part of the
// capture-date lookup).
#include "imaging/movie_dates.h"

#include "imaging/mp4_box_reader.h"
#include "imaging/xp_image_io_factory.h"

// Sends an open file to the reader for its container, with both MP4 codes sharing one; the path
// forms open the file and end up in this same switch.
bool GetMovieCaptureDate(XpAbstractFile* file, XpFileFormat format, XpDateTime* date) {
    if (!file || !date) return false;
    switch (format) {
    case XpFormat_AviDv:
        return ReadDvAviRecordingDate(file, date);
    case XpFormat_AviMotionJpeg:
        return ReadMotionJpegAviRecordingDate(file, date);
    case XpFormat_Mpeg2Program:
        return ReadMpeg2ProgramRecordingDate(file, date);
    case XpFormat_Mpeg2Hdv:
        return ReadHdvRecordingDate(file, date);
    case XpFormat_Mp4Kind1:
    case XpFormat_Mp4Kind2:
        return Mp4RecordingDate(file, date);
    default:
        return false;
    }
}

bool GetMovieCaptureDate(const XpString& path, XpFileFormat format, XpDateTime* date) {
    XpFile file(path);
    // A file that cannot be opened gives the same false as a movie without a date, so callers
    // cannot tell the two apart.
    if (file.Open(XpOpen_Read) != XpOk) return false;
    return GetMovieCaptureDate(&file, format, date);
}

bool ReadMovieRecordingDate(const XpString& path, XpFileFormat format, XpDateTime* date) {
    return GetMovieCaptureDate(path, format, date);
}
