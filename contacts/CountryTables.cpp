/*
 * Holds the fixed country table and turns numbers into names, and country or language texts into
 * numbers. The country lookups are linear scans over constant data, so they need no set-up and no
 * locking of the table, and they don't depend on the order of its rows. Texts are matched whole
 * and without regard to ASCII case, and 0 is the answer for a text that isn't recognised. Language
 * texts take another path: they are lowered, checked or translated by the kernel's language names,
 * and packed into one integer made of two letters.
 */
#include "contacts/CountryTables.h"

#include "app/LanguageFile.h"
#include "kernel/LanguageNames.h"

#include <iterator>

namespace {

// The codes of ISO 3166-1 (Netherlands Antilles, 530, among them) with the
// system's own English names.
constexpr TCountryEntry kCountries[] = {
    {4, "af", "Afghanistan"},
    {8, "al", "Albania"},
    {10, "aq", "Antarctica"},
    {12, "dz", "Algeria"},
    {16, "as", "American Samoa"},
    {20, "ad", "Andorra"},
    {24, "ao", "Angola"},
    {28, "ag", "Antigua and Barbuda"},
    {31, "az", "Azerbaijan"},
    {32, "ar", "Argentina"},
    {36, "au", "Australia"},
    {40, "at", "Austria"},
    {44, "bs", "Bahamas"},
    {48, "bh", "Bahrain"},
    {50, "bd", "Bangladesh"},
    {51, "am", "Armenia"},
    {52, "bb", "Barbados"},
    {56, "be", "Belgium"},
    {60, "bm", "Bermuda"},
    {64, "bt", "Bhutan"},
    {68, "bo", "Bolivia"},
    {70, "ba", "Bosnia and Herzegovina"},
    {72, "bw", "Botswana"},
    {74, "bv", "Bouvet Island"},
    {76, "br", "Brazil"},
    {84, "bz", "Belize"},
    {86, "io", "British Indian Ocean Territory"},
    {90, "sb", "Solomon Islands"},
    {92, "vg", "Virgin Islands (British)"},
    {96, "bn", "Brunei Darussalam"},
    {100, "bg", "Bulgaria"},
    {104, "mm", "Myanmar"},
    {108, "bi", "Burundi"},
    {112, "by", "Belarus"},
    {116, "kh", "Cambodia"},
    {120, "cm", "Cameroon"},
    {124, "ca", "Canada"},
    {132, "cv", "Cape Verde"},
    {136, "ky", "Cayman Islands"},
    {140, "cf", "Central African Republic"},
    {144, "lk", "Sri Lanka"},
    {148, "td", "Chad"},
    {152, "cl", "Chile"},
    {156, "cn", "China"},
    {158, "tw", "Taiwan"},
    {162, "cx", "Christmas Island"},
    {166, "cc", "Cocos (Keeling) Islands"},
    {170, "co", "Colombia"},
    {174, "km", "Comoros"},
    {175, "yt", "Mayotte"},
    {178, "cg", "Congo"},
    {180, "cd", "Congo (Democratic Republic)"},
    {184, "ck", "Cook Islands"},
    {188, "cr", "Costa Rica"},
    {191, "hr", "Croatia"},
    {192, "cu", "Cuba"},
    {196, "cy", "Cyprus"},
    {203, "cz", "Czech Republic"},
    {204, "bj", "Benin"},
    {208, "dk", "Denmark"},
    {212, "dm", "Dominica"},
    {214, "do", "Dominican Republic"},
    {218, "ec", "Ecuador"},
    {222, "sv", "El Salvador"},
    {226, "gq", "Equatorial Guinea"},
    {231, "et", "Ethiopia"},
    {232, "er", "Eritrea"},
    {233, "ee", "Estonia"},
    {234, "fo", "Faroe Islands"},
    {238, "fk", "Falkland Islands (Malvinas)"},
    {239, "gs", "South Georgia and the South Sandwich Islands"},
    {242, "fj", "Fiji"},
    {246, "fi", "Finland"},
    {248, "ax", "Aland Islands"},
    {250, "fr", "France"},
    {254, "gf", "French Guiana"},
    {258, "pf", "French Polynesia"},
    {260, "tf", "French Southern Territories"},
    {262, "dj", "Djibouti"},
    {266, "ga", "Gabon"},
    {268, "ge", "Georgia"},
    {270, "gm", "Gambia"},
    {275, "ps", "Palestina"},
    {276, "de", "Germany"},
    {288, "gh", "Ghana"},
    {292, "gi", "Gibraltar"},
    {296, "ki", "Kiribati"},
    {300, "gr", "Greece"},
    {304, "gl", "Greenland"},
    {308, "gd", "Grenada"},
    {312, "gp", "Guadeloupe"},
    {316, "gu", "Guam"},
    {320, "gt", "Guatemala"},
    {324, "gn", "Guinea"},
    {328, "gy", "Guyana"},
    {332, "ht", "Haiti"},
    {334, "hm", "Heard Island and Mcdonald Islands"},
    {336, "va", "Vatican City State (Holy See)"},
    {340, "hn", "Honduras"},
    {344, "hk", "Hong Kong"},
    {348, "hu", "Hungary"},
    {352, "is", "Iceland"},
    {356, "in", "India"},
    {360, "id", "Indonesia"},
    {364, "ir", "Iran"},
    {368, "iq", "Iraq"},
    {372, "ie", "Ireland"},
    {376, "il", "Israel"},
    {380, "it", "Italy"},
    {384, "ci", "Cote DIvoire"},
    {388, "jm", "Jamaica"},
    {392, "jp", "Japan"},
    {398, "kz", "Kazakhstan"},
    {400, "jo", "Jordan"},
    {404, "ke", "Kenya"},
    {408, "kp", "North Korea"},
    {410, "kr", "South Korea"},
    {414, "kw", "Kuwait"},
    {417, "kg", "Kyrgyzstan"},
    {418, "la", "Laos"},
    {422, "lb", "Lebanon"},
    {426, "ls", "Lesotho"},
    {428, "lv", "Latvia"},
    {430, "lr", "Liberia"},
    {434, "ly", "Libyan Arab Jamahiriya"},
    {438, "li", "Liechtenstein"},
    {440, "lt", "Lithuania"},
    {442, "lu", "Luxembourg"},
    {446, "mo", "Macao"},
    {450, "mg", "Madagascar"},
    {454, "mw", "Malawi"},
    {458, "my", "Malaysia"},
    {462, "mv", "Maldives"},
    {466, "ml", "Mali"},
    {470, "mt", "Malta"},
    {474, "mq", "Martinique"},
    {478, "mr", "Mauritania"},
    {480, "mu", "Mauritius"},
    {484, "mx", "Mexico"},
    {492, "mc", "Monaco"},
    {496, "mn", "Mongolia"},
    {498, "md", "Moldavia"},
    {499, "me", "Montenegro"},
    {500, "ms", "Montserrat"},
    {504, "ma", "Morocco"},
    {508, "mz", "Mozambique"},
    {512, "om", "Oman"},
    {516, "na", "Namibia"},
    {520, "nr", "Nauru"},
    {524, "np", "Nepal"},
    {528, "nl", "Netherlands"},
    {530, "an", "Netherlands Antilles"},
    {533, "aw", "Aruba"},
    {540, "nc", "New Caledonia"},
    {548, "vu", "Vanuatu"},
    {554, "nz", "New Zealand"},
    {558, "ni", "Nicaragua"},
    {562, "ne", "Niger"},
    {566, "ng", "Nigeria"},
    {570, "nu", "Niue"},
    {574, "nf", "Norfolk Island"},
    {578, "no", "Norway"},
    {580, "mp", "Northern Mariana Islands"},
    {581, "um", "United States Minor Outlying Islands"},
    {583, "fm", "Micronesia"},
    {584, "mh", "Marshall Islands"},
    {585, "pw", "Palau"},
    {586, "pk", "Pakistan"},
    {591, "pa", "Panama"},
    {598, "pg", "Papua New Guinea"},
    {600, "py", "Paraguay"},
    {604, "pe", "Peru"},
    {608, "ph", "Philippines"},
    {612, "pn", "Pitcairn"},
    {616, "pl", "Poland"},
    {620, "pt", "Portugal"},
    {624, "gw", "Guinea-Bissau"},
    {626, "tl", "Timor-Leste"},
    {630, "pr", "Puerto Rico"},
    {634, "qa", "Qatar"},
    {638, "re", "Reunion"},
    {642, "ro", "Romania"},
    {643, "ru", "Russian Federation"},
    {646, "rw", "Rwanda"},
    {652, "bl", "Saint Barthelemy"},
    {654, "sh", "Saint Helena"},
    {659, "kn", "Saint Kitts and Nevis"},
    {660, "ai", "Anguilla"},
    {662, "lc", "Saint Lucia"},
    {663, "mf", "Saint Martin (French Part)"},
    {666, "pm", "Saint Pierre and Miquelon"},
    {670, "vc", "Saint Vincent and the Grenadines"},
    {674, "sm", "San Marino"},
    {678, "st", "Sao Tome and Principe"},
    {682, "sa", "Saudi Arabia"},
    {686, "sn", "Senegal"},
    {688, "rs", "Serbia"},
    {690, "sc", "Seychelles"},
    {694, "sl", "Sierra Leone"},
    {702, "sg", "Singapore"},
    {703, "sk", "Slovakia"},
    {704, "vn", "Vietnam"},
    {705, "si", "Slovenia"},
    {706, "so", "Somalia"},
    {710, "za", "South Africa"},
    {716, "zw", "Zimbabwe"},
    {724, "es", "Spain"},
    {732, "eh", "Western Sahara"},
    {736, "sd", "Sudan"},
    {740, "sr", "Suriname"},
    {744, "sj", "Svalbard and Jan Mayen"},
    {748, "sz", "Swaziland"},
    {752, "se", "Sweden"},
    {756, "ch", "Switzerland"},
    {760, "sy", "Syrian Arab Republic"},
    {762, "tj", "Tajikistan"},
    {764, "th", "Thailand"},
    {768, "tg", "Togo"},
    {772, "tk", "Tokelau"},
    {776, "to", "Tonga"},
    {780, "tt", "Trinidad and Tobago"},
    {784, "ae", "United Arab Emirates"},
    {788, "tn", "Tunisia"},
    {792, "tr", "Turkey"},
    {795, "tm", "Turkmenistan"},
    {796, "tc", "Turks and Caicos Islands"},
    {798, "tv", "Tuvalu"},
    {800, "ug", "Uganda"},
    {804, "ua", "Ukraine"},
    {807, "mk", "Macedonia"},
    {818, "eg", "Egypt"},
    {826, "uk", "United Kingdom"},
    {831, "gg", "Guernsey"},
    {832, "je", "Jersey"},
    {833, "im", "Isle of Man"},
    {834, "tz", "Tanzania"},
    {840, "us", "United States"},
    {850, "vi", "Virgin Islands (U.S.)"},
    {854, "bf", "Burkina Faso"},
    {858, "uy", "Uruguay"},
    {860, "uz", "Uzbekistan"},
    {862, "ve", "Venezuela"},
    {876, "wf", "Wallis and Futuna"},
    {882, "ws", "Samoa"},
    {887, "ye", "Yemen"},
    {894, "zm", "Zambia"},
};
// Adding or removing a row stops the build until this number is changed too, so a row can't be
// lost or doubled unnoticed during an edit.
static_assert(std::size(kCountries) == 246, "the country table has 246 entries");

// Imported files name this one without its qualifier.
constexpr int kSaintMartin = 663;
const char* const kSaintMartinName = "Saint Martin";

// Country and language texts are compared and lowered in ASCII, whatever the
// user's locale.
char AsciiLower(char c)
{
    // Moves only A to Z: 'C' is 2 past 'A' and becomes 2 past 'a'. All other bytes, including
    // those above 127 in the user's code page, are returned unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares whole strings; a common beginning isn't enough. `other` must be a zero-terminated
// string and not null.
bool EqualsAsciiNoCase(const CString& text, const char* other)
{
    int i = 0;
    for (; i < text.GetLength() && other[i] != '\0'; ++i) {
        if (AsciiLower(text[i]) != AsciiLower(other[i])) {
            return false;
        }
    }
    // Both have to end at the same place. For "fra" against "France" the loop stops at i = 3
    // because the text is used up, but other[3] is 'n', so the answer is false. This also makes an
    // empty text differ from every code and name in the table.
    return i == text.GetLength() && other[i] == '\0';
}

// Puts the first letter in the high byte and the second in the low one: "en" gives 0x65 << 8 |
// 0x6E = 0x656E, or 25966. The casts to unsigned char matter where char is signed: a byte above
// 127 would otherwise be extended to a negative number and overwrite the other half. The order and
// case of the letters are part of the value, so "EN" would pack to a different number.
int Pack(char first, char second)
{
    return static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second);
}

} // namespace

