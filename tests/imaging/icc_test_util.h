// Builders of small ICC profiles for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icctest {

inline void Be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void Sig(std::vector<uint8_t>& b, const char* s) {
    b.insert(b.end(), s, s + 4);
}

// textDescriptionType content with the given ASCII text.
inline std::vector<uint8_t> DescContent(const std::string& text) {
    std::vector<uint8_t> c;
    Sig(c, "desc");
    Be32(c, 0);
    Be32(c, uint32_t(text.size() + 1));
    c.insert(c.end(), text.begin(), text.end());
    c.push_back(0);
    Be32(c, 0);                     // Unicode language
    Be32(c, 0);                     // Unicode count
    c.push_back(0), c.push_back(0); // script code
    c.push_back(0);                 // script count
    c.resize(c.size() + 67, 0);
    return c;
}

// multiLocalizedUnicodeType content with one en-US record.
inline std::vector<uint8_t> MlucContent(const std::string& text) {
    std::vector<uint8_t> c;
    Sig(c, "mluc");
    Be32(c, 0);
    Be32(c, 1);
    Be32(c, 12);
    c.push_back('e'), c.push_back('n'), c.push_back('U'), c.push_back('S');
    Be32(c, uint32_t(text.size() * 2));
    Be32(c, 28);
    for (char ch : text)
        c.push_back(0), c.push_back(uint8_t(ch));
    return c;
}

// A profile with the given tags (signature, content), contents after the table.
inline std::vector<uint8_t>
Profile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tags) {
    std::vector<uint8_t> p(128, 0);
    // Version 2.1 of an RGB display profile, so that outside tools take it.
    p[8] = 2, p[9] = 0x10;
    const char* classAndSpaces = "mntrRGB XYZ ";
    std::copy(classAndSpaces, classAndSpaces + 12, p.begin() + 12);
    const char* acsp = "acsp";
    std::copy(acsp, acsp + 4, p.begin() + 36);
    Be32(p, uint32_t(tags.size()));
    uint32_t at = 132 + 12 * uint32_t(tags.size());
    std::vector<uint8_t> data;
    for (const auto& [sig, content] : tags) {
        Sig(p, sig.c_str());
        Be32(p, at + uint32_t(data.size()));
        Be32(p, uint32_t(content.size()));
        data.insert(data.end(), content.begin(), content.end());
        while (data.size() % 4)
            data.push_back(0);
    }
    p.insert(p.end(), data.begin(), data.end());
    const uint32_t size = uint32_t(p.size());
    for (int i = 0; i < 4; ++i)
        p[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    return p;
}

inline std::vector<uint8_t> DescribedProfile(const std::string& text) {
    return Profile({{"cprt", DescContent("(c) nobody")}, {"desc", DescContent(text)}});
}

} // namespace icctest
