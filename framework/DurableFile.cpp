/*
 * Puts new content in a target's place through a temporary file, and reads files back whole. A
 * writer goes from Open through Write to Commit or Abandon, and a non-null m_file marks the
 * stretch in between. Errors on the way are kept in m_failed and stop the replacement in Commit.
 * The fault hook and the name counter are shared by all writers of the process, hence atomic.
 */
#include "framework/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<DurableFileFault> g_fault{nullptr};
std::atomic<unsigned> g_counter{0};

// A temporary file no writer has touched for this long, of a process that no
// longer runs, was left by a writer that was killed.
constexpr double kStaleAfterSeconds = 600;

// Guards strtoul, which would also take blanks and signs; an empty part is refused too.
bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in "<target name>.<process id>-<counter>.tmp"; false for
// any other name.
bool TemporaryOf(std::string_view name, std::string_view targetName, unsigned long& processId)
{
    constexpr std::string_view kEnd = ".tmp";
    // The length test comes first, as the index and the cuts below rely on it. For "a.txt",
    // "a.txt.12-0.tmp" has 14 characters, more than 5 + 1 + 4, and leaves "12-0" as the middle.
    if (name.size() <= targetName.size() + 1 + kEnd.size() ||
        name.substr(0, targetName.size()) != targetName || name[targetName.size()] != '.' ||
        name.substr(name.size() - kEnd.size()) != kEnd)
        return false;
    const std::string_view middle =
        name.substr(targetName.size() + 1, name.size() - targetName.size() - 1 - kEnd.size());
    const size_t dash = middle.find('-');
    // Ten digits hold any 32-bit process id.
    if (dash == std::string_view::npos || !AllDigits(middle.substr(0, dash)) ||
        !AllDigits(middle.substr(dash + 1)) || dash > 10)
        return false;
    processId = std::strtoul(std::string(middle.substr(0, dash)).c_str(), nullptr, 10);
    return true;
}

// Splits "data/a.txt" into folder "data", prefix "data/" and name "a.txt"; a bare name is looked
// up in ".".
void RemoveStaleTemporaries(const CString& target)
{
    const std::string path = target.GetString();
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);
    const std::string prefix = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = path.substr(prefix.size());
    const unsigned long own = framework::CurrentProcessId();
    for (const framework::TFolderEntry& entry :
         framework::ListFilesStartingWith(folder.c_str(), name.c_str())) {
        unsigned long writer = 0;
        // Files of this process are spared, since another of its writers may still be filling
        // them. A process id in use again only delays the removal.
        if (!TemporaryOf(entry.name, name, writer) || writer == own ||
            entry.ageSeconds < kStaleAfterSeconds || framework::IsProcessRunning(writer))
            continue;
        std::remove((prefix + entry.name).c_str());
    }
}

} // namespace

EFileRead ReadWholeFile(const char* path, std::string& content)
{
    content.clear();
    // Cleared so that an old ENOENT cannot make another failure look like a missing file.
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? EFileRead::Missing : EFileRead::Unreadable;
    char block[16384];
    size_t read;
    while ((read = std::fread(block, 1, sizeof(block), file)) > 0)
        content.append(block, read);
    // A read that stopped on an error is no end of the file: what came before
    // is not the whole file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        content.clear();
        return EFileRead::Unreadable;
    }
    return EFileRead::Read;
}

// The counter starts at 0, so process 812 first gets "a.txt.812-0.tmp". TemporaryOf parses this
// form; change both together.
CString MakeTemporaryPath(const char* target)
{
    CString path;
    path.Format("%s.%lu-%u.tmp", target, framework::CurrentProcessId(), g_counter.fetch_add(1));
    return path;
}

bool CDurableFileWriter::Open(const char* target)
{
    // A writer used again drops its unfinished file first.
    Abandon();
    m_target = target;
    m_temporary = MakeTemporaryPath(target);
    m_file = std::fopen(m_temporary, "wb");
    m_failed = m_file == nullptr;
    return !m_failed;
}

// A failure sticks: later writes cannot clear it, only the next Open does.
void CDurableFileWriter::Write(std::string_view bytes)
{
    if (m_file == nullptr || bytes.empty())
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        m_failed = true;
}

bool CDurableFileWriter::Commit()
{
    if (m_file == nullptr)
        return false;
    // The order matters: the C buffer goes to the system, then to the disk, and only then may the
    // file take the target's name.
    bool ok = !m_failed && std::fflush(m_file) == 0 && framework::FlushFileToDisk(m_file);
    // fclose stands on the left so that it runs even after a failure.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    // Loaded once, so the pointer tested is the one called.
    const DurableFileFault fault = g_fault.load();
    if (ok && fault != nullptr && fault(m_temporary))
        ok = false;
    ok = ok && framework::ReplaceFileAtomically(m_temporary, m_target);
    if (!ok)
        std::remove(m_temporary);
    else
        RemoveStaleTemporaries(m_target);
    return ok;
}

// Does nothing after Commit, which has set m_file to null; the destructor relies on that.
void CDurableFileWriter::Abandon()
{
    if (m_file == nullptr)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_temporary);
}

bool WriteFileDurably(const char* target, std::string_view content)
{
    CDurableFileWriter writer;
    if (!writer.Open(target))
        return false;
    // Its failure shows in Commit. Empty content still gives an empty target.
    writer.Write(content);
    return writer.Commit();
}

void SetDurableFileFault(DurableFileFault fault)
{
    g_fault.store(fault);
}

// Doubling the backslash keeps a typed backslash and "n" apart from a real line break.
CString EscapeLineValue(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out.AppendChar(c);
    }
    return out;
}

CString UnescapeLineValue(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.GetLength() ? text[i + 1] : '\0';
        if (c == '\\' && (next == '\\' || next == 'r' || next == 'n')) {
            out.AppendChar(next == '\\' ? '\\' : next == 'r' ? '\r' : '\n');
            // Skips the second character of the pair, so it cannot begin another escape. A lone
            // backslash at the end is kept.
            ++i;
        } else {
            out.AppendChar(c);
        }
    }
    return out;
}
