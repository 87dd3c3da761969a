/*
 * Judges a path by the format the checker derives from it, against one fixed list; a format not
 * listed is refused, so a new movie kind is not sent until it is added here.
 */
#include "job/movie_kinds.h"

bool IsSendableMovieFormat(XpFileFormat format) {
    switch (format) {
    case XpFormat_Mpeg:
    case XpFormat_Avi:
    case 0x20001201:
    case XpFormat_AviDv:
    case XpFormat_AviMotionJpeg:
    case XpFormat_Wmv:
    case XpFormat_Mpeg1System:
    case XpFormat_Mpeg2:
    case XpFormat_Mpeg2Program:
    case XpFormat_Mpeg2Hdv:
    case XpFormat_Mmv:
    case XpFormat_Mpeg2Avchd:
    case XpFormat_Mp4:
    case XpFormat_Mp4Kind1:
    case XpFormat_Mp4Kind2:
        return true;
    default:
        return false;
    }
}

bool IsMovieName(const XpString& path) {
    return IsSendableMovieFormat(XpFormatChecker::GetFormatFromPathname(path));
}
