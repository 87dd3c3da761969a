// UTF-8 one sequence at a time, for readers and writers that take text piece
// by piece; ToUtf8 and FromUtf8 (xp_string.h) convert whole strings with them.
// Text is lossless for any byte string: a byte that does not start a valid
// sequence stands as U+DC80..U+DCFF (kXpUtf8EscapeBase + the byte).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char32_t kXpUtf8EscapeBase = 0xDC00;

// The length of the sequence a lead byte starts (1 to 4); 0 when it starts none.
size_t XpUtf8SequenceLength(unsigned char lead);

// The length of the valid sequence at the start of s, and its code point in
// *cp; 0 (and *cp untouched) when s does not start with one.
size_t XpDecodeUtf8(std::string_view s, char32_t* cp);

// Appends the UTF-8 form of cp, which must be a Unicode scalar value.
void XpAppendUtf8(char32_t cp, std::string* out);
