// The job's steps as the exporter runs them: what they leave in the private
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "job/job_services.h"
#include "platform/xp_temp.h"
#include "tests/imaging/image_test_support.h"

using namespace imgtest;

namespace {

// Run as a child by the test below, where no private temporary folder can be
// made: only what needs a temporary file fails.
TEST(JobServices, OriginalSizeChildPart) {
    const char* upright = std::getenv("ZP_SERVICES_UPRIGHT");
    const char* turned = std::getenv("ZP_SERVICES_TURNED");
    if (!upright || !turned)
        GTEST_SKIP() << "only run as the child of UprightOriginalsNeedNoTemporary";
    ASSERT_TRUE(XpGetPrivateTempFolder().IsEmpty());
    const JobServices services = DefaultJobServices();
    ContentItem item;
    item.sourcePath = FromNarrow(upright);
    EXPECT_TRUE(services.prepareOriginalPhoto(item));
    EXPECT_EQ(item.usePrepared, 0);
    EXPECT_TRUE(item.preparedPath.IsEmpty());
    ContentItem other;
    other.sourcePath = FromNarrow(turned);
    EXPECT_FALSE(services.prepareOriginalPhoto(other));
}

TEST(JobServices, UprightOriginalsNeedNoTemporary) {
    ScratchFolder dir;
    ASSERT_TRUE(MakeJpeg(dir / "upright.jpg", "64x48"));
    ASSERT_TRUE(MakeJpeg(dir / "turned.jpg", "64x48", {"-Orientation#=6"}));
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::string cmd = "TMPDIR=/proc ZP_SERVICES_UPRIGHT='" + (dir / "upright.jpg") +
                            "' ZP_SERVICES_TURNED='" + (dir / "turned.jpg") + "' '" + self +
                            "' --gtest_filter=JobServices.OriginalSizeChildPart >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
