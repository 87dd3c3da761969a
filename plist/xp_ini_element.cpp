/*
 * Gives the element base class its refusing defaults, builds elements from type codes and holds
 * the accessors of the scalar kinds. A call through the base class reaches either a kind's own
 * override or a default that changes nothing and writes to no out-parameter, so the result code
 * tells a caller that the kind was wrong. New() fixes the kind for good; Real, MemChunk and Date
 * start out empty and get their content from a setter afterwards. The scalar getters check the
 * out-pointer before they write through it.
 */
#include "plist/xp_ini_element.h"

#include <climits>
#include <cstring>
#include <cwctype>
#include <new>

#include "plist/xp_ini_array.h"
#include "plist/xp_ini_dict.h"
#include "plist/xp_ini_path.h"

XpIniElement* XpIniElement::Find(const wchar_t*) {
    return nullptr;
}
XpIniElement* XpIniElement::At(int) {
    return nullptr;
}
XpResult XpIniElement::Remove(const wchar_t*) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::RemoveAt(int) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::Load(const wchar_t*) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::Save(const wchar_t*) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::AddNew(const wchar_t*, int, int64_t, const wchar_t*) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::InsertNew(int, int, int64_t, const wchar_t*) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::GetData(std::vector<uint8_t>*) const {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::GetDate(XpDateTime*) const {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::GetString(XpString*) const {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::GetReal(double*) const {
    return XpErr_PlistNotSupported;
}
// Kinds are not converted into one another: asking a Bool or a Real for an integer ends here, and
// the caller's variable keeps whatever it held.
XpResult XpIniElement::GetInt64(int64_t*) const {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::GetInt32(int32_t*) const {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::GetBool(uint8_t*) const {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::SetData(const void*, size_t) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::SetDate(const XpDateTime&) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::SetString(const wchar_t*) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::SetReal(double) {
    return XpErr_PlistNotSupported;
}
XpResult XpIniElement::SetInt64(int64_t) {
    return XpErr_PlistNotSupported;
}

// value reaches Bool and Int, text reaches String, and the other types drop both.
// New(XpIniType_Bool, 5, nullptr) therefore holds 1, while a date needs SetDate() after the call.
// The caller owns the element, and result may be null when the returned pointer says enough.
std::unique_ptr<XpIniElement> XpIniElement::New(int type, int64_t value, const wchar_t* text,
                                                XpResult* result) {
    std::unique_ptr<XpIniElement> e;
    switch (type) {
    case XpIniType_Bool:
        e.reset(new (std::nothrow) XpIniBool(value != 0 ? 1 : 0));
        break;
    case XpIniType_Int:
        e.reset(new (std::nothrow) XpIniInt(value));
        break;
    case XpIniType_Real:
        e.reset(new (std::nothrow) XpIniReal());
        break;
    case XpIniType_String:
        e.reset(new (std::nothrow) XpIniString(text));
        break;
    case XpIniType_MemChunk:
        e.reset(new (std::nothrow) XpIniMemChunk());
        break;
    case XpIniType_Date:
        e.reset(new (std::nothrow) XpIniDate());
        break;
    case XpIniType_Array:
        e.reset(new (std::nothrow) XpIniArray());
        break;
    case XpIniType_Dict:
        e.reset(new (std::nothrow) XpIniDict());
        break;
    default:
        if (result) *result = XpErr_PlistBadType;
        return nullptr;
    }
    // The nothrow allocations leave e null instead of throwing, which is how running out of memory
    // is told apart from the unknown type above.
    if (result) *result = e ? XpOk : XpErr_NoMemory;
    return e;
}

// --- scalars ---

XpResult XpIniBool::GetBool(uint8_t* value) const {
    if (!value) return XpErr_InvalidArgument;
    *value = m_value;
    return XpOk;
}

// The base class declares no SetBool(), so a caller needs an XpIniBool to reach it. Comparing with
// 0 matters because plain narrowing to uint8_t would turn 256 into 0.
XpResult XpIniBool::SetBool(int value) {
    m_value = value != 0 ? 1 : 0;
    return XpOk;
}

XpResult XpIniInt::GetInt64(int64_t* value) const {
    if (!value) return XpErr_InvalidArgument;
    *value = m_value;
    return XpOk;
}

// The out-parameter is written even when the range check fails: 4294967297 stores 1 and returns
// XpErr_PlistNotInt32. A caller that wants the exact number must look at the result.
XpResult XpIniInt::GetInt32(int32_t* value) const {
    if (!value) return XpErr_InvalidArgument;
    *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_value)));
    return (m_value < INT32_MIN || m_value > INT32_MAX) ? XpErr_PlistNotInt32 : XpOk;
}

XpResult XpIniInt::SetInt64(int64_t value) {
    m_value = value;
    return XpOk;
}

XpResult XpIniReal::GetReal(double* value) const {
    if (!value) return XpErr_InvalidArgument;
    *value = m_value;
    return XpOk;
}

XpResult XpIniReal::SetReal(double value) {
    m_value = value;
    return XpOk;
}

XpResult XpIniString::GetString(XpString* text) const {
    if (!text) return XpErr_InvalidArgument;
    *text = m_text;
    return XpOk;
}

XpResult XpIniString::SetString(const wchar_t* text) {
    m_text = text;
    return XpOk;
}

XpResult XpIniMemChunk::GetData(std::vector<uint8_t>* data) const {
    if (!data) return XpErr_InvalidArgument;
    try {
        *data = m_bytes;
    } catch (const std::bad_alloc&) {
        return XpErr_NoMemory;
    }
    return XpOk;
}

// A null pointer is accepted with size 0 and empties the chunk. data must not point into the
// chunk's own Bytes(), since vector::assign does not allow a range taken from the vector itself.
XpResult XpIniMemChunk::SetData(const void* data, size_t size) {
    if (size != 0 && !data) return XpErr_InvalidArgument;
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return XpErr_NoMemory;
    }
    return XpOk;
}

XpResult XpIniDate::GetDate(XpDateTime* date) const {
    if (!date) return XpErr_InvalidArgument;
    *date = m_date;
    return XpOk;
}

XpResult XpIniDate::SetDate(const XpDateTime& date) {
    m_date = date;
    return XpOk;
}
