// Translation spreadsheets a user may be handed: the reader numbers records
// and fields without gaps, every record it reports ended with CR LF, and an
// import changes only translations. What the writer makes of rows is read
// back by the import as the same translations, source by source.
#include "app/TranslationCsv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class CCheckedSink : public CsvFile::CCsvFileItf
{
public:
    void OnRecord(int record, const CStringArray& fields) override
    {
        Check(record == m_records && fields.GetSize() == m_fields);
        ++m_records;
        m_fields = 0;
    }
    void OnField(int record, int field, const CString&) override
    {
        Check(record == m_records && field == m_fields);
        ++m_fields;
    }
    int m_records = 0;

private:
    int m_fields = 0;
};

int CountRecordEnds(const std::string& bytes)
{
    int ends = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        ends += bytes[i] == '\r' && bytes[i + 1] == '\n';
    return ends;
}

// The non-empty translations of each source, in row order: what an import
// of the written rows must give back (an empty one is not written over, so a
// later record of the same source fills the first untranslated row).
std::map<std::string, std::vector<std::string>> Translations(const std::vector<TTranslationRow>& rows)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const TTranslationRow& row : rows)
        if (!row.translation.IsEmpty())
            out[row.source.str()].push_back(row.translation.str());
    return out;
}

// A text the writer carries unchanged: it ends a text at a zero byte, and the
// reader takes CR CR LF inside quotes for the spreadsheet form of CR LF.
bool Carried(const CString& text)
{
    const std::string& s = text.str();
    return s.find('\0') == std::string::npos && s.find("\r\r\n") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char kSeparators[] = {',', ';', '\t', '|'};
    const char separator = kSeparators[data[0] % 4];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    CCheckedSink sink;
    CsvFile::CCsvFile reader;
    reader.Read(bytes, separator, sink);
    Check(sink.m_records <= CountRecordEnds(bytes));

    // The rows the editor would hold: one per distinct first field read, and
    // the import gives them translations from the same bytes.
    struct CSources : CsvFile::CCsvFileItf
    {
        std::vector<TTranslationRow> rows;
        void OnRecord(int, const CStringArray& fields) override
        {
            if (fields.GetSize() > 0)
                rows.push_back({fields[0], CString()});
        }
        void OnField(int, int, const CString&) override {}
    } sources;
    CsvFile::CCsvFile again;
    again.Read(bytes, separator, sources);
    std::vector<TTranslationRow> rows = sources.rows;
    ImportTranslationCsv(bytes, separator, rows);
    Check(rows.size() == sources.rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        Check(rows[i].source == sources.rows[i].source);

    bool carried = true;
    for (const TTranslationRow& row : rows)
        carried = carried && Carried(row.source) && Carried(row.translation);
    if (!carried)
        return 0;
    const std::string written = WriteTranslationCsv(rows, CString(separator));
    std::vector<TTranslationRow> back = rows;
    ImportTranslationCsv(written, separator, back);
    Check(Translations(back) == Translations(rows));
    return 0;
}
