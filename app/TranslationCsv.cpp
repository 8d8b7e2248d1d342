/*
 * Turns the editor's rows into CSV text and back. Reading runs the bytes through a state machine
 * that gathers characters into fields and fields into records, and hands both to a sink as they
 * finish; the import's sink matches whole records to rows. The parse state lives in the reader's
 * members, so the import uses a new reader for each text.
 */
#include "app/TranslationCsv.h"

namespace CsvFile {

void CCsvFile::EndField(CCsvFileItf& sink)
{
    m_fields.Add(m_field);
    sink.OnField(m_record, m_fieldNumber, m_field);
    ++m_fieldNumber;
    m_field.Empty();
}

void CCsvFile::EndRecord(CCsvFileItf& sink)
{
    sink.OnRecord(m_record, m_fields);
    ++m_record;
    m_fieldNumber = 0;
    m_fields.RemoveAll();
}

void CCsvFile::Read(const std::string& bytes, char separator, CCsvFileItf& sink)
{
    const size_t n = bytes.size();
    auto at = [&](size_t i) { return i < n ? bytes[i] : '\0'; };
    auto has = [&](size_t i) { return i < n; };
    size_t i = 0;
    while (i < n) {
        const char c = bytes[i];
        switch (m_state) {
        // This state also covers the rest of an unquoted field, whose characters are appended
        // without leaving it. A line end closes field and record together: with separator ";" the
        // line a; gives two fields, "a" and an empty one.
        case State::FieldStart:
            if (c == '"') {
                m_field.Empty();
                m_state = State::Quoted;
            } else if (c == separator) {
                EndField(sink);
            } else if (c == '\r' && has(i + 1) && at(i + 1) == '\n') {
                EndField(sink);
                EndRecord(sink);
                ++i;
            } else {
                m_field.AppendChar(c);
            }
            break;
        case State::Quoted:
            // The doubled quote is tested first, or the first of the pair would close the field.
            if (c == '"' && has(i + 1) && at(i + 1) == '"') {
                m_field.AppendChar('"');
                ++i;
            } else if (c == '"') {
                EndField(sink);
                m_state = State::AfterQuote;
            } else if (c == '\r' && has(i + 2) && at(i + 1) == '\r' && at(i + 2) == '\n') {
                // CR CR LF is what text-mode writing makes of CR LF; it becomes one line break
                // again.
                m_field += "\r\n";
                i += 2;
            } else {
                m_field.AppendChar(c);
            }
            break;
        // The closing quote has already reported the field, so a line end here finishes just the
        // record. Other characters before the separator or line end are dropped.
        case State::AfterQuote:
            if (c == separator) {
                m_state = State::FieldStart;
            } else if (c == '\r' && has(i + 1) && at(i + 1) == '\n') {
                EndRecord(sink);
                ++i;
                m_state = State::FieldStart;
            }
            break;
        }
        ++i;
    }
}

} // namespace CsvFile

namespace {

CString Quoted(const CString& text)
{
    CString doubled(text);
    doubled.Replace("\"", "\"\"");
    return "\"" + doubled + "\"";
}

class CImport : public CsvFile::CCsvFileItf
{
public:
    explicit CImport(std::vector<TTranslationRow>& rows) : m_rows(rows) {}
    void OnRecord(int, const CStringArray& fields) override
    {
        if (fields.GetSize() < 2 || fields[1].IsEmpty())
            return;
        for (TTranslationRow& row : m_rows) {
            // Filled rows are passed over, so two records with the same source fill two equal rows
            // in turn.
            if (row.translation.IsEmpty() && row.source.Compare(fields[0]) == 0) {
                row.translation = fields[1];
                return;
            }
        }
    }
    void OnField(int, int, const CString&) override {} // whole records are imported, never single fields

private:
    std::vector<TTranslationRow>& m_rows;
};

} // namespace

// Reading back takes a single separator character, so the text given here should be one character
// too.
std::string WriteTranslationCsv(const std::vector<TTranslationRow>& rows, const CString& separator)
{
    std::string out;
    for (const TTranslationRow& row : rows) {
        out += Quoted(row.source).GetString();
        out += separator.GetString();
        out += Quoted(row.translation).GetString();
        out += "\r\n";
    }
    return out;
}

void ImportTranslationCsv(const std::string& bytes, char separator, std::vector<TTranslationRow>& rows)
{
    for (TTranslationRow& row : rows)
        row.translation.Empty();
    CImport import(rows);
    CsvFile::CCsvFile reader;
    reader.Read(bytes, separator, import);
}
