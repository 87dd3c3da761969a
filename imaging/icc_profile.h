// ICC colour profiles, read only as far as their description: the header, the
// tag table, and the "desc" tag. Names are those of the ICC profile format.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xp_file.h"

// Big-endian readers shared by the profile classes; each fails with the
// stream's error code, or XpErr_EndOfFile on a short read.
class icc_tools {
public:
    static XpResult ReadBytes(XpAbstractFile& file, void* buffer, uint64_t size);
    static XpResult ReadU16(XpAbstractFile& file, uint16_t* value);
    static XpResult ReadU32(XpAbstractFile& file, uint32_t* value);
    static std::string SignatureText(uint32_t signature); // four characters
    static uint32_t Signature(const char* text);          // first four characters
};

class icc_basic_type : public icc_tools {};

struct s15Fixed16Number : icc_basic_type {
    int32_t value = 0;
    double ToDouble() const { return value / 65536.0; }
    XpResult Read(XpAbstractFile& file);
};

struct dateTimeNumber : icc_basic_type {
    uint16_t year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    XpResult Read(XpAbstractFile& file);
};

struct XYZNumber : icc_basic_type {
    s15Fixed16Number X, Y, Z;
    XpResult Read(XpAbstractFile& file);
};

// A tag's typed content. Read gets the stream at the content's first byte
// and the tag's size from the table.
class icc_type : public icc_tools {
public:
    virtual ~icc_type() = default;
    virtual uint32_t TypeSignature() const = 0;
    virtual XpResult Read(XpAbstractFile& file, uint32_t size) = 0;
    virtual std::unique_ptr<icc_type> Clone() const = 0;
    // The text a description tag shows; empty for other types.
    virtual std::string Description() const { return {}; }
};

// "desc": invariant ASCII text, then Unicode and script-code parts.
class textDescriptionType : public icc_type {
public:
    uint32_t TypeSignature() const override { return Signature("desc"); }
    XpResult Read(XpAbstractFile& file, uint32_t size) override;
    std::unique_ptr<icc_type> Clone() const override;
    std::string Description() const override { return m_ascii; }

    const std::string& GetAscii() const { return m_ascii; }
    const std::u16string& GetUnicode() const { return m_unicode; }

private:
    std::string m_ascii; // without its zero byte
    uint32_t m_unicodeLanguage = 0;
    std::u16string m_unicode;
    uint16_t m_scriptCode = 0;
    std::string m_scriptText;
};

// "mluc": the description type of version 4 profiles. Description() is the
// English record (else the first) as UTF-8.
class multiLocalizedUnicodeType : public icc_type {
public:
    struct Record {
        uint16_t language = 0;
        uint16_t country = 0;
        std::u16string text;
    };
    uint32_t TypeSignature() const override { return Signature("mluc"); }
    XpResult Read(XpAbstractFile& file, uint32_t size) override;
    std::unique_ptr<icc_type> Clone() const override;
    std::string Description() const override;
    const std::vector<Record>& GetRecords() const { return m_records; }

private:
    std::vector<Record> m_records;
};

// Present for completeness; no reading path creates these.
class textType : public icc_type {
public:
    uint32_t TypeSignature() const override { return Signature("text"); }
    XpResult Read(XpAbstractFile& file, uint32_t size) override;
    std::unique_ptr<icc_type> Clone() const override;
    std::string m_text;
};

class icc_tag {
public:
    icc_tag() = default;
    icc_tag(uint32_t signature, uint32_t offset, uint32_t size)
        : m_signature(signature), m_offset(offset), m_size(size) {}
    icc_tag(const icc_tag& other);
    icc_tag& operator=(const icc_tag& other);
    icc_tag(icc_tag&&) = default;
    icc_tag& operator=(icc_tag&&) = default;

    uint32_t GetSignature() const { return m_signature; }
    std::string GetSignatureText() const { return icc_tools::SignatureText(m_signature); }
    uint32_t GetOffset() const { return m_offset; }
    uint32_t GetSize() const { return m_size; }
    const icc_type* GetContent() const { return m_content.get(); }
    void SetContent(std::unique_ptr<icc_type> content) { m_content = std::move(content); }
    bool IsEmpty() const { return m_content == nullptr; }
    // Empty when the tag has no description content.
    std::string GetDescription() const { return m_content ? m_content->Description() : ""; }

private:
    uint32_t m_signature = 0;
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
    std::unique_ptr<icc_type> m_content;
};

struct icc_profile_header : icc_tools {
    uint32_t profileSize = 0;
    uint32_t preferredCmm = 0;
    uint32_t version = 0;
    uint32_t deviceClass = 0;
    uint32_t colorSpace = 0;
    uint32_t connectionSpace = 0;
    dateTimeNumber creationDate;
    uint32_t signature = 0; // "acsp"
    uint32_t primaryPlatform = 0;
    uint32_t flags = 0;
    uint32_t deviceManufacturer = 0;
    uint32_t deviceModel = 0;
    uint8_t deviceAttributes[8] = {};
    uint32_t renderingIntent = 0;
    XYZNumber illuminant;
    uint32_t creator = 0;
    uint8_t profileId[16] = {};
    uint8_t reserved[28] = {};

    XpResult Read(XpAbstractFile& file);
};

class icc_profile : public icc_tools {
public:
    // Reads from the stream's current position (the profile's first byte).
    // 0, the stream's error code, or XpErr_BadFormat for an impossible table.
    XpResult Read(XpAbstractFile& file);

    const icc_profile_header& GetHeader() const { return m_header; }
    const std::vector<icc_tag>& GetTags() const { return m_tags; }
    // A copy of the first tag with the signature, or an empty tag.
    icc_tag FindTag(const char* signature) const;
    // The "desc" tag's text; empty when there is none.
    std::string GetDescription() const { return FindTag("desc").GetDescription(); }

private:
    icc_profile_header m_header;
    std::vector<icc_tag> m_tags;
};

// The description of a profile held in memory; nullopt when it cannot be parsed.
std::optional<std::string> IccProfileDescription(const void* bytes, uint64_t size);
