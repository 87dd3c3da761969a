/*
 * Asks a movie reader, made at the first Read and kept for later ones, for the two aspect
 * properties of a file. Both outputs start at 0 and are set together at the end, so a failed Read
 * leaves 0 by 0.
 */
#include "job/movie_picture_size.h"

#include <climits>

#include "imaging/xp_image_io_movie.h"

CMoviePictureShape::CMoviePictureShape() = default;
// Defined here, where XpImageIoMovie is complete, because unique_ptr needs the full type to delete
// it.
CMoviePictureShape::~CMoviePictureShape() = default;

bool CMoviePictureShape::Read(const XpString& path, int& width, int& height) {
    width = height = 0;
    if (!m_reader) m_reader = std::make_unique<XpImageIoMovie>(XpString(), true);
    const XpMoviePropertiesPtr props = m_reader->GetMovieProperties(path);
    if (!props) return false;
    uint32_t x = 0, y = 0;
    if (props->GetUInt32(0, XpMovieProp_AspectX, &x) != XpOk ||
        props->GetUInt32(0, XpMovieProp_AspectY, &y) != XpOk || x > INT_MAX || y > INT_MAX)
        return false;
    width = static_cast<int>(x);
    height = static_cast<int>(y);
    return true;
}
