// The extractor's properties record, laid out as (absent flag, value) pairs.
#include "imaging/xp_movie_properties.h"

namespace {

constexpr size_t kRecordSize = 168;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Field {
    int stream;
    uint32_t id;
    size_t offset;
    XpAnyTypeKind kind;
};

// Stream 1 fields are read only when the record counts two streams.
constexpr Field kFields[] = {
    {-1, 0x10000, 4, XpAnyTypeKind::Int32},   {-1, 0x10002, 12, XpAnyTypeKind::UInt64},
    {0, 0x20001, 24, XpAnyTypeKind::Int32},   {0, 0x30000, 32, XpAnyTypeKind::UInt32},
    {0, 0x30001, 40, XpAnyTypeKind::UInt32},  {0, 0x30002, 48, XpAnyTypeKind::UInt32},
    {0, 0x30003, 56, XpAnyTypeKind::UInt32},  {0, 0x30004, 64, XpAnyTypeKind::UInt32},
    {0, 0x30005, 72, XpAnyTypeKind::UInt32},  {0, 0x30006, 80, XpAnyTypeKind::UInt64},
    {0, 0x20003, 96, XpAnyTypeKind::UInt32},  {0, 0x30007, 104, XpAnyTypeKind::UInt32},
    {1, 0x20001, 112, XpAnyTypeKind::Int32},  {1, 0x40000, 120, XpAnyTypeKind::Int32},
    {1, 0x40001, 128, XpAnyTypeKind::UInt32}, {1, 0x40002, 136, XpAnyTypeKind::UInt32},
    {1, 0x40003, 144, XpAnyTypeKind::UInt32}, {1, 0x40004, 152, XpAnyTypeKind::UInt32},
    {1, 0x20003, 160, XpAnyTypeKind::UInt32},
};

} // namespace

XpMoviePropertiesPtr ParseMoviePropertiesRecord(const uint8_t* record, size_t size) {
    if (!record || size < kRecordSize) return nullptr;
    auto props = std::make_shared<XpMovieProperties>();
    const int32_t count = static_cast<int32_t>(Le32(record));
    props->SetStreamCount(count);
    props->Set(-1, XpMovieProp_StreamKind, XpAnyTypeValue(int32_t{1}));
    props->Set(0, XpMovieProp_StreamKind, XpAnyTypeValue(int32_t{2}));
    if (count >= 2) props->Set(1, XpMovieProp_StreamKind, XpAnyTypeValue(int32_t{3}));
    for (const Field& f : kFields) {
        if (f.stream == 1 && count < 2) continue;
        if (Le32(record + f.offset) != 0) continue; // absent
        const uint8_t* v = record + f.offset + 4;
        switch (f.kind) {
        case XpAnyTypeKind::Int32:
            props->Set(f.stream, f.id, XpAnyTypeValue(static_cast<int32_t>(Le32(v))));
            break;
        case XpAnyTypeKind::UInt64:
            props->Set(f.stream, f.id,
                       XpAnyTypeValue(static_cast<uint64_t>(Le32(v)) |
                                      static_cast<uint64_t>(Le32(v + 4)) << 32));
            break;
        default:
            props->Set(f.stream, f.id, XpAnyTypeValue(Le32(v)));
            break;
        }
    }
    return props;
}
