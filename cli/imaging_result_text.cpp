// Result texts of the imaging commands.
#include "cli/imaging_result_text.h"

// Codes a user need not tell apart share one text. The result is a string literal, so callers
// never free it and never get null.
const char* ImagingResultText(XpResult r) {
    switch (r) {
    case XpOk:
        return "done";
    case XpErr_FileNotFound:
    case XpErr_PathNotFound:
        return "no such file";
    case XpErr_AccessDenied:
        return "permission denied";
    case XpErr_NotOpen:
    case XpErr_OpenFailed:
        return "cannot be opened";
    case XpErr_DiskFull:
        return "disk full";
    case XpErr_CannotWrite:
        return "cannot be written";
    case XpErr_NoMemory:
        return "too large or out of memory";
    case XpErr_EncodeFailed:
        return "encoding failed";
    case XpErr_NoData:
        return "no such data";
    case XpErr_BadFormat:
        return "not a readable image of its kind";
    case XpErr_ColorFormat:
        return "colour format not supported";
    case XpErr_BadParameter:
        return "bad parameter";
    case XpErr_NotSupported:
        return "not supported for this kind of file";
    // Catches the codes without a text of their own, so a newly added code still prints something;
    // give it a case above when users need to know more.
    default:
        return "failed";
    }
}
