#include "job/movie_picture_size.h"

bool ReadMoviePictureSize(const XpString& path, int& width, int& height) {
    (void)path;
    width = height = 0;
    return false;
}
