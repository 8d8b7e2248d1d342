#pragma once
// A language file (".lang") that translates the English user interface; one
// process-wide object, the active language file, holds the chosen language.
// Every text the program shows passes through it: resource strings
// (Translate), dialogs and windows (TranslateWindow), menus (TranslateMenu).
// The file: "FILEVERSION=", "LANGUAGE=", "LANGVERSION=" and pairs of
// "ORIGINAL=" and "TRANSLATION=" lines, keys in any case, CR and LF escaped as
// "<CR>" and "<LF>" (and "<BR>" for CR LF in version 1 files), in the system
// code page. Only the user-interface thread loads, saves and translates.
#include <map>
#include <string>
#include <utility>

#include "framework/String.h"

#ifdef _WIN32
#include <windows.h>
#endif

class CLanguageFile
{
public:
    // Lower-case two-letter ISO 639 code named by the file's name ("German.lang"
    // gives "de"); "en" when the name is not a known language or no file is loaded.
    CString GetIsoLanguageCode() const;
    // Empties the file path, the loaded flag and the translations: the built-in English.
    void Clear();

    // A path without a backslash names a file in the program's folder.
    bool Load(const CString& path);
    // Only the language name and version (both must be there).
    bool LoadHeader(const CString& path);
    // Whether the file opens and carries a format version above 0, without
    // which Load reads nothing from it.
    static bool HasFormatVersion(const CString& path);
    // The pairs sorted by source text.
    bool Save(const CString& path) const;
    // Name, translations, path and loaded flag; not the version nor the source texts.
    void CopyFrom(const CLanguageFile& other);

    // A translation is usable only when its printf conversions match the source's.
    bool Translate(CString& text) const;
    bool FindTranslation(const CString& source, CString& translation) const;
    static bool FormatSpecifiersMatch(const CString& source, const CString& translation);
    // Source texts compare without regard to case; a later pair replaces an earlier one.
    void SetTranslation(const CString& source, const CString& translation);
    int GetTranslationCount() const { return static_cast<int>(m_translations.size()); }
    // In key order.
    template <typename Visit> void ForEachTranslation(Visit visit) const
    {
        for (const auto& entry : m_translations)
            visit(entry.second.first, entry.second.second);
    }

    // The two letters of the ISO code as one number, the first in the high byte.
    int GetLanguageCode16() const;
    // The file name without folder and without ".lang" on, lower case; "english" without ".lang".
    CString GetFileBaseName() const;

#ifdef _WIN32
    // Translates the window, its menu and every descendant; with keepSourceTexts
    // the English texts are kept so that a later language can start from them.
    void TranslateWindow(HWND window, bool keepSourceTexts);
    void TranslateMenu(HMENU menu, HWND window, bool keepSourceTexts);
#endif

    CString m_languageName; // the "LANGUAGE=" value
    CString m_filePath;     // as given to Load, before any folder is put in front
    bool m_loaded = false;
    int m_languageVersion = 0;

private:
    // Lower-cased source text -> (source as written, translation).
    std::map<std::string, std::pair<CString, CString>> m_translations;
#ifdef _WIN32
    bool RestoreSource(const void* handle, UINT number, CString& text) const;
    void StoreSource(const void* handle, UINT number, const CString& text);
    // (window or menu handle, number) -> the text shown before the first translation.
    std::map<std::pair<const void*, UINT>, CString> m_sourceTexts;
#endif
};

// The active language file, built on first use and kept until the process ends.
CLanguageFile& GetActiveLanguageFile();

// Appends the code of an English language name (compared without regard to
// case) to `code`; false when the name is not in the table.
bool LanguageNameToIsoCode(const char* name, CString& code);
