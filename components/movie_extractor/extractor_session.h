// The request loop of the extractor, independent of how movies are decoded.
#pragma once

#include <string>
#include <vector>

#include "components/movie_extractor/request_parser.h"

namespace qzb_extractor {

enum class Answer { Ok, Bad, Error }; // "<B>": the file is bad; "<E>": cannot do it

class IMovieBackend {
public:
    virtual ~IMovieBackend() = default;
    // False when the file cannot be opened as a movie.
    virtual bool Open(const std::string& path, uint32_t formatCode) = 0;
    virtual void Close() = 0;
    virtual Answer Properties(PropertiesRecord* record) = 0;
    // On Ok, data holds header->dataSize bytes.
    virtual Answer Frame(const FrameParams& params, FrameHeader* header,
                         std::vector<uint8_t>* data) = 0;
};

// Serves requests until the input ends (0), the input is out of step (2) or an
// answer cannot be written (3). Returns the exit code of the program.
int RunSession(ByteSource& in, ByteSink& out, IMovieBackend& backend);

} // namespace qzb_extractor
