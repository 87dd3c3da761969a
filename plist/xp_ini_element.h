// Typed values of a property list: the abstract element and its scalar kinds.
// Containers are in xp_ini_array.h and xp_ini_dict.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/xp_datetime.h"
#include "platform/xp_string.h"
#include "plist/xp_plist_result.h"

// Type codes, as GetType() reports them and AddNew()/InsertNew() take them.
constexpr int XpIniType_Bool = 0;
constexpr int XpIniType_Int = 1;
constexpr int XpIniType_Real = 2;
constexpr int XpIniType_String = 3;
constexpr int XpIniType_MemChunk = 4;
constexpr int XpIniType_Date = 5;
constexpr int XpIniType_Array = 6;
constexpr int XpIniType_Dict = 7;

// Every operation a kind does not support answers 0x8501, Count() 0 and
// Find()/At() null. Paths are slash-separated: a key in a dictionary, a
// decimal index in an array.
class XpIniElement {
public:
    virtual ~XpIniElement() = default;
    XpIniElement(const XpIniElement&) = delete;
    XpIniElement& operator=(const XpIniElement&) = delete;

    virtual int Count() const { return 0; }
    virtual XpIniElement* Find(const wchar_t* path);
    virtual XpIniElement* At(int index);
    virtual XpResult Remove(const wchar_t* path);
    virtual XpResult RemoveAt(int index);
    virtual XpResult Load(const wchar_t* path);
    virtual XpResult Save(const wchar_t* path);
    // value gives the number of a Bool or Int; text the text of a String (the
    // text has its own argument rather than riding in the number).
    virtual XpResult AddNew(const wchar_t* path, int type, int64_t value,
                            const wchar_t* text = nullptr);
    virtual XpResult InsertNew(int index, int type, int64_t value, const wchar_t* text = nullptr);
    virtual int GetType() const = 0;
    virtual XpResult GetData(std::vector<uint8_t>* data) const;
    virtual XpResult GetDate(XpDateTime* date) const;
    virtual XpResult GetString(XpString* text) const;
    virtual XpResult GetReal(double* value) const;
    virtual XpResult GetInt64(int64_t* value) const;
    virtual XpResult GetInt32(int32_t* value) const;
    virtual XpResult GetBool(uint8_t* value) const;
    virtual XpResult SetData(const void* data, size_t size);
    virtual XpResult SetDate(const XpDateTime& date);
    virtual XpResult SetString(const wchar_t* text);
    virtual XpResult SetReal(double value);
    virtual XpResult SetInt64(int64_t value);

    // A new element of the given type: null for an unknown type (0x8507 in
    // *result) or when memory runs out (0x8401). Real ignores value.
    static std::unique_ptr<XpIniElement> New(int type, int64_t value, const wchar_t* text,
                                             XpResult* result = nullptr);

protected:
    XpIniElement() = default;
};

class XpIniBool : public XpIniElement {
public:
    explicit XpIniBool(int value = 0) : m_value(value != 0 ? 1 : 0) {}
    int GetType() const override { return XpIniType_Bool; }
    XpResult GetBool(uint8_t* value) const override;
    XpResult SetBool(int value);

private:
    uint8_t m_value;
};

class XpIniInt : public XpIniElement {
public:
    explicit XpIniInt(int64_t value = 0) : m_value(value) {}
    int GetType() const override { return XpIniType_Int; }
    XpResult GetInt64(int64_t* value) const override;
    // The low 32 bits; 0x8509 when the value does not fit.
    XpResult GetInt32(int32_t* value) const override;
    XpResult SetInt64(int64_t value) override;

private:
    int64_t m_value;
};

class XpIniReal : public XpIniElement {
public:
    XpIniReal() = default;
    int GetType() const override { return XpIniType_Real; }
    XpResult GetReal(double* value) const override;
    XpResult SetReal(double value) override;

private:
    double m_value = 0.0;
};

class XpIniString : public XpIniElement {
public:
    explicit XpIniString(const wchar_t* text = nullptr) : m_text(text) {}
    int GetType() const override { return XpIniType_String; }
    XpResult GetString(XpString* text) const override;
    XpResult SetString(const wchar_t* text) override;
    const XpString& Text() const { return m_text; }

private:
    XpString m_text;
};

class XpIniMemChunk : public XpIniElement {
public:
    XpIniMemChunk() = default;
    int GetType() const override { return XpIniType_MemChunk; }
    XpResult GetData(std::vector<uint8_t>* data) const override;
    XpResult SetData(const void* data, size_t size) override;
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class XpIniDate : public XpIniElement {
public:
    XpIniDate() = default; // the unset date-time
    int GetType() const override { return XpIniType_Date; }
    XpResult GetDate(XpDateTime* date) const override;
    XpResult SetDate(const XpDateTime& date) override;

private:
    XpDateTime m_date;
};
