// Operations shared by disk and memory files: typed values in either byte
// order, characters (UTF-8) with optional CR LF line ends, and lines.
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/xp_file.h"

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
    uint8_t lead = 0;
    XpResult r = ReadUInt8(&lead);
    if (r != XpOk) return r;
    if (lead < 0x80) {
        *c = static_cast<wchar_t>(lead);
        return XpOk;
    }
    int extra = 0;
    uint32_t cp = 0, minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    }
    int taken = 0;
    bool valid = extra > 0;
    while (valid && taken < extra) {
        uint8_t b = 0;
        XpResult rb = ReadUInt8(&b);
        if (rb == XpOk) ++taken;
        if (rb != XpOk || (b & 0xC0) != 0x80) {
            valid = false;
            break;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
        // Give back what followed the lead byte; it is read again next time.
        if (taken > 0) Seek(-taken, XpSeek_Current);
        *c = static_cast<wchar_t>(0xDC00 + lead);
        return XpOk;
    }
    *c = static_cast<wchar_t>(cp);
    return XpOk;
}

XpResult XpAbstractFile::WriteMultiByteChar(wchar_t c) {
    uint32_t cp = static_cast<uint32_t>(c);
    uint8_t bytes[4];
    int n = 0;
    if (cp < 0x80) {
        bytes[n++] = static_cast<uint8_t>(cp);
    } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
        bytes[n++] = static_cast<uint8_t>(cp - 0xDC00); // a raw byte read back
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        return XpErr_InvalidArgument;
    } else if (cp < 0x800) {
        bytes[n++] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[n++] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        bytes[n++] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
        return XpErr_InvalidArgument;
    }
    for (int i = 0; i < n; ++i) {
        XpResult r = WriteUInt8(bytes[i]);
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
    constexpr int kStep = 256; // characters: 512 bytes of the design's 2-byte characters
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
