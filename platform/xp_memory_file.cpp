// A growable block of memory behind the abstract file interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <limits>

#include "platform/xp_file.h"

namespace {

constexpr uint64_t kBlock = 65536;
// Sizes beyond this are refused before any arithmetic can wrap.
constexpr uint64_t kMaxSize = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - kBlock;

// Every read and write stamps a date; turning the clock into a local date once
// a second keeps byte-by-byte parsing fast.
XpDateTime Now() {
    // Kept per thread, so the cached pair needs no lock.
    thread_local time_t lastSecond = -1;
    thread_local XpDateTime lastDate;
    time_t second = time(nullptr);
    if (second != lastSecond) {
        lastDate = XpDateTime::Now();
        lastSecond = second;
    }
    return lastDate;
}

} // namespace

XpMemoryFile::XpMemoryFile() {
    SetHostByteOrder();
    m_creation = m_modification = m_access = Now();
}

XpMemoryFile::XpMemoryFile(void* buffer, uint64_t size, bool own) {
    SetHostByteOrder();
    m_creation = m_modification = m_access = Now();
    Attach(buffer, size, own);
}

XpMemoryFile::~XpMemoryFile() {
    if (m_ownership == 1) std::free(m_buffer);
    m_buffer = nullptr;
}

// The text holds the block's address, so it can change when a write or resize moves the contents.
XpString XpMemoryFile::GetDisplayName() const {
    wchar_t text[64];
    std::swprintf(text, 64, L"Memory File(%32p)", static_cast<const void*>(m_buffer));
    return XpString(text);
}

XpResult XpMemoryFile::GetTimes(XpDateTime* creation, XpDateTime* modification,
                                XpDateTime* access) {
    if (creation) *creation = m_creation;
    if (modification) *modification = m_modification;
    if (access) *access = m_access;
    return XpOk;
}

XpResult XpMemoryFile::GetInfo(XpDateTime* creation, XpDateTime* modification, XpDateTime* access,
                               int64_t* size) {
    if (size) *size = static_cast<int64_t>(m_size);
    return GetTimes(creation, modification, access);
}

// Write mode empties the contents but keeps a block attached. With no buffer yet, SetSize refuses
// and changes nothing; the first Write then allocates one.
XpResult XpMemoryFile::Open(uint32_t mode) {
    m_openMode = mode;
    m_creation = m_modification = m_access = Now();
    if (mode & XpOpen_Write) SetSize(0);
    // An opened file is read from its start, like a file on disk.
    m_position = 0;
    return XpOk;
}

XpResult XpMemoryFile::Close() {
    m_access = Now();
    return XpOk;
}

// Rounds up to the next multiple of kBlock strictly above size: 0 and 65535 give 65536, while
// 65536 gives 131072. An accepted size therefore never yields 0, which leaves 0 free to mean
// refusal and keeps realloc from being asked for zero bytes.
uint64_t XpMemoryFile::CapacityFor(uint64_t size) {
    if (size > kMaxSize) return 0;
    return (size / kBlock + 1) * kBlock;
}

// Makes room for `needed` bytes. A buffer the caller keeps is never resized in
// place: its contents move into a block of the file's own.
static bool Grow(uint8_t** buffer, uint64_t* capacity, int* ownership, uint64_t size,
                 uint64_t needed) {
    uint64_t capacity2 = XpMemoryFile::CapacityFor(needed);
    if (capacity2 == 0 || capacity2 > std::numeric_limits<size_t>::max()) return false;
    uint8_t* grown;
    // A failed allocation changes nothing: realloc leaves the old block valid, and the caller's
    // fields are assigned only after success.
    if (*ownership == 1) {
        grown = static_cast<uint8_t*>(std::realloc(*buffer, static_cast<size_t>(capacity2)));
        if (!grown) return false;
    } else {
        grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity2)));
        if (!grown) return false;
        // Only the bytes in use are copied. The previous buffer is not freed, since it still
        // belongs to the caller.
        if (*buffer && size > 0) std::memcpy(grown, *buffer, static_cast<size_t>(size));
        *ownership = 1;
    }
    *buffer = grown;
    *capacity = capacity2;
    return true;
}

// A short read succeeds: with size 10 and position 8, asking for 5 bytes gives 2 and XpOk. The
// next call reports end of file, even for n of 0, because the position is tested first.
XpResult XpMemoryFile::Read(void* buffer, uint64_t n, uint64_t* count) {
    if (count) *count = 0;
    if (!buffer) return XpErr_InvalidArgument;
    if (m_position >= m_size) return XpErr_EndOfFile;
    uint64_t available = m_size - m_position;
    uint64_t take = n < available ? n : available;
    if (take > 0) std::memcpy(buffer, m_buffer + m_position, static_cast<size_t>(take));
    m_position += take;
    m_access = Now();
    if (count) *count = take;
    return XpOk;
}

