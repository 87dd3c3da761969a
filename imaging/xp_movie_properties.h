// Properties of a movie as the extractor reports them: typed values keyed by
// (stream index, property identifier); stream -1 is the whole file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "platform/xp_result.h"
#include "platform/xp_string.h"

constexpr XpResult XpErr_PropertyNullPointer = 0x8901;
constexpr XpResult XpErr_PropertyAbsent = 0x8902;
constexpr XpResult XpErr_PropertyKind = 0x8903;

// Identifiers the exporter reads.
constexpr uint32_t XpMovieProp_StreamKind = 0x20000;   // 1 file, 2 video, 3 audio
// 15,000,000 units are 1.5 seconds.
constexpr uint32_t XpMovieProp_FileDuration = 0x10002; // u64, 100-ns units
constexpr uint32_t XpMovieProp_Width = 0x30000;
constexpr uint32_t XpMovieProp_Height = 0x30001;
constexpr uint32_t XpMovieProp_DisplayWidth = 0x30002;
constexpr uint32_t XpMovieProp_DisplayHeight = 0x30003;
// A 1920 x 1080 picture with square pixels has 16 here and 9 in the next.
constexpr uint32_t XpMovieProp_AspectX = 0x30004; // display aspect ratio in lowest terms
constexpr uint32_t XpMovieProp_AspectY = 0x30005;
// Stored as a UInt64 like the file's duration, so it is read with GetUInt64.
constexpr uint32_t XpMovieProp_VideoDuration = 0x30006;

// The numbers follow the order of the variant's alternatives in XpAnyTypeValue, counted from 1.
// Reordering either one alone would make Kind() answer wrongly.
enum class XpAnyTypeKind { Int32 = 1, UInt32 = 2, UInt64 = 3, String = 4, Double = 5 };

// Holds one value together with its exact type. The constructor overload picks the type from its
// argument, which is why callers write int32_t{1} or cast; a default value is the Int32 0.
class XpAnyTypeValue {
public:
    XpAnyTypeValue() = default;
    explicit XpAnyTypeValue(int32_t v) : m_value(v) {}
    explicit XpAnyTypeValue(uint32_t v) : m_value(v) {}
    explicit XpAnyTypeValue(uint64_t v) : m_value(v) {}
    explicit XpAnyTypeValue(const XpString& v) : m_value(v) {}
    explicit XpAnyTypeValue(double v) : m_value(v) {}
    XpAnyTypeKind Kind() const { return static_cast<XpAnyTypeKind>(m_value.index() + 1); }
    // Null when T is not the type held; nothing is converted. The pointer leads into this object,
    // so it is good only while the value stays in place.
    template <typename T> const T* Get() const { return std::get_if<T>(&m_value); }

private:
    std::variant<int32_t, uint32_t, uint64_t, XpString, double> m_value;
};

// Set fills the map and the typed getters read it through one template. The stream count is kept
// apart: it is neither derived from the stored values nor checked against them.
class XpMovieProperties {
public:
    void Set(int stream, uint32_t id, const XpAnyTypeValue& value) {
        // A second Set for the same stream and identifier replaces the value, and its type too.
        m_values[{stream, id}] = value;
    }
    void SetStreamCount(int count) { m_streamCount = count; }
    int GetStreamCount() const { return m_streamCount; }

    // 0; XpErr_PropertyNullPointer, XpErr_PropertyAbsent or XpErr_PropertyKind.
    XpResult GetInt32(int stream, uint32_t id, int32_t* out) const { return Get(stream, id, out); }
    XpResult GetUInt32(int stream, uint32_t id, uint32_t* out) const {
        return Get(stream, id, out);
    }
    XpResult GetUInt64(int stream, uint32_t id, uint64_t* out) const {
        return Get(stream, id, out);
    }
    XpResult GetString(int stream, uint32_t id, XpString* out) const {
        return Get(stream, id, out);
    }
    XpResult GetDouble(int stream, uint32_t id, double* out) const { return Get(stream, id, out); }

private:
    // Looks the pair up and demands the exact type: a width stored as UInt32 and asked for with
    // GetInt32 gives XpErr_PropertyKind, even if the number would fit. *out is left untouched on
    // failure.
    template <typename T> XpResult Get(int stream, uint32_t id, T* out) const {
        if (!out) return XpErr_PropertyNullPointer;
        auto it = m_values.find({stream, id});
        if (it == m_values.end()) return XpErr_PropertyAbsent;
        const T* v = it->second.Get<T>();
        if (!v) return XpErr_PropertyKind;
        *out = *v;
        return XpOk;
    }

    // The stream is part of the key, so one identifier, such as XpMovieProp_StreamKind, can have a
    // value for the file and for each stream.
    std::map<std::pair<int, uint32_t>, XpAnyTypeValue> m_values;
    int m_streamCount = 0;
};

using XpMoviePropertiesPtr = std::shared_ptr<XpMovieProperties>;

// The extractor's 168-byte properties record as properties; null when it is not one.
XpMoviePropertiesPtr ParseMoviePropertiesRecord(const uint8_t* record, size_t size);
