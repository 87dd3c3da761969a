// Covers platform/xp_byte_order.h.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/xp_byte_order.h"

TEST(ByteOrder, ReadsAndWritesEachWidthInEachOrder) {
    // The bytes all differ, so a swapped or repeated position shows. The last has its high bit set
    // and becomes the top byte of the little-endian 64-bit value, which checks that bit 63
    // survives the shifts.
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    EXPECT_EQ(XpGetLe16(bytes), 0x0201);
    EXPECT_EQ(XpGetBe16(bytes), 0x0102);
    EXPECT_EQ(XpGetLe32(bytes), 0x04030201u);
    EXPECT_EQ(XpGetBe32(bytes), 0x01020304u);
    EXPECT_EQ(XpGetLe64(bytes), 0xF807060504030201ull);
    EXPECT_EQ(XpGetBe64(bytes), 0x01020304050607F8ull);
    // The flag selects the order: true reads big-endian, false little-endian.
    EXPECT_EQ(XpGet16(bytes, true), 0x0102);
    EXPECT_EQ(XpGet16(bytes, false), 0x0201);
    EXPECT_EQ(XpGet32(bytes, true), 0x01020304u);
    EXPECT_EQ(XpGet32(bytes, false), 0x04030201u);

    struct Case {
        void (*put)(uint8_t*);
        // Initialisers shorter than eight bytes are filled with zeros, so le16 expects B2 A1
        // followed by six zeros.
        uint8_t expected[8];
        const char* what;
    } cases[] = {
        {[](uint8_t* p) { XpPutLe16(p, 0xA1B2); }, {0xB2, 0xA1}, "le16"},
        {[](uint8_t* p) { XpPutBe16(p, 0xA1B2); }, {0xA1, 0xB2}, "be16"},
        {[](uint8_t* p) { XpPutLe32(p, 0xA1B2C3D4); }, {0xD4, 0xC3, 0xB2, 0xA1}, "le32"},
        {[](uint8_t* p) { XpPutBe32(p, 0xA1B2C3D4); }, {0xA1, 0xB2, 0xC3, 0xD4}, "be32"},
        {[](uint8_t* p) { XpPutLe64(p, 0x0102030405060708ull); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
         "le64"},
        {[](uint8_t* p) { XpPut16(p, 0xA1B2, true); }, {0xA1, 0xB2}, "16 big"},
        {[](uint8_t* p) { XpPut32(p, 0xA1B2C3D4, false); }, {0xD4, 0xC3, 0xB2, 0xA1}, "32 little"},
    };
    for (const auto& c : cases) {
        uint8_t out[8] = {};
        c.put(out);
        // All eight bytes are compared, not just the width written, so a 16-bit put that touched a
        // third byte would fail.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.what << " byte " << i;
    }
}
