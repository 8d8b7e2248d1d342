/*
 * Loads, saves and searches translations kept as lines of the form KEY=value. Load reads all
 * lines, takes the format from FILEVERSION and joins ORIGINAL and TRANSLATION lines into entries
 * through SetTranslation. Entries are stored under the source text with its ASCII letters lowered,
 * so a lookup ignores their case. FindTranslation is the gate for lookups: it withholds an entry
 * whose format specifiers don't fit the caller's text. The language code and base name come from
 * the file's name, not from its LANGUAGE line.
 */
#include "app/LanguageFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// One row of the table: a language's name, compared without regard to case, and its two-letter
// code.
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

// Appends to code instead of replacing it, so callers pass an empty text. On false, code is
// unchanged. "french" appends "fr".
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

// A path ending in "\German.lang" gives "german" and then "de". An empty path or a name missing
// from the table gives "en", so the result has two letters in any case.
CString CLanguageFile::GetIsoLanguageCode() const
{
    CString name = m_filePath;
    name.MakeLower();
    // Without a backslash ReverseFind gives -1, and Mid(0) keeps the whole name.
    name = name.Mid(name.ReverseFind('\\') + 1);
    const int extension = name.Find(".lang");
    if (extension >= 0)
        name.Truncate(extension);
    CString code;
    if (!LanguageNameToIsoCode(name, code))
        code = "en";
    return code;
}

// The language's name and version stay as they are.
void CLanguageFile::Clear()
{
    m_filePath.Empty();
    m_loaded = false;
    m_translations.clear();
}

namespace {

// Lowers only A to Z, so bytes above 127 stay as they are and the key doesn't depend on the
// locale. "File" and "FILE" share one entry.
std::string Key(const CString& text)
{
    std::string key(text.GetString());
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Sets rest only on a match, to all that follows the key: "langversion=3" with the key
// "LANGVERSION=" leaves "3". Spaces are not trimmed.
bool StartsWithNoCase(const CString& line, const char* key, CString& rest)
{
    const int length = static_cast<int>(std::char_traits<char>::length(key));
    if (line.GetLength() < length || line.Left(length).CompareNoCase(key) != 0)
        return false;
    rest = line.Mid(length);
    return true;
}

// Turns the marks of a file's line into real line breaks. "<BR>" is a mark in format 1 only; in
// other formats it remains plain text.
CString Unescape(CString text, int formatVersion)
{
    text.Replace("<CR>", "\r");
    text.Replace("<LF>", "\n");
    if (formatVersion == 1)
        text.Replace("<BR>", "\r\n");
    return text;
}

// An entry must fit on one line, so real line breaks are written as the marks that Unescape reads
// in every format.
CString Escape(CString text)
{
    text.Replace("\r", "<CR>");
    text.Replace("\n", "<LF>");
    return text;
}

// A name without a backslash is taken to lie in the program's folder, whatever the current
// directory is. On other systems the path is used unchanged.
CString CompletePath(const CString& path)
{
    if (path.Find('\\') >= 0)
        return path;
#ifdef _WIN32
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    CString folder(module, static_cast<int>(length));
    // The + 1 keeps the backslash, so the name can be added directly.
    return folder.Left(folder.ReverseFind('\\') + 1) + path;
#else
    return path;
#endif
}

bool ReadLines(const CString& path, std::vector<CString>& lines)
{
    // Opened as binary, so "\r" arrives on every system and is removed below. A last line without
    // a line break counts too.
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.emplace_back(line.c_str(), static_cast<int>(line.size()));
    }
    return true;
}

// The first FILEVERSION line decides, wherever it stands. 0 means that there is none or that its
// value is no number.
int FormatVersion(const std::vector<CString>& lines)
{
    CString rest;
    for (const CString& line : lines) {
        if (StartsWithNoCase(line, "FILEVERSION=", rest))
            return std::atoi(rest);
    }
    return 0;
}

} // namespace

bool CLanguageFile::Load(const CString& path)
{
    // The old entries go before the file is opened, so a failed load leaves none behind. The path
    // is kept even then, and the language code follows from it.
    m_languageVersion = 0;
    m_loaded = false;
    m_filePath = path;
    m_translations.clear();
    if (path.IsEmpty())
        return false;
    std::vector<CString> lines;
    if (!ReadLines(CompletePath(path), lines))
        return false;
    const int version = FormatVersion(lines);
    // A readable file without a positive version still counts as loaded, just with no entries;
    // HasFormatVersion tells the two apart.
    if (version > 0) {
        CString source, translation, rest;
        // Both halves of a pair are collected in either order and stored when complete. A second
        // ORIGINAL line before its TRANSLATION replaces the first.
        bool haveSource = false, haveTranslation = false;
        for (const CString& line : lines) {
            if (StartsWithNoCase(line, "LANGUAGE=", rest)) {
                m_languageName = rest;
            } else if (StartsWithNoCase(line, "LANGVERSION=", rest)) {
                m_languageVersion = std::atoi(rest);
            } else if (StartsWithNoCase(line, "ORIGINAL=", rest)) {
                source = Unescape(rest, version);
                haveSource = true;
            } else if (StartsWithNoCase(line, "TRANSLATION=", rest)) {
                translation = Unescape(rest, version);
                haveTranslation = true;
            }
            if (haveSource && haveTranslation) {
                // A pair with an empty half is dropped, so text not yet translated is shown in its
                // source form and not as nothing. The flags are cleared all the same, or the next
                // pair would mix with this one.
                if (!source.IsEmpty() && !translation.IsEmpty())
                    SetTranslation(source, translation);
                haveSource = haveTranslation = false;
            }
        }
    }
    m_loaded = true;
    return true;
}

