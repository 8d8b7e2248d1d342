#pragma once
// The translation editor's exchange with spreadsheets: one CSV record per
// source text ("source" separator "translation", quotes doubled, CR LF at the
// end of each record), in the system code page. The reader is a byte-level
// state machine that keeps line breaks inside quoted fields. Portable.
#include <string>
#include <vector>

#include "framework/String.h"
#include "framework/StringArray.h"

namespace CsvFile {

class CCsvFileItf
{
public:
    virtual void OnRecord(int record, const CStringArray& fields) = 0;
    virtual void OnField(int record, int field, const CString& text) = 0;

protected:
    ~CCsvFileItf() = default;
};

class CCsvFile
{
public:
    // Reports every record that ends with CR LF (a last one without is not).
    void Read(const std::string& bytes, char separator, CCsvFileItf& sink);

private:
    enum class State
    {
        FieldStart,
        Quoted,
        AfterQuote
    };
    void EndField(CCsvFileItf& sink);
    void EndRecord(CCsvFileItf& sink);

    State m_state = State::FieldStart;
    CString m_field;
    CStringArray m_fields;
    int m_record = 0;
    int m_fieldNumber = 0;
};

} // namespace CsvFile

struct TTranslationRow
{
    CString source;
    CString translation;
};

// Every row, in order, translations or not.
std::string WriteTranslationCsv(const std::vector<TTranslationRow>& rows, const CString& separator);
// Empties every translation, then gives each record's translation to the first
// row whose source equals its first field and is still untranslated.
void ImportTranslationCsv(const std::string& bytes, char separator, std::vector<TTranslationRow>& rows);
