// Operations shared by disk and memory files: typed values in either byte
// order, characters (UTF-8) with optional CR LF line ends, and lines.
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/xp_file.h"
#include "platform/xp_utf8.h"

XpResult XpAbstractFSObj::SetPathName(const XpString& path) {
    m_path = path;
    return XpOk;
}

XpResult XpAbstractFile::SetTimes(const XpDateTime*, const XpDateTime*, const XpDateTime*) {
    return XpErr_NothingFound;
}

XpResult XpAbstractFile::WriteAndFlush(const void* buffer, uint64_t size, uint64_t* count) {
    XpResult r = Write(buffer, size, count);
    return r == XpOk ? Flush() : r;
}

XpResult XpAbstractFile::SetByteOrder(int order) {
    if (order == XpByteOrder_Big || order == XpByteOrder_Little) {
        m_fileOrder = order;
        return XpOk;
    }
    return order == XpByteOrder_Keep ? XpOk : XpErr_Failed;
}

namespace {

template <typename T> T SwapBytes(T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
        unsigned char t = b[i];
        b[i] = b[sizeof(T) - 1 - i];
        b[sizeof(T) - 1 - i] = t;
    }
    std::memcpy(&v, b, sizeof(T));
    return v;
}

} // namespace

// The typed operations refuse an unknown order rather than guess one.
template <typename T>
static XpResult ReadTyped(XpAbstractFile& f, T* value, int order, int hostOrder) {
    if (!value) return XpErr_InvalidArgument;
    if (sizeof(T) > 1) {
        XpResult r = f.SetByteOrder(order);
        if (r != XpOk) return r;
    }
    T v{};
    uint64_t count = 0;
    XpResult r = f.Read(&v, sizeof(T), &count);
    if (r != XpOk) return r;
    // A memory file reports a short read as success; a partial value is not one.
    if (count != sizeof(T)) return XpErr_EndOfFile;
    if (sizeof(T) > 1 && f.GetByteOrder() != hostOrder) v = SwapBytes(v);
    *value = v;
    return XpOk;
}

template <typename T>
static XpResult WriteTyped(XpAbstractFile& f, T value, int order, int hostOrder) {
    if (sizeof(T) > 1) {
        XpResult r = f.SetByteOrder(order);
        if (r != XpOk) return r;
        if (f.GetByteOrder() != hostOrder) value = SwapBytes(value);
    }
    uint64_t count = 0;
    XpResult r = f.Write(&value, sizeof(T), &count);
    if (r != XpOk) return r;
    return count == sizeof(T) ? XpOk : XpErr_DiskFull;
}

#define XP_TYPED_IO(Name, T)                                                                       \
    XpResult XpAbstractFile::Read##Name(T* value, int order) {                                     \
        return ReadTyped<T>(*this, value, order, m_hostOrder);                                     \
    }                                                                                              \
    XpResult XpAbstractFile::Write##Name(T value, int order) {                                     \
        return WriteTyped<T>(*this, value, order, m_hostOrder);                                    \
    }

XP_TYPED_IO(Int64, int64_t)
XP_TYPED_IO(UInt64, uint64_t)
XP_TYPED_IO(Int32, int32_t)
XP_TYPED_IO(UInt32, uint32_t)
XP_TYPED_IO(Int16, int16_t)
XP_TYPED_IO(UInt16, uint16_t)
XP_TYPED_IO(Int8, int8_t)
XP_TYPED_IO(UInt8, uint8_t)

#undef XP_TYPED_IO

