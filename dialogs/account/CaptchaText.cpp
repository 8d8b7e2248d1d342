/*
 * Turns a stream of random integers into what the captcha control draws: letters, a font style for
 * each and offsets for the noise lines. The results depend only on the arguments and on the
 * numbers the source returns. The order of the random() calls is therefore part of the behaviour,
 * and moving one changes what a replayed sequence produces. Digest stands apart and maps a text to
 * the form in which two texts are compared.
 */
#include "dialogs/account/CaptchaText.h"

#include <cctype>
#include <cstring>

#include "foundation/MD5Checksum.h"

namespace captcha {

std::string GenerateRandomText(int n, const char* excluded, const RandomSource& random)
{
    std::string text;
    // Rejected draws don't count, so more than n random values may be used, and a source that
    // repeats a rejected value forever would keep the loop running. An n of zero or less gives an
    // empty text.
    while (static_cast<int>(text.size()) < n) {
        // The remainder runs from 0 to 56. A remainder of 0 gives 'A', 25 gives 'Z', 26 gives '[',
        // which is rejected below, and 56 gives 'y'.
        const char c = static_cast<char>(65 + random() % 57);
        if (c > 'Z' && c < 'a')
            continue;
        if (excluded != nullptr && std::strchr(excluded, c) != nullptr)
            continue;
        text += c;
    }
    return text;
}

const std::vector<const char*>& FaceNames()
{
    // "Frankling" is the name the program has always asked for; a face that
    // is missing falls back to the system's mapping anyway.
    static const std::vector<const char*> names = {"Arial",
                                                   "Arial Black",
                                                   "Comic Sans MS",
                                                   "Courier New",
                                                   "Georgia",
                                                   "Impact",
                                                   "Lucida Console",
                                                   "Lucida Sans Unicode",
                                                   "Microsoft Sans Serif",
                                                   "Palatino Linotype",
                                                   "Roman",
                                                   "Script",
                                                   "Tahoma",
                                                   "Times New Roman",
                                                   "Trebuchet MS",
                                                   "Verdana",
                                                   "Estrangelo Edessa",
                                                   "Frankling Gothic Medium",
                                                   "Italic",
                                                   "Gautami",
                                                   "Latha",
                                                   "MV Boli",
                                                   "Tunga"};
    return names;
}

std::vector<TLetterStyle> ChooseStyles(int length, const RandomSource& random)
{
    std::vector<TLetterStyle> styles;
    const int faces = static_cast<int>(FaceNames().size());
    for (int i = 0; i < length; ++i) {
        TLetterStyle s;
        // The source must not return negative numbers: -1 would give index -1 here.
        s.face = random() % faces;
        s.height = random() % 30 + 90;
        s.weight = random() % 30 + 90;
        // A single letter is both first and last, and this branch takes it.
        if (i == 0) {
            s.orientation = random() % 150;
            s.escapement = random() % 150;
        } else if (i == length - 1) {
            // C++ remainder keeps the dividend's sign: -149..0
            s.orientation = (-random()) % 150;
            s.escapement = (-random()) % 150;
        } else {
            // 0 to 299 less 150 gives -150 to 149.
            s.orientation = random() % 300 - 150;
            s.escapement = random() % 300 - 150;
        }
        const int c = random() % 120;
        // With c = 50 red is 170 and green and blue are 50, which makes 0x003232AA. Red reaches
        // 239 at most, so it never spills into the green byte.
        s.color =
            static_cast<uint32_t>(c + 120) | static_cast<uint32_t>(c) << 8 | static_cast<uint32_t>(c) << 16;
        styles.push_back(s);
    }
    return styles;
}

std::vector<int> NoiseLinePositions(int span, int count, const RandomSource& random)
{
    std::vector<int> positions;
    if (count <= 0)
        return positions;
    const int step = span > 0 ? span / (count + 1) : 0;
    for (int i = 0; i < count; ++i) {
        const int jitter = step > 0 ? random() % step : 0;
        positions.push_back(i * step + step / 2 + jitter);
    }
    return positions;
}

std::string Digest(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CString digest;
    CMD5Checksum::GetMD5OfString(text.c_str(), digest);
    return std::string(static_cast<const char*>(digest));
}

} // namespace captcha
