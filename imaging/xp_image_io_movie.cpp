// The movie reader's side of the extractor protocol.
#include "imaging/xp_image_io_movie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_io_movie_internal.h"
#include "interfaces/movie_extractor_protocol.h"
#include "platform/xp_program_folder.h"

namespace {

constexpr const char* kExtractorFileName = "qzb-movie-extractor";
namespace wire = qzb_extractor;
using wire::Token;
// Long enough for a slow disk and a large file, short enough that a hung
// extractor does not hang the export.
constexpr int kDefaultAnswerTimeoutMs = 30000;

// Atomic, so the limit can be changed while another thread is in a request. Each request copies it
// once and applies it to each Receive separately, so a frame, read as token, header and pixels,
// may take up to three times this long.
std::atomic<int> g_answerTimeoutMs{kDefaultAnswerTimeoutMs};
// Guards g_extractorPath, a string that cannot be read while another thread assigns it.
std::mutex g_pathLock;
XpString g_extractorPath; // empty: beside the running program

void Append(std::vector<uint8_t>& b, Token t) {
    uint8_t bytes[wire::kTokenSize];
    wire::TokenToBytes(t, bytes);
    b.insert(b.end(), bytes, bytes + sizeof bytes);
}
void Append(std::vector<uint8_t>& b, const uint8_t* bytes, size_t size) {
    b.insert(b.end(), bytes, bytes + size);
}

bool SendToken(XpImageIoMovieInternal* c, Token t) {
    uint8_t bytes[wire::kTokenSize];
    wire::TokenToBytes(t, bytes);
    return c->Send(bytes, sizeof bytes);
}

// The next answer's token; false when none could be read.
bool ReceiveToken(XpImageIoMovieInternal* c, int timeoutMs, Token* t) {
    uint8_t bytes[wire::kTokenSize];
    // On failure *t keeps the caller's value, so a failed read is told by the return value, not by
    // the token.
    if (!c->Receive(bytes, sizeof bytes, timeoutMs)) return false;
    *t = wire::TokenFromBytes(bytes);
    return true;
}

// UTF-16 code units of a wide path. Lone surrogates (the stand-ins for bytes
// of a name that is not UTF-8) pass as they are.
std::vector<uint16_t> ToUtf16(const XpString& s) {
    std::vector<uint16_t> units;
    for (int i = 0; i < s.Length(); ++i) {
        const uint32_t c = static_cast<uint32_t>(s[i]);
        // A code point above the 16-bit range becomes a surrogate pair. For 0x1F600 the remainder
        // is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // Only values past 0x10FFFF can still exceed 0xFFFF here; they become the replacement
            // character instead of being cut to 16 bits.
            units.push_back(static_cast<uint16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    return units;
}

// Empty when the program folder is unknown, which Connection treats as a failed start. It must not
// take g_pathLock, because GetExtractorPath calls it with that lock held.
XpString DefaultExtractorPath() {
    const std::string folder = XpProgramFolder();
    return folder.empty() ? XpString() : FromNarrow(folder + "/" + kExtractorFileName);
}

// Short enough for the protocol (counted in the UTF-16 units it is sent in)
// and naming a file that is there.
bool PathAcceptable(const XpString& path) {
    // A character outside the 16-bit range counts as two units here, as it does on the wire. The
    // empty path that PathOf gives for a null file is refused here as well.
    if (path.IsEmpty() || ToUtf16(path).size() >= wire::kMaxPathUnits) return false;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while folders, pipes and
    // devices are refused.
    return stat(ToNarrow(path).Data(), &st) == 0 && S_ISREG(st.st_mode);
}

XpString PathOf(XpAbstractFile* file) {
    return file ? file->GetPathName() : XpString();
}

} // namespace

// Starts no process; the extractor is launched by the first request that needs it.
XpImageIoMovie::XpImageIoMovie(const XpString& folder, bool lowPriority)
    : m_lowPriority(lowPriority), m_folder(folder) {
    if (!m_folder.IsEmpty() && m_folder[m_folder.Length() - 1] == L'/')
        m_folder = m_folder.Left(m_folder.Length() - 1);
}

// Defined here, where XpImageIoMovieInternal is a complete type, as unique_ptr needs for deletion.
// Destroying the connection also ends the extractor.
XpImageIoMovie::~XpImageIoMovie() = default;

// Takes effect at the next start; an extractor already running is kept. An empty path brings back
// the default.
void XpImageIoMovie::SetExtractorPath(const XpString& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_extractorPath = path;
}

XpString XpImageIoMovie::GetExtractorPath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_extractorPath.IsEmpty() ? DefaultExtractorPath() : g_extractorPath;
}

void XpImageIoMovie::SetAnswerTimeout(int milliseconds) {
    g_answerTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultAnswerTimeoutMs;
}

// Reuses the running extractor, or starts one on the same object if the last one ended by itself.
// A failed start is remembered for the life of this reader, whereas after DropConnection the next
// request simply starts a new process.
XpImageIoMovieInternal* XpImageIoMovie::Connection() {
    if (m_startFailed) return nullptr;
    // IsRunning also reaps a child that has ended and closes its pipes. The child may still die
    // right after this check; that then shows as a failed Send or Receive.
    if (m_internal && m_internal->IsRunning()) return m_internal.get();
    if (!m_internal) {
        // Running out of memory here does not set m_startFailed, so a later request may try again.
        m_internal.reset(new (std::nothrow) XpImageIoMovieInternal);
        if (!m_internal) return nullptr;
    }
    const XpString program = GetExtractorPath();
    if (program.IsEmpty() ||
        !m_internal->Start(ToNarrow(program).Data(), m_lowPriority, ToNarrow(m_folder).Data())) {
        // Starting again would fail again; this reader gives up for good.
        m_startFailed = true;
        m_internal.reset();
        return nullptr;
    }
    return m_internal.get();
}

// The path is checked first, so a request that would be refused anyway does not launch a process.
XpImageIoMovieInternal* XpImageIoMovie::ConnectionFor(const XpString& path) {
    if (!PathAcceptable(path)) {
        lastResult = XpErr_NotSupported;
        return nullptr;
    }
    XpImageIoMovieInternal* c = Connection();
    if (!c) lastResult = XpErr_EncodeFailed;
    return c;
}

// Destroys the connection, which closes the pipes and ends the child. Pointers obtained from
// Connection dangle afterwards, so callers must not touch them again.
void XpImageIoMovie::DropConnection() {
    m_internal.reset();
}

// Sends the Open token, the format and the unit count as 32-bit little-endian values, then the
// path units without a terminator; a path of 6 units adds 12 bytes. No answer is read for Open, so
// the next answer belongs to the request that follows it.
bool XpImageIoMovie::SendOpen(XpImageIoMovieInternal* c, const XpString& path,
                              XpFileFormat format) {
    const std::vector<uint16_t> units = ToUtf16(path);
    std::vector<uint8_t> b;
    Append(b, Token::Open);
    uint8_t head[wire::kOpenHeadSize];
    XpPutLe32(head, format);
    XpPutLe32(head + 4, static_cast<uint32_t>(units.size()));
    Append(b, head, sizeof head);
    for (uint16_t u : units) {
        uint8_t unit[2];
        XpPutLe16(unit, u);
        Append(b, unit, sizeof unit);
    }
    return c->Send(b.data(), b.size());
}

// Close is not answered either. If it cannot be sent the connection is dropped, but the result
// already obtained stands and lastResult is left alone.
void XpImageIoMovie::SendClose(XpImageIoMovieInternal* c) {
    if (!SendToken(c, Token::Close)) DropConnection();
}

// Runs one exchange: Open, Properties, the answer, Close. A refusal leaves the stream in step and
// the extractor is kept; a failed transfer or an unexpected token drops it.
XpMoviePropertiesPtr XpImageIoMovie::GetMovieProperties(const XpString& path) {
    XpImageIoMovieInternal* c = ConnectionFor(path);
    if (!c) return nullptr;
    Token answer = Token::Unknown;
    const int timeout = g_answerTimeoutMs;
    if (!SendOpen(c, path, XpFormatChecker::GetFormatFromPathname(path)) ||
        !SendToken(c, Token::Properties) || !ReceiveToken(c, timeout, &answer)) {
        DropConnection();
        lastResult = XpErr_ExtractorFailed;
        return nullptr;
    }
    XpMoviePropertiesPtr props;
    if (answer == Token::Properties) {
        uint8_t record[wire::kPropertiesRecordSize];
        if (!c->Receive(record, sizeof record, timeout)) {
            DropConnection();
            lastResult = XpErr_ExtractorFailed;
            return nullptr;
        }
        // The record has been read in full by now, so even when parsing yields nothing the stream
        // is in step and Close can follow.
        props = ParseMoviePropertiesRecord(record, sizeof record);
        lastResult = props ? XpOk : XpErr_NoMemory;
    } else if (answer == Token::Bad || answer == Token::Error) {
        lastResult = XpErr_NotSupported;
    } else {
        // How many bytes follow an unexpected token is unknown, so the stream cannot be brought
        // back in step.
        DropConnection();
        lastResult = XpErr_ExtractorFailed;
        return nullptr;
    }
    // Must come before SendClose, which may destroy the object c points to.
    c->lastResult = lastResult;
    SendClose(c);
    return props;
}

// Shared by both ReadFrame forms. It validates, sends Open and Load, checks the header against the
// announced data size, and only then reads the pixels straight into a new pixmap. Info is filled
// in only on success.
XpPixmapPtr XpImageIoMovie::Frame(const XpString& path, XpFileFormat format, int64_t position,
                                  XpSize size, uint8_t flag1, uint8_t flag2,
                                  XpMovieFrameInfo* info) {
    // Negative sizes would turn into huge values in the unsigned wire fields, -1 into 4294967295.
    // Zero is let through because 0x0 asks for the stored size.
    if (size.width < 0 || size.height < 0 || position < 0) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    XpImageIoMovieInternal* c = ConnectionFor(path);
    if (!c) return nullptr;
    wire::FrameParams frame;
    frame.position = position;
    frame.width = static_cast<uint32_t>(size.width);
    frame.height = static_cast<uint32_t>(size.height);
    frame.keyFrameIsEnough = flag1;
    frame.exactPosition = flag2;
    uint8_t params[wire::kFrameParamsSize];
    wire::FrameParamsToBytes(frame, params);
    std::vector<uint8_t> request;
    Append(request, Token::Load);
    Append(request, params, sizeof params);

    // Unread bytes may be left in the pipe, and the next request would take them for its answer,
    // so the connection goes too.
    auto protocolFailure = [this]() -> XpPixmapPtr {
        DropConnection();
        lastResult = XpErr_ExtractorFailed;
        return nullptr;
    };
    Token answer = Token::Unknown;
    const int timeout = g_answerTimeoutMs;
    if (!SendOpen(c, path, format) || !c->Send(request.data(), request.size()) ||
        !ReceiveToken(c, timeout, &answer))
        return protocolFailure();
    // Both tokens are complete answers with nothing after them, so the extractor stays usable and
    // is sent Close.
    if (answer == Token::Bad || answer == Token::Error) {
        lastResult = answer == Token::Bad ? XpErr_BadFormat : XpErr_NotSupported;
        c->lastResult = lastResult;
        SendClose(c);
        return nullptr;
    }
    if (answer != Token::Load) return protocolFailure();

    uint8_t headerBytes[wire::kFrameHeaderSize];
    if (!c->Receive(headerBytes, sizeof headerBytes, timeout)) return protocolFailure();
    const wire::FrameHeader header = wire::FrameHeaderFromBytes(headerBytes);
    // Widened to 64 bits so that the product with the pixel limit below cannot overflow, even with
    // both sides at INT32_MAX.
    const int64_t width = header.width, height = header.height;
    const uint64_t dataSize = header.dataSize;
    // The data are read straight into the pixmap, so they must be exactly its rows.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
        dataSize != wire::BgrStride(header.width) * static_cast<uint64_t>(height))
        return protocolFailure();
    if (width * height > XpPixmap_MaxPixels) {
        DropConnection(); // the data cannot be taken, so the stream is out of step
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    std::unique_ptr<XpPixmapBGR> pixmap(new (std::nothrow) XpPixmapBGR);
    const XpResult created =
        pixmap ? pixmap->Create(static_cast<int32_t>(width), static_cast<int32_t>(height))
               : XpErr_NoMemory;
    // The pixel data are still waiting in the pipe, so the connection cannot be used again.
    if (created != XpOk) {
        DropConnection();
        lastResult = created;
        return nullptr;
    }
    // The pixmap's own buffer size must agree as well, since Receive writes dataSize bytes into
    // it.
    if (pixmap->GetDataSize() != dataSize) return protocolFailure();
    if (!c->Receive(pixmap->GetData(), static_cast<size_t>(dataSize), timeout))
        return protocolFailure();
    if (info) {
        info->timeMs = header.timeMs;
        info->flags = header.flags;
    }
    lastResult = XpOk;
    c->lastResult = XpOk;
    SendClose(c);
    return pixmap;
}

XpPixmapPtr XpImageIoMovie::ReadFrame(const XpString& path, XpFileFormat format, int64_t position,
                                      XpSize size, bool keyFrameIsEnough, XpMovieFrameInfo* info) {
    return Frame(path, format, position, size, keyFrameIsEnough ? 1 : 0, 0, info);
}

XpPixmapPtr XpImageIoMovie::ReadFrameExact(const XpString& path, XpFileFormat format,
                                           int64_t position, XpSize size, bool keyFrameIsEnough,
                                           XpMovieFrameInfo* info) {
    return Frame(path, format, position, size, keyFrameIsEnough ? 1 : 0, 1, info);
}

XpResult XpImageIoMovie::ReadFrameList(const XpString&) {
    return lastResult = XpErr_NotSupported;
}

// The file object supplies only its path name; the extractor opens the movie itself. The empty
// size asks for the stored size.
XpPixmapPtr XpImageIoMovie::ReadImage(XpAbstractFile* file, int64_t, int, XpProgressCallback*,
                                      XpColourRead, XpTurnRead, int*) {
    const XpString path = PathOf(file);
    return ReadFrame(path, XpFormatChecker::GetFormatFromPathname(path), 0, XpSize{}, false,
                     nullptr);
}

XpPixmapPtr XpImageIoMovie::ReadImageFitted(XpAbstractFile* file, int64_t, XpSize box,
                                            XpProgressCallback*, XpColourRead, XpTurnRead, int*) {
    // A 0x0 box would mean the stored size to Frame and return an unfitted picture, so it is
    // refused here.
    if (box.width <= 0 || box.height <= 0) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    const XpString path = PathOf(file);
    return ReadFrame(path, XpFormatChecker::GetFormatFromPathname(path), 0, box, false, nullptr);
}

XpPixmapPtr XpImageIoMovie::ReadThumbnail(XpAbstractFile*, int64_t, int*) {
    lastResult = XpErr_NotSupported;
    return nullptr;
}

// Costs a full properties exchange with the extractor but decodes no frame.
XpResult XpImageIoMovie::GetImageSizeEx(XpAbstractFile* file, int64_t, XpSize* size, bool) {
    if (!size) return lastResult = XpErr_BadParameter;
    XpMoviePropertiesPtr props = GetMovieProperties(PathOf(file));
    // GetMovieProperties has already set lastResult to the reason.
    if (!props) return lastResult;
    uint32_t w = 0, h = 0;
    // Zero or anything above INT32_MAX is refused, so the casts below keep the value, and *size is
    // written only on success.
    if (props->GetUInt32(0, XpMovieProp_Width, &w) != XpOk ||
        props->GetUInt32(0, XpMovieProp_Height, &h) != XpOk || w == 0 || h == 0 || w > INT32_MAX ||
        h > INT32_MAX)
        return lastResult = XpErr_NotSupported;
    size->width = static_cast<int32_t>(w);
    size->height = static_cast<int32_t>(h);
    return lastResult = XpOk;
}

XpImageIoPtr CreateImageIoMovie(const XpString& folder, bool lowPriority) {
    try {
        return std::make_shared<XpImageIoMovie>(folder, lowPriority);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
