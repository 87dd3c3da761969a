// Where a picture of one display aspect lies inside an output frame of another.
#pragma once

struct FrameFit {
    int x = 0; // offset of the picture in the frame, even
    int y = 0;
    int width = 0; // size of the scaled picture, even
    int height = 0;
};

// The largest rectangle of the source's display aspect (its pixel size times its
// sample aspect ratio; a ratio of 0 counts as square) centred in the frame; the
// rest of the frame stays black. A picture within two pixels of filling the
// frame fills it, so that rounding never leaves a thin bar.
FrameFit FitPicture(int sourceWidth, int sourceHeight, int sarNum, int sarDen, int frameWidth,
                    int frameHeight);
