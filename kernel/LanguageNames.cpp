/*
 * Translates a language code packed into an int to its English name by searching a constant table
 * from the start. The validity check runs the same search with a marker as the default name, so
 * both functions agree on which codes are known. Nothing here changes after start-up, so calls
 * from several threads need no lock.
 */
#include "kernel/LanguageNames.h"

#include <iterator>

namespace {

// The search reads the first two characters of code by index, so an entry needs both letters. The
// order of entries does not matter for the result, but a code entered twice would give the name of
// its first entry.
struct TLanguage
{
    const char* code; // ISO 639-1, with the older "in", "iw" and "ji"
    const char* name;
};

// clang-format off
constexpr TLanguage kLanguages[] = {
    {"aa", "Afar"}, {"ab", "Abkhazian"}, {"af", "Afrikaans"}, {"am", "Amharic"}, {"ar", "Arabic"},
    {"as", "Assamese"}, {"ay", "Aymara"}, {"az", "Azerbaijani"}, {"ba", "Bashkir"}, {"be", "Byelorussian"},
    {"bg", "Bulgarian"}, {"bh", "Bihari"}, {"bi", "Bislama"}, {"bn", "Bengali"}, {"bo", "Tibetan"},
    {"br", "Breton"}, {"ca", "Catalan"}, {"co", "Corsican"}, {"cs", "Czech"}, {"cy", "Welsh"},
    {"da", "Danish"}, {"de", "German"}, {"dz", "Bhutani"}, {"el", "Greek"}, {"en", "English"},
    {"eo", "Esperanto"}, {"es", "Spanish"}, {"et", "Estonian"}, {"eu", "Basque"}, {"fa", "Persian"},
    {"fi", "Finnish"}, {"fj", "Fiji"}, {"fo", "Faeroese"}, {"fr", "French"}, {"fy", "Frisian"},
    {"ga", "Irish"}, {"gd", "Scots Gaelic"}, {"gl", "Galician"}, {"gn", "Guarani"}, {"gu", "Gujarati"},
    {"ha", "Hausa"}, {"hi", "Hindi"}, {"hr", "Croatian"}, {"hu", "Hungarian"}, {"hy", "Armenian"},
    {"ia", "Interlingua"}, {"ie", "Interlingue"}, {"ik", "Inupiak"}, {"in", "Indonesian"},
    {"is", "Icelandic"}, {"it", "Italian"}, {"iu", "Inuktut"}, {"iw", "Hebrew"}, {"ja", "Japanese"},
    {"ji", "Yiddish"}, {"jw", "Javanese"}, {"ka", "Georgian"}, {"kk", "Kazakh"}, {"kl", "Greenlandic"},
    {"km", "Cambodian"}, {"kn", "Kannada"}, {"ko", "Korean"}, {"ks", "Kashmiri"}, {"ku", "Kurdish"},
    {"ky", "Kirghiz"}, {"la", "Latin"}, {"ln", "Lingala"}, {"lo", "Laothian"}, {"lt", "Lithuanian"},
    {"lv", "Latvian, Lettish"}, {"mg", "Malagasy"}, {"mi", "Maori"}, {"mk", "Macedonian"},
    {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mo", "Moldavian"}, {"mr", "Marathi"}, {"ms", "Malay"},
    {"mt", "Maltese"}, {"my", "Burmese"}, {"na", "Nauru"}, {"ne", "Nepali"}, {"nl", "Dutch"},
    {"no", "Norwegian"}, {"oc", "Occitan"}, {"om", "Oromo"}, {"or", "Oriya"}, {"pa", "Punjabi"},
    {"pl", "Polish"}, {"ps", "Pashto"}, {"pt", "Portuguese"}, {"qu", "Quechua"}, {"rm", "Rhaeto-Romance"},
    {"rn", "Kirundi"}, {"ro", "Romanian"}, {"ru", "Russian"}, {"rw", "Kinyarwanda"}, {"sa", "Sanskrit"},
    {"sd", "Sindhi"}, {"sg", "Sangro"}, {"sh", "Serbo-Croatian"}, {"si", "Singhalese"}, {"sk", "Slovak"},
    {"sl", "Slovenian"}, {"sm", "Samoan"}, {"sn", "Shona"}, {"so", "Somali"}, {"sq", "Albanian"},
    {"sr", "Serbian"}, {"ss", "Siswati"}, {"st", "Sesotho"}, {"su", "Sundanese"}, {"sv", "Swedish"},
    {"sw", "Swahili"}, {"ta", "Tamil"}, {"te", "Tegulu"}, {"tg", "Tajik"}, {"th", "Thai"},
    {"ti", "Tigrinya"}, {"tk", "Turkmen"}, {"tl", "Tagalog"}, {"tn", "Setswana"}, {"to", "Tonga"},
    {"tr", "Turkish"}, {"ts", "Tsonga"}, {"tt", "Tatar"}, {"tw", "Twi"}, {"uk", "Ukrainian"},
    {"ur", "Urdu"}, {"uz", "Uzbek"}, {"vi", "Vietnamese"}, {"vo", "Volapuk"}, {"wo", "Wolof"},
    {"xh", "Xhosa"}, {"yo", "Yoruba"}, {"za", "Zhuang"}, {"zh", "Chinese"}, {"zu", "Zulu"},
};
// clang-format on
static_assert(std::size(kLanguages) == 138, "the language table has 138 entries");

} // namespace

CString LanguageNameFromCode(int code, const CString& defaultName)
{
    for (const TLanguage& language : kLanguages) {
        // Packs the two letters the way the caller did: for "nl", 0x6E << 8 | 0x6C is 0x6E6C,
        // which gives Dutch. The whole int is compared, so upper-case letters (0x4E4C) or any bit
        // set above the lower 16 find no match.
        if (code == (language.code[0] << 8 | language.code[1])) {
            return language.name;
        }
    }
    return defaultName;
}

bool LanguageCodeIsValid(int code)
{
    // Works because no language in the table is named "invalid"; such an entry would make its own
    // code look unknown. Code 0 matches no entry, comes back as the marker and gives false.
    return LanguageNameFromCode(code, "invalid") != "invalid";
}
