// One abstract file interface, two implementations: a file on disk and a
// growable block of memory. Sizes and positions are 64-bit; every operation
// returns an XpResult.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "platform/xp_datetime.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Byte orders of the typed operations.
constexpr int XpByteOrder_Big = 1;
constexpr int XpByteOrder_Little = 2;
// Default for the one-byte operations, where byte order has no effect.
constexpr int XpByteOrder_Keep = 3;

// Open mode flags. Read alone opens only a regular file: nothing that could
// keep a reader waiting.
constexpr uint32_t XpOpen_Read = 0x1;
// On its own this empties an existing file in XpFile::Open; combine it with XpOpen_Read to keep
// the contents.
constexpr uint32_t XpOpen_Write = 0x2;
// Both access bits together, so it also serves as the mask that separates access from the hints:
// 0x10001 & 0x3 leaves 0x1.
constexpr uint32_t XpOpen_ReadWrite = 0x3;
// XpFile::Open does not act on this flag; it is only kept in the mode that GetOpenMode returns.
constexpr uint32_t XpOpen_Text = 0x10;
// This and XpOpen_Random only advise the kernel about read-ahead and do not change what Read
// returns.
constexpr uint32_t XpOpen_Sequential = 0x10000;
constexpr uint32_t XpOpen_Random = 0x20000;

// The library's own numbers; XpFile::Seek translates them to the system's and refuses others with
// XpErr_InvalidArgument.
constexpr int XpSeek_Begin = 0;
constexpr int XpSeek_Current = 1;
constexpr int XpSeek_End = 2;

class XpAbstractFSObj {
public:
    virtual ~XpAbstractFSObj() = default;
    // Virtual because a class holding an open file has to close it before its path changes, as
    // XpFile does.
    virtual XpResult SetPathName(const XpString& path);
    virtual XpString GetPathName() const { return m_path; }

protected:
    XpString m_path;
};

// Code that reads or writes through this interface need not know whether a disk file or memory is
// behind it. An implementation supplies the pure virtual operations and may keep the defaults of
// the others.
class XpAbstractFile : public XpAbstractFSObj {
public:
    ~XpAbstractFile() override = default;

    virtual XpString GetDisplayName() const = 0;
    virtual int64_t GetSize() = 0; // -1 when it cannot be learned
    // Implementations must accept null for any of the three pointers: the single-time getters
    // below pass null for the two they do not want.
    virtual XpResult GetTimes(XpDateTime* creation, XpDateTime* modification,
                              XpDateTime* access) = 0;
    XpResult GetCreationTime(XpDateTime* t) { return GetTimes(t, nullptr, nullptr); }
    XpResult GetModificationTime(XpDateTime* t) { return GetTimes(nullptr, t, nullptr); }
    XpResult GetAccessTime(XpDateTime* t) { return GetTimes(nullptr, nullptr, t); }
    virtual XpResult SetTimes(const XpDateTime* creation, const XpDateTime* modification,
                              const XpDateTime* access);
    virtual bool IsReadOnly() { return false; }
    virtual bool IsHidden() { return false; }
    virtual XpResult GetInfo(XpDateTime* creation, XpDateTime* modification, XpDateTime* access,
                             int64_t* size) = 0;
    virtual bool IsFile() const { return true; }
    virtual bool IsDirectory() const { return false; }

    virtual XpResult Open(uint32_t mode) = 0;
    virtual XpResult Close() = 0;
    virtual XpResult Read(void* buffer, uint64_t size, uint64_t* count) = 0;
    virtual XpResult Write(const void* buffer, uint64_t size, uint64_t* count) = 0;
    virtual XpResult WriteAndFlush(const void* buffer, uint64_t size, uint64_t* count);
    // XpFile keeps this default because it has no buffer of its own: its Write hands bytes
    // straight to the system. XpOk therefore does not mean that the data has reached the disk.
    virtual XpResult Flush() { return XpOk; }
    virtual XpResult Seek(int64_t offset, int origin) = 0;
    virtual int64_t GetPosition() = 0;
    virtual XpResult SetSize(int64_t size) = 0;