// The caller chooses what an unknown number yields, and can therefore use a default that is no
// country's name to test whether the number exists, as IsValidCountryCode does. The name is the
// table's English text and isn't translated here.
CString GetCountryName(int country, const CString& defaultName)
{
    for (const TCountryEntry& entry : kCountries) {
        if (entry.country == country) {
            return entry.name;
        }
    }
    return defaultName;
}

// Accepts either the two-letter code or the English name, so "FR" and "france" both give 250. The
// text must match in full and isn't trimmed: a leading blank makes it unknown. As no row has the
// number 0, that result can't be mistaken for a country.
int GetCountryCode(const CString& text)
{
    for (const TCountryEntry& entry : kCountries) {
        // For 663 the short name replaces the table's longer one in the comparison, so "saint
        // martin" and "MF" are what this row answers to. GetCountryName still returns the table's
        // text.
        const char* name = entry.country == kSaintMartin ? kSaintMartinName : entry.name;
        if (EqualsAsciiNoCase(text, entry.alpha2) || EqualsAsciiNoCase(text, name)) {
            return entry.country;
        }
    }
    return 0;
}

// Returns the packed letters of a language given as a two-letter code or by name, or 0 when
// neither is recognised. The length alone decides which of the two is assumed.
int GetLanguageCode(const CString& text)
{
    // Works on a copy, lowered once for both paths. The packed value depends on case, so without
    // this "EN" and "en" would end up as different languages.
    CString lower = text;
    for (int i = 0; i < lower.GetLength(); ++i) {
        lower.SetAt(i, AsciiLower(lower[i]));
    }
    if (lower.GetLength() == 2) {
        // A two-letter text is taken as a code and nothing else: if the kernel doesn't know it,
        // the result is 0 and no name lookup follows. "EN" becomes "en", packs to 25966 and is
        // returned if that code is valid.
        const int code = Pack(lower[0], lower[1]);
        return LanguageCodeIsValid(code) ? code : 0;
    }
    CString iso;
    // Every other length, an empty text included, is looked up as a name. The length test guards
    // the two index reads below, so a result that isn't exactly two letters long counts as
    // unknown.
    if (LanguageNameToIsoCode(lower, iso) && iso.GetLength() == 2) {
        return Pack(iso[0], iso[1]);
    }
    return 0;
}

// The upper bound for GetCountryEntry. Loops have to stop here, because that function gives no
// sign of having passed the end.
int GetCountryEntryCount()
{
    return static_cast<int>(std::size(kCountries));
}

// An index outside the table yields the first row instead of reading past the array: with 246
// rows, both -1 and 246 return Afghanistan. The reference points into the constant table, so it
// stays valid for the whole run and must not be freed.
const TCountryEntry& GetCountryEntry(int index)
{
    return kCountries[index < 0 || index >= GetCountryEntryCount() ? 0 : index];
}
