/*
 * Builds small ICC profiles in memory and parses them through Read, then checks the header, the
 * tag table and the description text. The damage test cuts or patches bytes of one good profile
 * and expects both routes, icc_profile::Read and IccProfileDescription, to refuse the result.
 */
#include <gtest/gtest.h>

#include "icc_test_util.h"
#include "imaging/icc_profile.h"
#include "imaging/xp_image_result.h"

namespace {

using namespace icctest;

XpResult Read(std::vector<uint8_t>& bytes, icc_profile* profile) {
    XpMemoryFile file(bytes.data(), bytes.size(), false);
    return profile->Read(file);
}

TEST(IccProfile, ReadsHeaderTableAndDescription) {
    auto bytes = DescribedProfile("Adobe RGB 1998 (Tolm Corporation)");
    icc_profile profile;
    ASSERT_EQ(Read(bytes, &profile), XpOk);
    EXPECT_EQ(profile.GetHeader().profileSize, bytes.size());
    EXPECT_EQ(icc_tools::SignatureText(profile.GetHeader().signature), "acsp");
    ASSERT_EQ(profile.GetTags().size(), 2u);
    EXPECT_EQ(profile.GetTags()[0].GetSignatureText(), "cprt");
    EXPECT_TRUE(profile.GetTags()[0].IsEmpty()); // only "desc" is interpreted
    EXPECT_EQ(profile.GetDescription(), "Adobe RGB 1998 (Tolm Corporation)");
    icc_tag tag = profile.FindTag("desc");
    ASSERT_FALSE(tag.IsEmpty());
    // The type signature comes from the content, not from the tag table. A version 4 profile has
    // the same "desc" tag holding "mluc" content.
    EXPECT_EQ(tag.GetContent()->TypeSignature(), icc_tools::Signature("desc"));
    EXPECT_TRUE(profile.FindTag("wtpt").IsEmpty());
    EXPECT_EQ(profile.FindTag("wtpt").GetDescription(), "");
}

TEST(IccProfile, ReadsVersionFourDescriptions) {
    auto bytes = Profile({{"desc", MlucContent("sRGB built-in")}});
    icc_profile profile;
    ASSERT_EQ(Read(bytes, &profile), XpOk);
    EXPECT_EQ(profile.GetDescription(), "sRGB built-in");
}

TEST(IccProfile, WithoutDescriptionTheTextIsEmpty) {
    auto bytes = Profile({{"cprt", DescContent("x")}});
    // An empty string and no value are different answers: the first is a readable profile without
    // a description, the second a profile that could not be read.
    EXPECT_EQ(IccProfileDescription(bytes.data(), bytes.size()), std::optional<std::string>(""));
}

TEST(IccProfile, DamagedProfilesFailWithoutReadingPastTheirEnd) {
    auto good = DescribedProfile("Adobe RGB 1998 (Tolm Corporation)");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
    // The whole table ends at 128 + 4 + 2 * 12 = 156, so 140 cuts into the first entry.
    cases.push_back({"truncated table", std::vector<uint8_t>(good.begin(), good.begin() + 140)});
    auto hugeCount = good;
    hugeCount[128] = 0x7F; // 2 billion tags
    cases.push_back({"tag count", hugeCount});
    auto farOffset = good;
    // The desc entry is the second: its offset at 132 + 12 + 4.
    farOffset[148] = 0x7F;
    cases.push_back({"tag offset", farOffset});
    auto longText = good;
    // The desc content's ASCII count, far beyond the tag size.
    const size_t desc =
        size_t(good[148]) << 24 | size_t(good[149]) << 16 | size_t(good[150]) << 8 | good[151];
    // The count follows the type signature and four zero bytes. Setting its top byte turns 34 (33
    // characters and the final zero) into 0x40000022.
    longText[desc + 8] = 0x40;
    cases.push_back({"ascii count", longText});
    for (auto& c : cases) {
        icc_profile profile;
        EXPECT_NE(Read(c.bytes, &profile), XpOk) << c.name;
        EXPECT_FALSE(IccProfileDescription(c.bytes.data(), c.bytes.size())) << c.name;
    }
    EXPECT_FALSE(IccProfileDescription(nullptr, 0));
}

} // namespace