// Fetches name and version without touching the entries, the path or the loaded flag. Both lines
// must be present; it stops once it has them, and a false return may still have set one.
bool CLanguageFile::LoadHeader(const CString& path)
{
    std::vector<CString> lines;
    if (path.IsEmpty() || !ReadLines(CompletePath(path), lines) || FormatVersion(lines) <= 0)
        return false;
    bool haveName = false, haveVersion = false;
    CString rest;
    for (const CString& line : lines) {
        if (StartsWithNoCase(line, "LANGUAGE=", rest)) {
            m_languageName = rest;
            haveName = true;
        } else if (StartsWithNoCase(line, "LANGVERSION=", rest)) {
            m_languageVersion = std::atoi(rest);
            haveVersion = true;
        }
        if (haveName && haveVersion)
            return true;
    }
    return false;
}

bool CLanguageFile::HasFormatVersion(const CString& path)
{
    std::vector<CString> lines;
    return !path.IsEmpty() && ReadLines(CompletePath(path), lines) && FormatVersion(lines) > 0;
}

// Writes the path as given, without the program's folder, and replaces an existing file.
bool CLanguageFile::Save(const CString& path) const
{
    std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // Format 2 fits what Escape writes: line breaks appear as "<CR>" and "<LF>" and never as
    // "<BR>".
    out << "FILEVERSION=2\r\nLANGUAGE=" << m_languageName.GetString()
        << "\r\nLANGVERSION=" << m_languageVersion << "\r\n";
    for (const auto& entry : m_translations) {
        // The stored pair keeps the source in its own spelling; the lowered key isn't written.
        out << "ORIGINAL=" << Escape(entry.second.first).GetString() << "\r\n";
        out << "TRANSLATION=" << Escape(entry.second.second).GetString() << "\r\n";
    }
    // Flushing before the test lets a late write error, such as a full disk, show in the result.
    out.flush();
    return static_cast<bool>(out);
}

void CLanguageFile::CopyFrom(const CLanguageFile& other)
{
    m_languageName = other.m_languageName;
    m_translations = other.m_translations;
    m_filePath = other.m_filePath;
    m_loaded = other.m_loaded;
}

// A source that differs only in case replaces the earlier entry, spelling included.
void CLanguageFile::SetTranslation(const CString& source, const CString& translation)
{
    m_translations[Key(source)] = {source, translation};
}

// The specifiers are compared with the caller's own text and not the stored source, because the
// key ignores case and "%S" would find the entry for "%s". On false, translation is unchanged.
bool CLanguageFile::FindTranslation(const CString& source, CString& translation) const
{
    const auto found = m_translations.find(Key(source));
    if (found == m_translations.end() || !FormatSpecifiersMatch(source, found->second.second))
        return false;
    translation = found->second.second;
    return true;
}

// The text is both the source and the result; without a usable entry it stays as it was.
bool CLanguageFile::Translate(CString& text) const
{
    CString translation;
    if (!FindTranslation(text, translation))
        return false;
    text = translation;
    return true;
}

// Walks through the conversions of both texts in step. A translation used as a format with the
// source's arguments would otherwise read them as the wrong types. "%d of %s" against "%s: %d"
// fails at the first pair, since the order counts as well.
bool CLanguageFile::FormatSpecifiersMatch(const CString& source, const CString& translation)
{
    const CString* texts[2] = {&source, &translation};
    // -1 lets the first search begin at position 0.
    int at[2] = {-1, -1};
    for (;;) {
        for (int t = 0; t < 2; ++t) {
            at[t] = texts[t]->Find('%', at[t] + 1);
            // "%%" is a literal percent sign, no conversion.
            while (at[t] >= 0 && at[t] + 1 < texts[t]->GetLength() && (*texts[t])[at[t] + 1] == '%')
                at[t] = texts[t]->Find('%', at[t] + 2);
        }
        // Both texts must run out in the same round; one conversion more on either side is a
        // mismatch.
        if (at[0] < 0 || at[1] < 0)
            return at[0] < 0 && at[1] < 0;
        // A single percent sign at the end has no character to compare.
        if (at[0] + 1 >= source.GetLength() || at[1] + 1 >= translation.GetLength())
            return false;
        if (source[at[0] + 1] != translation[at[1] + 1])
            return false;
        // The first character is "I" for "%I64d" and "%I32d" alike, though the second takes a
        // smaller argument, so the longer form is compared as a whole.
        if (source.Mid(at[0] + 1, 4) == "I64d" && translation.Mid(at[1] + 1, 4) != "I64d")
            return false;
    }
}

// The first letter goes into the high byte: "de" gives 0x6465. Both letters exist, because every
// code in the table and the fallback have two.
int CLanguageFile::GetLanguageCode16() const
{
    const CString code = GetIsoLanguageCode();
    return (static_cast<unsigned char>(code[0]) << 8) | static_cast<unsigned char>(code[1]);
}

// "Dutch.lang" gives "dutch". Any path without ".lang", an empty one included, gives "english".
CString CLanguageFile::GetFileBaseName() const
{
    CString name = m_filePath;
    name.MakeLower();
    name = name.Mid(name.ReverseFind('\\') + 1);
    const int extension = name.Find(".lang");
    if (extension < 0)
        return "english";
    name.Truncate(extension);
    return name;
}

// Created at the first call and kept until the program ends. Callers get the object itself, so a
// Load through this reference changes the language for all of them.
CLanguageFile& GetActiveLanguageFile()
{
    static CLanguageFile active;
    return active;
}