    // The wider types have no default order, so each call must state one; only the one-byte forms
    // further down may omit it.
    virtual XpResult ReadInt64(int64_t* value, int order);
    virtual XpResult ReadUInt64(uint64_t* value, int order);
    virtual XpResult ReadInt32(int32_t* value, int order);
    virtual XpResult ReadUInt32(uint32_t* value, int order);
    virtual XpResult ReadInt16(int16_t* value, int order);
    virtual XpResult ReadUInt16(uint16_t* value, int order);
    virtual XpResult ReadInt8(int8_t* value, int order = XpByteOrder_Keep);
    virtual XpResult ReadUInt8(uint8_t* value, int order = XpByteOrder_Keep);
    virtual XpResult WriteInt64(int64_t value, int order);
    virtual XpResult WriteUInt64(uint64_t value, int order);
    virtual XpResult WriteInt32(int32_t value, int order);
    virtual XpResult WriteUInt32(uint32_t value, int order);
    virtual XpResult WriteInt16(int16_t value, int order);
    virtual XpResult WriteUInt16(uint16_t value, int order);
    virtual XpResult WriteInt8(int8_t value, int order = XpByteOrder_Keep);
    virtual XpResult WriteUInt8(uint8_t value, int order = XpByteOrder_Keep);

    virtual XpResult SetByteOrder(int order);
    // The order is fixed, not detected, so a build for a big-endian machine would need another
    // value here. XpFile's constructors call it, and during construction an override in a class
    // derived from XpFile is not reached.
    virtual void SetHostByteOrder() { m_hostOrder = XpByteOrder_Little; }
    int GetByteOrder() const { return m_fileOrder; }

    virtual XpResult ReadChar(wchar_t* c);
    virtual XpResult ReadLine(XpString* line);
    virtual XpResult ReadLine(wchar_t* buffer, int capacity);
    virtual XpResult WriteChar(wchar_t c);
    virtual XpResult WriteString(const wchar_t* text);
    virtual XpResult ReadMultiByteChar(wchar_t* c);
    virtual XpResult WriteMultiByteChar(wchar_t c);

    // The full mode of the last successful Open, hints included. XpFile::Close leaves it
    // unchanged, so use IsOpen to ask whether a file is open.
    uint32_t GetOpenMode() const { return m_openMode; }

protected:
    XpAbstractFile() = default;
    explicit XpAbstractFile(int order) : m_fileOrder(order) {}

    // Stays 0, which is none of the XpByteOrder_ values, until a constructor or SetByteOrder
    // chooses an order.
    int m_fileOrder = 0;
    int m_hostOrder = XpByteOrder_Little;
    uint32_t m_openMode = 0;
};

// Works in two states, told apart by m_fd. While open, size and times come from the descriptor;
// while closed, they are looked up through m_path, so they can be asked for without opening the
// file.
class XpFile : public XpAbstractFile {
public:
    XpFile();
    explicit XpFile(const XpString& path);
    XpFile(const XpString& path, int order);
    explicit XpFile(int order);
    ~XpFile() override;
    // A copy would hold the same descriptor, and the second object to close it could hit an
    // unrelated file that had since been given that number.
    XpFile(const XpFile&) = delete;
    XpFile& operator=(const XpFile&) = delete;

    XpString GetDisplayName() const override;
    int64_t GetSize() override;
    XpResult GetTimes(XpDateTime* creation, XpDateTime* modification,
                      XpDateTime* access) override;
    XpResult SetTimes(const XpDateTime* creation, const XpDateTime* modification,
                      const XpDateTime* access) override;
    bool IsReadOnly() override;
    bool IsHidden() override;
    XpResult GetInfo(XpDateTime* creation, XpDateTime* modification, XpDateTime* access,
                     int64_t* size) override;

    XpResult Open(uint32_t mode) override;
    XpResult Close() override;
    XpResult Read(void* buffer, uint64_t size, uint64_t* count) override;
    XpResult Write(const void* buffer, uint64_t size, uint64_t* count) override;
    XpResult Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    XpResult SetSize(int64_t size) override;

