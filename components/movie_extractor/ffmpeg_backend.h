// Movies decoded with FFmpeg for the extractor's requests.
#pragma once

#include <memory>

#include "components/movie_extractor/extractor_session.h"

namespace qzb_extractor {

class FfmpegBackend : public IMovieBackend {
public:
    FfmpegBackend();
    // Defined where Media is complete, because unique_ptr must see the whole type to delete it; an
    // inline or defaulted destructor in this header would not compile for files that include it.
    ~FfmpegBackend() override;

    bool Open(const std::string& path, uint32_t formatCode) override;
    void Close() override;
    Answer Properties(PropertiesRecord* record) override;
    Answer Frame(const FrameParams& params, FrameHeader* header,
                 std::vector<uint8_t>* data) override;

private:
    struct Media;
    std::unique_ptr<Media> m_media;
};

} // namespace qzb_extractor