// Characters are UTF-8 on disk. A byte that does not start a valid sequence
// reads as U+DC80..U+DCFF, so any byte string survives a read and a write.
XpResult XpAbstractFile::ReadMultiByteChar(wchar_t* c) {
    if (!c) return XpErr_InvalidArgument;
    char bytes[4];
    uint8_t lead = 0;
    XpResult r = ReadUInt8(&lead);
    if (r != XpOk) return r;
    bytes[0] = static_cast<char>(lead);
    const size_t need = XpUtf8SequenceLength(lead);
    // Continuation bytes are read until one is not.
    size_t taken = 1;
    while (taken < need) {
        uint8_t b = 0;
        if (ReadUInt8(&b) != XpOk) break;
        bytes[taken++] = static_cast<char>(b);
        if ((b & 0xC0) != 0x80) break;
    }
    char32_t cp = 0;
    if (need > 0 && XpDecodeUtf8(std::string_view(bytes, taken), &cp) == need) {
        *c = static_cast<wchar_t>(cp);
        return XpOk;
    }
    // Give back what followed the lead byte; it is read again next time.
    if (taken > 1) Seek(-static_cast<int64_t>(taken - 1), XpSeek_Current);
    *c = static_cast<wchar_t>(kXpUtf8EscapeBase + lead);
    return XpOk;
}

XpResult XpAbstractFile::WriteMultiByteChar(wchar_t c) {
    const uint32_t cp = static_cast<uint32_t>(c);
    std::string bytes;
    if (cp >= kXpUtf8EscapeBase + 0x80 && cp <= kXpUtf8EscapeBase + 0xFF) {
        bytes += static_cast<char>(cp - kXpUtf8EscapeBase); // a raw byte read back
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return XpErr_InvalidArgument;
    } else {
        XpAppendUtf8(cp, &bytes);
    }
    for (char b : bytes) {
        XpResult r = WriteUInt8(static_cast<uint8_t>(b));
        if (r != XpOk) return r;
    }
    return XpOk;
}

XpResult XpAbstractFile::ReadChar(wchar_t* c) {
    if (!c) return XpErr_InvalidArgument;
    XpResult r = ReadMultiByteChar(c);
    if (r != XpOk || !(m_openMode & XpOpen_Text) || *c != L'\r') return r;
    int64_t afterCr = GetPosition();
    wchar_t next = 0;
    if (ReadMultiByteChar(&next) != XpOk) return XpOk; // a CR at the very end
    if (next == L'\n') {
        *c = L'\n';
        return XpOk;
    }
    // Not a line end: the character after the CR is read again next time.
    Seek(afterCr, XpSeek_Begin);
    return XpOk;
}

XpResult XpAbstractFile::WriteChar(wchar_t c) {
    if ((m_openMode & XpOpen_Text) && c == L'\n') {
        XpResult r = WriteMultiByteChar(L'\r');
        if (r != XpOk) return r;
    }
    return WriteMultiByteChar(c);
}

XpResult XpAbstractFile::WriteString(const wchar_t* text) {
    if (!text) return XpErr_InvalidArgument;
    for (; *text; ++text) {
        XpResult r = WriteChar(*text);
        if (r != XpOk) return r;
    }
    return XpOk;
}

XpResult XpAbstractFile::ReadLine(wchar_t* buffer, int capacity) {
    if (!buffer || capacity < 2) return XpErr_InvalidArgument;
    for (int i = 0; i < capacity - 1; ++i) {
        wchar_t c = 0;
        XpResult r = ReadChar(&c);
        if (r == XpErr_EndOfFile) {
            buffer[i] = 0;
            return XpOk;
        }
        if (r != XpOk) {
            buffer[i] = 0;
            return r;
        }
        if (c == L'\n') {
            buffer[i] = 0;
            return XpOk;
        }
        buffer[i] = c;
    }
    buffer[capacity - 1] = 0;
    return XpErr_LineTooLong;
}

XpResult XpAbstractFile::ReadLine(XpString* line) {
    if (!line) return XpErr_InvalidArgument;
    // Characters per try: the buffer grows by as many until the line fits.
    constexpr int kStep = 256;
    int64_t start = GetPosition();
    int capacity = kStep;
    for (;;) {
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[capacity]);
        if (!buffer) return XpErr_NoMemory;
        XpResult r = ReadLine(buffer.get(), capacity);
        if (r == XpOk) {
            *line = XpString(buffer.get());
            return XpOk;
        }
        if (r != XpErr_LineTooLong) return r;
        if (capacity > std::numeric_limits<int>::max() - kStep) return XpErr_NoMemory;
        capacity += kStep;
        r = Seek(start, XpSeek_Begin);
        if (r != XpOk) return r;
    }
}
