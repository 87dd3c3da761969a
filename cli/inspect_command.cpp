// zpexport inspect: what the imaging library sees in a file.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imaging_result_text.h"
#include "cli/json_text.h"
#include "cli/shown_name.h"
#include "imaging/capture_date.h"
#include "imaging/format_checker.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_io_movie.h"
#include "platform/xp_file.h"
#include "platform/xp_file_operation.h"

namespace {

// An unset member means the fact was not learned, which is different from a known false. JSON
// prints it as null; the text form leaves its line out or prints a dash.
struct Facts {
    XpFileFormat format = XpFormat_Unknown;
    std::optional<XpSize> size, stored;
    std::optional<int> orientation;
    std::optional<std::string> captureDate; // ISO 8601, local time
    std::optional<bool> adobeRgb, thumbnail;
    // Videos only.
    struct Movie {
        std::optional<double> seconds;
        std::optional<XpSize> display;
        std::optional<std::string> aspect; // "16:9"
    };
    std::optional<Movie> movie;
};

// Duration, display size and display aspect ratio from the movie reader.
Facts::Movie MovieFacts(XpImageIoMovie& reader, const XpString& path) {
    Facts::Movie m;
    XpMoviePropertiesPtr p = reader.GetMovieProperties(path);
    if (!p) return m;
    uint64_t duration = 0;
    // The duration counts units of 100 nanoseconds, 10,000,000 to the second: 25,000,000 becomes
    // 2.5.
    if (p->GetUInt64(-1, XpMovieProp_FileDuration, &duration) == XpOk) m.seconds = duration / 1e7;
    uint32_t w = 0, h = 0;
    // Both sides must be present and fit the signed 32-bit fields of XpSize, otherwise the size
    // stays unset.
    if (p->GetUInt32(0, XpMovieProp_DisplayWidth, &w) == XpOk &&
        p->GetUInt32(0, XpMovieProp_DisplayHeight, &h) == XpOk && w <= INT32_MAX && h <= INT32_MAX)
        m.display = XpSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    // Reuses w and h for the two aspect numbers; the text is built only when both reads succeed,
    // so a stale display size cannot slip in.
    if (p->GetUInt32(0, XpMovieProp_AspectX, &w) == XpOk &&
        p->GetUInt32(0, XpMovieProp_AspectY, &h) == XpOk)
        m.aspect = std::to_string(w) + ":" + std::to_string(h);
    return m;
}

std::string IsoDate(const XpDateTime& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.GetYear(), d.GetMonth(),
                  d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond());
    return text;
}

// Fills what can be learned; the failure of a reader that should have
// understood the file, or 0.
XpResult Inspect(const XpString& path, Facts* f) {
    // The format comes first because it selects the reader below. The capture date does not depend
    // on that reader, so it can be found even when there is none.
    f->format = XpFormatChecker::DetectFormat(path);
    XpDateTime date;
    if (GetCaptureDate(path, &date)) f->captureDate = IsoDate(date);
    XpImageIoPtr reader = CreateImageIoForFormat(f->format);
    // A format without a reader is not an error: the caller still prints the format and any date.
    if (!reader) return XpOk;
    XpSize s;
    // The failure is kept rather than returned, so the later steps can still fill in what they are
    // able to learn.
    XpResult failure = reader->GetImageSizeByPathname(path, &s);
    if (failure == XpOk) f->size = s;
    // A missing stored size only leaves the field unset and does not change the result.
    if (reader->GetStoredImageSizeByPathname(path, &s) == XpOk) f->stored = s;
    // Videos return from inside this branch, so their orientation, Adobe RGB and thumbnail facts
    // stay unset.
    if (XpFormatIsMovie(f->format)) {
        if (auto* movie = dynamic_cast<XpImageIoMovie*>(reader.get()))
            f->movie = MovieFacts(*movie, path);
        // The properties request does not tell a file the extractor could not
        // read from one it will not handle; a frame request does.
        if (failure == XpErr_NotSupported &&
            !reader->ReadImageFittedByPathname(path, XpSize{16, 16}, nullptr, XpColour_AsStored,
                                               XpTurn_AsStored, nullptr))
            failure = reader->lastResult;
        // What is still unsupported here counts as success. If the size request says not supported
        // and the frame request then fails with a bad format, the bad format is returned; if the
        // frame can be read, the result is XpOk.
        return failure == XpErr_NotSupported ? XpOk : failure;
    }
    XpTiffTagManagerPtr tags = reader->GetTiffTagManagerByPathname(path);
    // A photo without tags gets a definite false here, not an unset value.
    f->adobeRgb = tags && tags->IsAdobeRgb();
    // HasTag is asked first so that a photo without the tag leaves the orientation unset instead
    // of showing whatever a failed lookup returns.
    if (tags && tags->GetIFD(0) && tags->GetIFD(0)->HasTag(XpTiffTag_Orientation))
        f->orientation = tags->GetIFD(0)->FindShort(XpTiffTag_Orientation);
    f->thumbnail = reader->ReadThumbnailByPathname(path, nullptr) != nullptr;
    return failure;
}

