#pragma once
// The captcha's arithmetic, apart from its drawing: the random text, the
// per-letter font choices, the noise lines' positions and the digest the
// control keeps in place of the text. Every random value comes from the
// caller's source (the control passes the C library's rand, 0..32767), so a
// test can replay a sequence. Portable.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace captcha {

using RandomSource = std::function<int()>;

// n letters drawn from 'A'..'y' without the codes between 'Z' and 'a' and
// without the excluded characters ("oOlLiI" for the captcha).
std::string GenerateRandomText(int n, const char* excluded, const RandomSource& random);

// The random choices for one letter's font.
struct TLetterStyle
{
    int face = 0;        // index into FaceNames()
    int height = 0;      // 90..119
    int weight = 0;      // 90..119
    int orientation = 0; // tenths of a degree
    int escapement = 0;
    uint32_t color = 0; // 0x00BBGGRR
};

// The 23 face names, in the order a random index picks them.
const std::vector<const char*>& FaceNames();

// One style per letter: the first leans up to +14.9 degrees, the last up to
// -14.9, the others either way.
std::vector<TLetterStyle> ChooseStyles(int length, const RandomSource& random);

// count positions spread over span pixels. A span too short for the count
// puts every line at 0 instead of dividing by zero.
std::vector<int> NoiseLinePositions(int span, int count, const RandomSource& random);

// What the control keeps after drawing and compares with an entry: the MD5
// text of the lower-cased letters.
std::string Digest(std::string text);

} // namespace captcha