    XpResult Open(const XpString& path, uint32_t mode);
    XpResult SetPathName(const XpString& path) override; // closes first
    // Declaring this form hides the inherited GetPathName(); the using line below brings it back.
    XpResult GetPathName(XpString* path) const;
    using XpAbstractFSObj::GetPathName;
    // Sets the times at once, even on an open file, where later writes would move the modification
    // time again; SetTimes avoids that by waiting.
    XpResult ApplyTimes(const XpDateTime* creation, const XpDateTime* modification,
                        const XpDateTime* access);
    // A system file time (UTC) as a local XpDateTime; 0x8119 when out of range.
    static XpResult ToDateTime(const struct timespec& t, XpDateTime* date);
    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor still belongs to this object: a caller may use it but must not close it,
    // because Close and the destructor will.
    int GetHandle() const { return m_fd; } // the descriptor, -1 when closed

private:
    int m_fd = -1;
    // Null means that no time is waiting. The three are filled by SetTimes while the file is open
    // and emptied by Close.
    std::shared_ptr<XpDateTime> m_pendingCreation;
    std::shared_ptr<XpDateTime> m_pendingModification;
    std::shared_ptr<XpDateTime> m_pendingAccess;
};

// A buffer handed over with own = true is freed with free(); growing a buffer
// the caller keeps (own = false) moves the contents into one of the file's own.
class XpMemoryFile : public XpAbstractFile {
public:
    XpMemoryFile();
    XpMemoryFile(void* buffer, uint64_t size, bool own);
    ~XpMemoryFile() override;
    // The class may own its buffer, and two copies would both free it.
    XpMemoryFile(const XpMemoryFile&) = delete;
    XpMemoryFile& operator=(const XpMemoryFile&) = delete;

    XpString GetDisplayName() const override;
    int64_t GetSize() override { return static_cast<int64_t>(m_size); }
    // Lets a const XpMemoryFile be asked for its size, which the virtual form does not allow
    // because it is not const.
    int64_t GetSize() const { return static_cast<int64_t>(m_size); }
    XpResult GetTimes(XpDateTime* creation, XpDateTime* modification,
                      XpDateTime* access) override;
    XpResult GetInfo(XpDateTime* creation, XpDateTime* modification, XpDateTime* access,
                     int64_t* size) override;

    XpResult Open(uint32_t mode) override;
    XpResult Close() override;
    XpResult Read(void* buffer, uint64_t size, uint64_t* count) override;
    XpResult Write(const void* buffer, uint64_t size, uint64_t* count) override;
    XpResult Seek(int64_t offset, int origin) override; // refuses negative positions (0x8002)
    int64_t GetPosition() override { return static_cast<int64_t>(m_position); }
    XpResult SetSize(int64_t size) override;

    // Growing the file can move the contents, so fetch the pointer again after a Write or SetSize
    // instead of keeping it.
    uint8_t* GetBuffer() const { return m_buffer; }
    void Attach(void* buffer, uint64_t size, bool own);
    void* Detach();
    void Reset();
    static uint64_t CapacityFor(uint64_t size);
    uint64_t GetCapacity() const { return m_capacity; }

private:
    XpDateTime m_creation, m_modification, m_access;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    uint64_t m_position = 0;
    uint8_t* m_buffer = nullptr;
    // A yes-or-no flag would not do: having no buffer differs from holding one that the caller
    // must free.
    int m_ownership = 0; // 0 none, 1 owned, 2 supplied by the caller
};

// Descriptor helpers for pipes and files. ReadExactly treats end of file as
// failure; timeoutMs < 0 waits without limit.
bool ReadExactly(int fd, void* buffer, size_t n, int timeoutMs = -1);
// Has no time limit: on a non-blocking descriptor with a full pipe it waits until there is room.
// False does not tell how many bytes went out, so the stream cannot simply be resumed. With n of 0
// and a valid fd it returns true, even for a null buffer.
bool WriteAll(int fd, const void* buffer, size_t n);
