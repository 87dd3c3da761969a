// The extractor's request loop on arbitrary input bytes, with a backend that
// answers without decoding anything.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "components/movie_extractor/extractor_session.h"

namespace {

// Feeds the fuzzer's bytes to RunSession as its request stream, with a sink that only counts the
// answer and a backend that makes up properties and frames. The same bytes are then used again as
// UTF-16 text for PathToUtf8.
class Bytes : public qzb_extractor::ByteSource {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Read(void* buffer, size_t n) override {
        // m_at never passes m_size, so the subtraction cannot wrap, whereas m_at + n could for a
        // huge n. A short read fails without consuming anything.
        if (n > m_size - m_at) return false;
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size, m_at = 0;
};

class Sink : public qzb_extractor::ByteSink {
public:
    bool Write(const void*, size_t size) override {
        written += size;
        // Reports failure once 16 MiB have been counted, which bounds the output of one input.
        return written < (1u << 24);
    }
    size_t written = 0;
};

// Opens every path whose converted form is even in length; frames of the size asked.
class Backend : public qzb_extractor::IMovieBackend {
public:
    bool Open(const std::string& path, uint32_t) override {
        m_open = path.size() % 2 == 0;
        return m_open;
    }
    void Close() override { m_open = false; }
    qzb_extractor::Answer Properties(qzb_extractor::PropertiesRecord* r) override {
        r->SetStreamCount(2);
        r->SetU32(qzb_extractor::record::kWidth, 64);
        r->SetU64(qzb_extractor::record::kVideoDuration, 1234);
        return m_open ? qzb_extractor::Answer::Ok : qzb_extractor::Answer::Error;
    }
    qzb_extractor::Answer Frame(const qzb_extractor::FrameParams& p, qzb_extractor::FrameHeader* h,
                                std::vector<uint8_t>* data) override {
        if (p.position % 3 == 1) return qzb_extractor::Answer::Bad;
        // Sizes stay within 1 to 64, so a requested width of 130 becomes 130 % 64 + 1 = 3; zero
        // selects 16 by 9.
        h->width = p.width ? p.width % 64 + 1 : 16;
        h->height = p.height ? p.height % 64 + 1 : 9;
        h->dataSize = static_cast<uint32_t>(qzb_extractor::BgrStride(h->width) * h->height);
        // Now and then a frame whose size disagrees with its header.
        data->assign(h->dataSize + (p.keyFrameIsEnough == 7 ? 1 : 0), 0);
        return qzb_extractor::Answer::Ok;
    }

private:
    bool m_open = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    Sink out;
    Backend backend;
    qzb_extractor::RunSession(in, out, backend);
    std::string utf8;
    std::u16string units(size / 2, u'\0');
    // Pairs are read low byte first, and an odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2)
        units[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    qzb_extractor::PathToUtf8(units, &utf8);
    return 0;
}
