#include "app/LanguageFile.h"

namespace {

struct LanguageName
{
    const char* name;
    const char* code;
};

// English names as language files are named after them, with the codes of ISO
// 639 in its 1988 form ("in", "iw", "ji", "jw", "mo", "sh"). First match wins.
constexpr LanguageName kLanguages[] = {
    {"Afar", "aa"},
    {"Abkhazian", "ab"},
    {"Afrikaans", "af"},
    {"Amharic", "am"},
    {"Arabic", "ar"},
    {"Assamese", "as"},
    {"Aymara", "ay"},
    {"Azerbaijani", "az"},
    {"Bashkir", "ba"},
    {"Byelorussian", "be"},
    {"Bulgarian", "bg"},
    {"Bihari", "bh"},
    {"Bislama", "bi"},
    {"Bengali", "bn"},
    {"Tibetan", "bo"},
    {"Breton", "br"},
    {"Catalan", "ca"},
    {"Corsican", "co"},
    {"Czech", "cs"},
    {"Welsh", "cy"},
    {"Danish", "da"},
    {"German", "de"},
    {"Bhutani", "dz"},
    {"Greek", "el"},
    {"English", "en"},
    {"Esperanto", "eo"},
    {"Spanish", "es"},
    {"Estonian", "et"},
    {"Basque", "eu"},
    {"Persian", "fa"},
    {"Finnish", "fi"},
    {"Fiji", "fj"},
    {"Faeroese", "fo"},
    {"French", "fr"},
    {"Frisian", "fy"},
    {"Irish", "ga"},
    {"Scots Gaelic", "gd"},
    {"Galician", "gl"},
    {"Guarani", "gn"},
    {"Gujarati", "gu"},
    {"Hausa", "ha"},
    {"Hindi", "hi"},
    {"Croatian", "hr"},
    {"Hungarian", "hu"},
    {"Armenian", "hy"},
    {"Interlingua", "ia"},
    {"Interlingue", "ie"},
    {"Inupiak", "ik"},
    {"Indonesian", "in"},
    {"Icelandic", "is"},
    {"Italian", "it"},
    {"Italiano", "it"},
    {"Inuktut", "iu"},
    {"Hebrew", "iw"},
    {"Japanese", "ja"},
    {"Yiddish", "ji"},
    {"Javanese", "jw"},
    {"Georgian", "ka"},
    {"Kazakh", "kk"},
    {"Greenlandic", "kl"},
    {"Cambodian", "km"},
    {"Kannada", "kn"},
    {"Korean", "ko"},
    {"Kashmiri", "ks"},
    {"Kurdish", "ku"},
    {"Kirghiz", "ky"},
    {"Latin", "la"},
    {"Lingala", "ln"},
    {"Laothian", "lo"},
    {"Lithuanian", "lt"},
    {"Latvian, Lettish", "lv"},
    {"Malagasy", "mg"},
    {"Maori", "mi"},
    {"Macedonian", "mk"},
    {"Malayalam", "ml"},
    {"Mongolian", "mn"},
    {"Moldavian", "mo"},
    {"Marathi", "mr"},
    {"Malay", "ms"},
    {"Maltese", "mt"},
    {"Burmese", "my"},
    {"Nauru", "na"},
    {"Nepali", "ne"},
    {"Dutch", "nl"},
    {"Norwegian", "no"},
    {"Occitan", "oc"},
    {"Oromo", "om"},
    {"Oriya", "or"},
    {"Punjabi", "pa"},
    {"Polish", "pl"},
    {"Pashto", "ps"},
    {"Portuguese", "pt"},
    {"Quechua", "qu"},
    {"Rhaeto-Romance", "rm"},
    {"Kirundi", "rn"},
    {"Romanian", "ro"},
    {"Russian", "ru"},
    {"Kinyarwanda", "rw"},
    {"Sanskrit", "sa"},
    {"Sindhi", "sd"},
    {"Sangro", "sg"},
    {"Serbo-Croatian", "sh"},
    {"Singhalese", "si"},
    {"Slovak", "sk"},
    {"Slovenian", "sl"},
    {"Samoan", "sm"},
    {"Shona", "sn"},
    {"Somali", "so"},
    {"Albanian", "sq"},
    {"Serbian", "sr"},
    {"Siswati", "ss"},
    {"Sesotho", "st"},
    {"Sundanese", "su"},
    {"Swedish", "sv"},
    {"Swahili", "sw"},
    {"Tamil", "ta"},
    {"Tegulu", "te"},
    {"Tajik", "tg"},
    {"Thai", "th"},
    {"Tigrinya", "ti"},
    {"Turkmen", "tk"},
    {"Tagalog", "tl"},
    {"Setswana", "tn"},
    {"Tonga", "to"},
    {"Turkish", "tr"},
    {"Tsonga", "ts"},
    {"Tatar", "tt"},
    {"Twi", "tw"},
    {"Ukrainian", "uk"},
    {"Urdu", "ur"},
    {"Uzbek", "uz"},
    {"Vietnamese", "vi"},
    {"Volapuk", "vo"},
    {"Wolof", "wo"},
    {"Xhosa", "xh"},
    {"Yoruba", "yo"},
    {"Zhuang", "za"},
    {"Chinese", "zh"},
    {"Zulu", "zu"},
};

} // namespace

bool LanguageNameToIsoCode(const char* name, CString& code)
{
    if (!name)
        return false;
    for (const LanguageName& language : kLanguages) {
        if (CString(language.name).CompareNoCase(name) == 0) {
            code += language.code;
            return true;
        }
    }
    return false;
}

CString CLanguageFile::GetIsoLanguageCode() const
{
    CString name = m_filePath;
    name.MakeLower();
    name = name.Mid(name.ReverseFind('\\') + 1);
    const int extension = name.Find(".lang");
    if (extension >= 0)
        name.Truncate(extension);
    CString code;
    if (!LanguageNameToIsoCode(name, code))
        code = "en";
    return code;
}

void CLanguageFile::Clear()
{
    m_filePath.Empty();
    m_loaded = false;
}

CLanguageFile& GetActiveLanguageFile()
{
    static CLanguageFile active;
    return active;
}