// Only the three specialisations below have a body; using another type needs a new one, or the
// program does not link.
template <typename T> std::string JsonValue(const std::optional<T>& v);
template <> std::string JsonValue(const std::optional<int>& v) {
    return v ? std::to_string(*v) : "null";
}
template <> std::string JsonValue(const std::optional<bool>& v) {
    return v ? (*v ? "true" : "false") : "null";
}
template <> std::string JsonValue(const std::optional<std::string>& v) {
    return v ? JsonQuote(*v) : "null";
}
// Width and Height pass the unset state on, so a missing size prints as null for both sides.
std::optional<int> Width(const std::optional<XpSize>& s) {
    return s ? std::optional<int>(s->width) : std::nullopt;
}
std::optional<int> Height(const std::optional<XpSize>& s) {
    return s ? std::optional<int>(s->height) : std::nullopt;
}

// Kept apart from JsonValue for its fixed three decimals: 2.5 prints as 2.500.
std::string JsonSeconds(const std::optional<double>& v) {
    if (!v) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *v);
    return text;
}

// Writes one object per file on a line of its own. The photo keys are present for every file, with
// null for unknown facts; the video keys are added only when movie facts exist.
void PrintJson(const char* path, const Facts& f) {
    char format[16];
    // Ten characters and the terminator fit the buffer; the value is quoted in the output because
    // JSON has no hexadecimal numbers.
    std::snprintf(format, sizeof format, "0x%08x", f.format);
    std::printf("{\"path\":%s,\"format\":\"%s\",\"width\":%s,\"height\":%s,\"storedWidth\":%s,"
                "\"storedHeight\":%s,\"orientation\":%s,\"captureDate\":%s,\"adobeRgb\":%s,"
                "\"thumbnail\":%s",
                JsonQuote(path).c_str(), format, JsonValue(Width(f.size)).c_str(),
                JsonValue(Height(f.size)).c_str(), JsonValue(Width(f.stored)).c_str(),
                JsonValue(Height(f.stored)).c_str(), JsonValue(f.orientation).c_str(),
                JsonValue(f.captureDate).c_str(), JsonValue(f.adobeRgb).c_str(),
                JsonValue(f.thumbnail).c_str());
    if (f.movie)
        std::printf(
            ",\"duration\":%s,\"displayWidth\":%s,\"displayHeight\":%s,\"aspect\":%s",
            JsonSeconds(f.movie->seconds).c_str(), JsonValue(Width(f.movie->display)).c_str(),
            JsonValue(Height(f.movie->display)).c_str(), JsonValue(f.movie->aspect).c_str());
    std::printf("}\n");
}

std::string YesNo(const std::optional<bool>& v) {
    return v ? (*v ? "yes" : "no") : "-";
}

// Facts that are unset lose their line, except the last two, which show a dash.
void PrintText(const char* path, const Facts& f) {
    std::printf("%s\n  format       0x%08x\n", path, f.format);
    if (f.size) std::printf("  size         %d x %d\n", f.size->width, f.size->height);
    if (f.stored) std::printf("  stored size  %d x %d\n", f.stored->width, f.stored->height);
    if (f.orientation) std::printf("  orientation  %d\n", *f.orientation);
    if (f.captureDate) std::printf("  captured     %s\n", f.captureDate->c_str());
    if (f.movie && f.movie->seconds) std::printf("  duration     %.3f s\n", *f.movie->seconds);
    if (f.movie && f.movie->display)
        std::printf("  display size %d x %d\n", f.movie->display->width, f.movie->display->height);
    if (f.movie && f.movie->aspect) std::printf("  aspect       %s\n", f.movie->aspect->c_str());
    std::printf("  Adobe RGB    %s\n  thumbnail    %s\n", YesNo(f.adobeRgb).c_str(),
                YesNo(f.thumbnail).c_str());
}

int Usage() {
    std::fprintf(stderr, "usage: zpexport inspect [--json] FILE...\n");
    return kExitUsage;
}

} // namespace

// All arguments are parsed before any file is opened, so a usage error prints no facts. After that
// a failing file sets the exit status to 1 and the loop goes on to the next.
int RunInspect(int argc, char** argv) {
    bool json = false;
    std::vector<const char*> files;
    // Cleared by a bare double dash, after which even --json is taken as a file name.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && !std::strcmp(argv[i], "--")) {
            options = false;
        } else if (options && !std::strcmp(argv[i], "--json")) {
            json = true;
        } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "zpexport inspect: unknown option '%s'\n", argv[i]);
            return Usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) return Usage();

    int status = 0;
    for (const char* name : files) {
        const XpString path = FromNarrow(name);
        XpFile probe;
        // Opened only to report an unreadable file early with its own error. A folder passes even
        // if the open fails, and goes through Inspect like a file.
        XpResult r = probe.Open(path, XpOpen_Read);
        if (r != XpOk && !IsDirectory(path)) {
            std::fprintf(stderr, "zpexport inspect: %s: %s\n", ShownName(name).c_str(),
                         ImagingResultText(r));
            status = 1;
            continue;
        }
        probe.Close();
        Facts facts;
        // The facts are printed whatever Inspect returns, since a reader's failure can still leave
        // a format or date worth showing.
        r = Inspect(path, &facts);
        if (json)
            PrintJson(name, facts);
        else
            PrintText(name, facts);
        if (r != XpOk) {
            std::fprintf(stderr, "zpexport inspect: %s: %s\n", ShownName(name).c_str(),
                         ImagingResultText(r));
            status = 1;
        }
        // Flushed after each file, so a program reading through a pipe gets every result as soon
        // as it is ready.
        std::fflush(stdout);
    }
    return status;
}
