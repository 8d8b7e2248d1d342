// The version check's reply as the network may give it, read against an
// installation whose files, program versions and language versions come
// from the names themselves: the check alone and the live update's reading
// agree on whether there is an update; every job names a file inside the
// program folder and keeps its paths beside it, no two jobs touch one file;
// a removal names a file that is there. The first byte picks the sizes and
// forms the web side answers.
#include "app/VersionReply.h"

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kFolder[] = "C:\\Program Files\\Brivora\\";

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

size_t Hash(const CString& path)
{
    return std::hash<std::string>()(path.str());
}

bool Exists(const CString& path)
{
    return Hash(path) % 3 != 0;
}

bool ProductVersion(const CString& path, CVersionNumber& version)
{
    const size_t h = Hash(path);
    if (h % 5 == 0)
        return false; // a file without a version resource
    version.Set(int32_t(h % 4), int32_t(h / 4 % 100), int32_t(h / 400 % 1000), -1);
    return true;
}

bool LanguageVersion(const CString& path, int& version)
{
    const size_t h = Hash(path);
    version = int(h % 50);
    return h % 7 != 0;
}

uint8_t g_forms = 0;

bool FileInfo(void*, const CString&, const CString& name, int32_t& size, bool& isZip, bool& isSetup)
{
    size = int32_t(Hash(name) % 1000000);
    isZip = g_forms & 1;
    isSetup = !isZip && (g_forms & 2);
    return true;
}

// A name as this test's file system compares it: ASCII letters folded and "/"
// as "\\" (the program gives the reader the system's comparison).
std::string Folded(const CString& path)
{
    std::string name = path.str();
    for (char& c : name)
        c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool SameFileName(const CString& a, const CString& b)
{
    return Folded(a) == Folded(b);
}

// The files a job touches, compared as the reader was told to.
std::vector<std::string> FilesOf(const CDownloadJob& job)
{
    std::vector<std::string> files;
    for (const char* end : {"", ".old", ".new", ".zip"}) {
        if (job.isDelete && (end == std::string(".new") || end == std::string(".zip")))
            continue;
        files.push_back(Folded(job.localPath + end));
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_forms = data[0];
    const CString reply(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    TInstallation installation;
    installation.folder = kFolder;
    installation.exists = &Exists;
    installation.productVersion = &ProductVersion;
    installation.languageVersion = &LanguageVersion;

    bool checked = false;
    CString error;
    Check(ReadVersionReply(reply, installation, checked, nullptr, nullptr, nullptr, error));

    bool updating = false;
    CDownloadJobList jobs(&SameFileName);
    Check(ReadVersionReply(reply, installation, updating, &jobs, &FileInfo, nullptr, error));
    Check(updating == checked && updating == (jobs.GetCount() > 0));

    const CString folder(kFolder);
    std::set<std::string> touched;
    for (int i = 0; i < jobs.GetCount(); ++i) {
        CDownloadJob job;
        Check(jobs.GetJob(i, job));
        Check(IsConfinedFileName(job.name) && job.localPath == folder + job.name);
        Check(job.name.Find(':') < 0 && job.name[0] != '\\' && job.name[0] != '/');
        std::string part;
        for (const char c : job.name.str() + "\\") {
            if (c != '\\' && c != '/') {
                part += c;
                continue;
            }
            Check(part != ".." && part != "." && !part.empty());
            part.clear();
        }
        Check(job.newPath == job.localPath + ".new" && job.oldPath == job.localPath + ".old");
        // No file of this job is a file of another: not the file, its
        // download, backup or archive, whatever the letter case or slashes.
        for (const std::string& mine : FilesOf(job))
            Check(touched.insert(mine).second);
        if (job.isDelete) {
            Check(Exists(job.localPath) && job.currentVersion.IsEmpty() && job.newVersion.IsEmpty());
        } else {
            Check(job.size >= 0 && !(job.isZip && job.isSetup));
            // A file that is there is replaced only by a newer one.
            if (Exists(job.localPath))
                Check(!job.currentVersion.IsEmpty() && !job.newVersion.IsEmpty());
        }
    }
    return 0;
}
