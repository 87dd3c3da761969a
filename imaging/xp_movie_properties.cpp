// The extractor's properties record, laid out as (absent flag, value) pairs.
#include "imaging/xp_movie_properties.h"

#include "interfaces/movie_extractor_protocol.h"

XpMoviePropertiesPtr ParseMoviePropertiesRecord(const uint8_t* record, size_t size) {
    using qzb_extractor::record::Kind;
    // Every fixed offset below relies on this size check; the last pair starts at 160 and its
    // value ends at 168.
    if (!record || size < qzb_extractor::kPropertiesRecordSize) return nullptr;
    auto props = std::make_shared<XpMovieProperties>();
    const int32_t count = static_cast<int32_t>(XpGetLe32(record));
    props->SetStreamCount(count);
    // The kinds are not in the record and are filled in here. The file and video entries are set
    // whatever the count says, the sound only from two streams up.
    props->Set(-1, XpMovieProp_StreamKind, XpAnyTypeValue(int32_t{1}));
    props->Set(0, XpMovieProp_StreamKind, XpAnyTypeValue(int32_t{2}));
    if (count >= 2) props->Set(1, XpMovieProp_StreamKind, XpAnyTypeValue(int32_t{3}));
    for (const auto& f : qzb_extractor::record::kFields) {
        if (f.stream == 1 && count < 2) continue;
        // The flag comes first and the value 4 bytes later: the width has its flag at 32 and its
        // value at 36. An absent property is not stored, so its getter answers
        // XpErr_PropertyAbsent.
        if (XpGetLe32(record + f.offset) != 0) continue; // absent
        const uint8_t* v = record + f.offset + 4;
        switch (f.kind) {
        case Kind::Int32:
            props->Set(f.stream, f.id, XpAnyTypeValue(static_cast<int32_t>(XpGetLe32(v))));
            break;
        case Kind::UInt64:
            props->Set(f.stream, f.id, XpAnyTypeValue(XpGetLe64(v)));
            break;
        case Kind::UInt32:
            props->Set(f.stream, f.id, XpAnyTypeValue(XpGetLe32(v)));
            break;
        }
    }
    return props;
}