XpResult XpMemoryFile::Write(const void* buffer, uint64_t n, uint64_t* count) {
    if (count) *count = 0;
    if (!buffer) return XpErr_InvalidArgument;
    if (n == 0) return XpOk;
    // n is tested first so that kMaxSize - n cannot wrap; the sum below then stays within
    // kMaxSize.
    if (n > kMaxSize || m_position > kMaxSize - n) return XpErr_DiskFull;
    uint64_t end = m_position + n;
    // While the data fits the capacity, a write into a caller's buffer changes that memory
    // directly; only growth moves the contents to an owned block.
    if (!m_buffer || end > m_capacity) {
        if (!Grow(&m_buffer, &m_capacity, &m_ownership, m_size, end)) return XpErr_DiskFull;
    }
    // A write past the end leaves a gap that reads as zeros, as in a file.
    if (m_position > m_size)
        std::memset(m_buffer + m_size, 0, static_cast<size_t>(m_position - m_size));
    std::memcpy(m_buffer + m_position, buffer, static_cast<size_t>(n));
    m_position = end;
    // Overwriting bytes in the middle leaves the size alone; only passing the end extends it.
    if (m_position > m_size) m_size = m_position;
    m_modification = m_access = Now();
    if (count) *count = n;
    return XpOk;
}

// A target beyond the end is accepted without changing the size: Read then reports end of file,
// and Write fills the gap.
XpResult XpMemoryFile::Seek(int64_t offset, int origin) {
    int64_t base;
    if (origin == XpSeek_Begin)
        base = 0;
    else if (origin == XpSeek_Current)
        base = static_cast<int64_t>(m_position);
    else if (origin == XpSeek_End)
        base = static_cast<int64_t>(m_size);
    else
        return XpErr_InvalidArgument;
    int64_t target;
    // Positions before the buffer (or past what 64 bits hold) are refused.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
        static_cast<uint64_t>(target) > kMaxSize)
        return XpErr_InvalidArgument;
    m_position = static_cast<uint64_t>(target);
    m_access = Now();
    return XpOk;
}

XpResult XpMemoryFile::SetSize(int64_t size) {
    if (!m_buffer) return XpErr_NotOpen;
    if (size < 0) return XpErr_InvalidArgument;
    uint64_t wanted = static_cast<uint64_t>(size);
    // An owned block is resized in both directions, so shrinking gives memory back, down to one
    // kBlock for size 0. A caller's buffer stays in place when shrinking and keeps its full
    // capacity for later writes.
    if (m_ownership == 1) {
        uint64_t capacity = CapacityFor(wanted);
        if (capacity == 0 || capacity > std::numeric_limits<size_t>::max()) return XpErr_NoMemory;
        auto* resized =
            static_cast<uint8_t*>(std::realloc(m_buffer, static_cast<size_t>(capacity)));
        if (!resized) return XpErr_NoMemory;
        m_buffer = resized;
        m_capacity = capacity;
    } else if (wanted > m_capacity) {
        if (!Grow(&m_buffer, &m_capacity, &m_ownership, m_size, wanted)) return XpErr_NoMemory;
    }
    // Bytes gained by growing read as zeros, including those left over from an earlier, larger
    // size.
    if (wanted > m_size) std::memset(m_buffer + m_size, 0, static_cast<size_t>(wanted - m_size));
    m_size = wanted;
    if (m_position > m_size) m_position = m_size;
    m_modification = Now();
    return XpOk;
}

// Ownership is 0 with no buffer, 1 for a block this object releases, and 2 for one the caller
// keeps. A buffer passed with own set must come from malloc, because it is later given to realloc
// or free. Attaching the block already held does not free it first.
void XpMemoryFile::Attach(void* buffer, uint64_t size, bool own) {
    if (m_ownership == 1 && m_buffer != buffer) std::free(m_buffer);
    m_buffer = static_cast<uint8_t*>(buffer);
    m_size = m_capacity = buffer ? size : 0;
    m_position = 0;
    m_ownership = buffer ? (own ? 1 : 2) : 0;
}

// Returns the buffer only while it is still the caller's. Once growth has moved the contents into
// an owned block, that block is freed here and the result is null.
void* XpMemoryFile::Detach() {
    void* supplied = m_ownership == 2 ? m_buffer : nullptr;
    if (m_ownership == 1) std::free(m_buffer);
    // Reset still sees the old ownership, so without this null it would free an owned block a
    // second time.
    m_buffer = nullptr;
    Reset();
    return supplied;
}

void XpMemoryFile::Reset() {
    if (m_ownership == 1) std::free(m_buffer); // never leak what the file owns
    m_buffer = nullptr;
    m_size = m_capacity = m_position = 0;
    m_ownership = 0;
    m_creation = m_modification = m_access = Now();
}
