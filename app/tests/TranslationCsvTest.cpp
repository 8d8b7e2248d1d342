/*
 * Checks the export and import of translations as CSV in three ways. A fixed table goes out
 * through the writer and back through the import, once for each separator. The reader alone is fed
 * short byte strings, with a recorder noting the records it reports. Outside Windows, Python's csv
 * module reads the exported bytes and writes its own file, which the import then has to
 * understand.
 */
#include "app/TranslationCsv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Each row brings its own difficulty: quotes that must be doubled, both separators inside a field,
// a line break inside a field, and an empty translation. The ordinary last row shows that the
// reading goes on after those.
std::vector<TTranslationRow> Rows()
{
    return {
        {"File", "Bestand"},
        {"Say \"hi\"", "Zeg \"hoi\""},
        {"a, b; c", "een, twee; drie"},
        {"two\r\nlines", "twee\r\nregels"},
        {"untranslated", ""},
        {"last", "laatste"},
    };
}

// Turns what the reader reports into one string per record, its fields joined with "|", so that a
// test can compare whole records as text.
struct TRecorder : CsvFile::CCsvFileItf
{
    void OnRecord(int, const CStringArray& f) override
    {
        std::string line;
        for (int i = 0; i < f.GetSize(); ++i)
            line += std::string(i ? "|" : "") + f[i].GetString();
        records.push_back(line);
    }
    void OnField(int, int, const CString&) override { ++fields; }
    std::vector<std::string> records;
    int fields = 0;
};

} // namespace

TEST(TranslationCsv, ExportAndImportRestoreEveryTranslation)
{
    for (const char* separator : {",", ";"}) {
        const std::string bytes = WriteTranslationCsv(Rows(), separator);
        std::vector<TTranslationRow> rows = Rows();
        // Without a changed translation the rows would equal the expected ones from the start, and
        // an import that did nothing would pass.
        rows[0].translation = "stale";
        ImportTranslationCsv(bytes, separator[0], rows);
        const std::vector<TTranslationRow> expected = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_STREQ(rows[i].translation, expected[i].translation) << separator << " " << i;
    }
    // A quote inside a field is doubled, an empty translation is still written as a pair of
    // quotes, and the final record ends in CR LF like the others. So x"y becomes "x""y".
    EXPECT_EQ(WriteTranslationCsv({{"x\"y", ""}}, ";"), "\"x\"\"y\";\"\"\r\n");
}

TEST(TranslationCsv, ReaderRules)
{
    struct Case
    {
        const char* bytes;
        const char* records; // joined with "/"
    } cases[] = {
        {"\"a\",\"b\"\r\n", "a|b"},
        {"\"a\r\r\nb\",\"c\"\r\n", "a\r\nb|c"}, // CR CR LF inside quotes is one line break
        {"plain,field\r\n", "plain|field"},
        {"ab\"cd\",x\r\n", "cd|x"}, // a quote inside a plain field drops what came before
        {"\"a\",\"b\"\n\"c\",\"d\"\r\n",
         "a|b|d"},           // LF alone ends nothing; what follows a closed quote is dropped
        {"\"a\",\"b\"", ""}, // the last record needs its CR LF
        {"\"a\" junk,\"b\"\r\n", "a|b"},
    };
    for (const Case& c : cases) {
        // A new recorder and reader for each case, so an unfinished record from one case cannot
        // run on into the next.
        TRecorder recorder;
        CsvFile::CCsvFile reader;
        reader.Read(c.bytes, ',', recorder);
        std::string joined;
        // Bytes that complete no record leave this text empty, which is what the case without a
        // final CR LF expects.
        for (size_t i = 0; i < recorder.records.size(); ++i)
            joined += (i ? "/" : "") + recorder.records[i];
        EXPECT_EQ(joined, c.records) << c.bytes;
    }
    // Two records for one source: the first stays.
    std::vector<TTranslationRow> rows{{"a", ""}};
    ImportTranslationCsv("\"a\",\"first\"\r\n\"a\",\"second\"\r\n", ',', rows);
    EXPECT_STREQ(rows[0].translation, "first");
}

#ifndef _WIN32
// Python's csv module, a reader and writer of the format that spreadsheets
// share, reads what we write and writes what we read.
TEST(TranslationCsv, PythonCsvModuleAgrees)
{
    const std::string ours = "/tmp/brivora_csv_ours.csv", theirs = "/tmp/brivora_csv_theirs.csv",
                      dump = "/tmp/brivora_csv_dump.txt";
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before Python opens the file.
    std::ofstream(ours, std::ios::binary) << WriteTranslationCsv(Rows(), ";");
    // newline='' keeps Python from translating the CR LF inside fields, and latin-1 maps each byte
    // to one character. The arguments are our file, the dump of what Python read, and the file
    // Python writes.
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='latin-1'),delimiter=';'))\n"
        "open(sys.argv[2],'w',newline='',encoding='latin-1').write(repr(rows))\n"
        "w=csv.writer(open(sys.argv[3],'w',newline='',encoding='latin-1'),delimiter=';',quoting=csv.QUOTE_"
        "ALL,"
        "lineterminator='\\r\\n')\n"
        "w.writerows(rows)\n";
    std::ofstream("/tmp/brivora_csv.py") << script;
    // If the script fails, the files read below may be absent or left from an earlier run, so the
    // test ends here.
    ASSERT_EQ(
        std::system(("/usr/bin/python3 -B /tmp/brivora_csv.py " + ours + " " + dump + " " + theirs).c_str()),
        0);
    std::stringstream seen;
    seen << std::ifstream(dump).rdbuf();
    // The dump is Python's repr, which shows a line break as the escapes \r\n; hence the doubled
    // backslashes here.
    EXPECT_EQ(seen.str(),
              "[['File', 'Bestand'], ['Say \"hi\"', 'Zeg \"hoi\"'], ['a, b; c', 'een, twee; drie'], "
              "['two\\r\\nlines', 'twee\\r\\nregels'], ['untranslated', ''], ['last', 'laatste']]");
    std::stringstream back;
    back << std::ifstream(theirs, std::ios::binary).rdbuf();
    std::vector<TTranslationRow> rows = Rows();
    ImportTranslationCsv(back.str(), ';', rows);
    const std::vector<TTranslationRow> expected = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_STREQ(rows[i].translation, expected[i].translation) << i;
}
#endif
