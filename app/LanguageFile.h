#pragma once
// A language file (".lang") that translates the English user interface; one
// process-wide object, the active language file, holds the chosen language.
//
// So far this holds what the foundation asks of it, the language code of the
// active file; loading and translating come with the application shell.
#include "framework/String.h"

class CLanguageFile
{
public:
    // Lower-case two-letter ISO 639 code named by the file's name ("German.lang"
    // gives "de"); "en" when the name is not a known language or no file is loaded.
    CString GetIsoLanguageCode() const;
    // Empties the file path and the loaded flag: the built-in English.
    void Clear();

    CString m_languageName; // the "LANGUAGE=" value
    CString m_filePath;     // as given to Load, before any folder is put in front
    bool m_loaded = false;
    int m_languageVersion = 0;
};

// The active language file, built on first use and kept until the process ends.
CLanguageFile& GetActiveLanguageFile();

// Appends the code of an English language name (compared without regard to
// case) to `code`; false when the name is not in the table.
bool LanguageNameToIsoCode(const char* name, CString& code);
