// The picture shape of videos as the movie reader tells it.
#pragma once

#include <memory>

#include "platform/xp_string.h"

class XpImageIoMovie;

// One reader for a run of questions: the extractor it talks to is started once.
class CMoviePictureShape {
public:
    CMoviePictureShape();
    ~CMoviePictureShape();
    CMoviePictureShape(const CMoviePictureShape&) = delete;
    CMoviePictureShape& operator=(const CMoviePictureShape&) = delete;

    // The display aspect of the first stream's picture in lowest terms
    // (properties 0x30004 and 0x30005); false when the reader cannot tell it.
    bool Read(const XpString& path, int& width, int& height);

private:
    std::unique_ptr<XpImageIoMovie> m_reader;
};
