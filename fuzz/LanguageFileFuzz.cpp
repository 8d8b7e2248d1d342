// Language files a user may be handed: every file loads, a pair is usable
// only when its conversions match the English text, and what was loaded,
// saved and loaded again is the same language, version and set of pairs.
// The header reader finds the name and version of a saved file.
#include "app/LanguageFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path g_folder;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::map<std::string, std::string> Pairs(const CLanguageFile& file)
{
    std::map<std::string, std::string> pairs;
    file.ForEachTranslation([&](const CString& source, const CString& translation) {
        pairs.emplace(source.str(), translation.str());
    });
    return pairs;
}

// A text the file's lines can carry: the writer ends a text at a zero byte.
bool Writable(const CString& text)
{
    return text.str().find('\0') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where there is a memory file system: two files per input.
    const fs::path memory("/dev/shm");
    g_folder = (fs::is_directory(memory) ? memory : fs::temp_directory_path()) /
               ("fuzz-language-file-" + std::to_string(getpid()));
    fs::create_directories(g_folder);
    // A folder left in memory would hold its memory until the machine restarts.
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = (g_folder / "German.lang").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    CLanguageFile file;
    Check(file.Load(input.c_str()) && file.m_loaded);

    bool writable = Writable(file.m_languageName);
    file.ForEachTranslation([&](const CString& source, const CString& translation) {
        Check(!source.IsEmpty() && !translation.IsEmpty());
        writable = writable && Writable(source) && Writable(translation);
        // Found by its text in any case, and given only when its conversions fit.
        std::string ascii = source.str();
        for (char& c : ascii)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const CString upper(ascii.data(), static_cast<int>(ascii.size()));
        CString found;
        const bool usable = file.FindTranslation(upper, found);
        Check(usable == CLanguageFile::FormatSpecifiersMatch(upper, translation));
        Check(!usable || found == translation);
        CString text(upper);
        Check(file.Translate(text) == usable && text == (usable ? translation : upper));
    });

    if (!writable)
        return 0;
    const std::string saved = (g_folder / "Saved.lang").string();
    Check(file.Save(saved.c_str()));
    CLanguageFile again;
    Check(again.Load(saved.c_str()));
    Check(again.m_languageName == file.m_languageName && again.m_languageVersion == file.m_languageVersion);
    Check(Pairs(again) == Pairs(file));
    // The header reader finds the saved name and version.
    CLanguageFile header2;
    Check(header2.LoadHeader(saved.c_str()) && header2.m_languageName == file.m_languageName &&
          header2.m_languageVersion == file.m_languageVersion);
    return 0;
}
