/*
 * Compares the memory estimates for two 3000 x 2000 JPEG files that differ only in progressive
 * coding, prepared for a 640 target. The baseline file is also measured at target 0, the original
 * size, and a missing file must give 0.
 */
#include <gtest/gtest.h>

#include "imaging/photo_memory.h"
#include "tests/imaging/image_test_support.h"

namespace {
using namespace imgtest;

TEST(PhotoMemory, AProgressiveFileCountsEveryCoefficient) {
    ScratchFolder dir;
    const std::string baseline = dir / "baseline.jpg", progressive = dir / "progressive.jpg";
    ASSERT_TRUE(MakeJpeg(baseline, "3000x2000", {}, {"xc:steelblue", "-sampling-factor", "2x2"}));
    ASSERT_TRUE(MakeJpeg(progressive, "3000x2000", {},
                         {"xc:steelblue", "-sampling-factor", "2x2", "-interlace", "JPEG"}));
    const uint64_t base = PhotoPreparationMemory(X(baseline), 640);
    const uint64_t prog = PhotoPreparationMemory(X(progressive), 640);
    // 4:2:0 keeps 1.5 coefficients of 2 bytes for each pixel.
    EXPECT_GE(prog, uint64_t{3000} * 2000 * 3);
    // The bound is 8,388,608 bytes, less than half of the 18,000,000 (3000 * 2000 * 3) the
    // progressive file needs.
    EXPECT_LT(base, uint64_t{8} << 20) << "a baseline file is decoded row by row";
    EXPECT_GT(PhotoPreparationMemory(X(baseline), 0), uint64_t{3000} * 2000 * 3)
        << "at original size the whole picture is held";
    EXPECT_EQ(PhotoPreparationMemory(X(dir / "missing.jpg"), 640), 0u);
}

} // namespace
