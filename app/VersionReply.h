#pragma once
// The version check's reply ("latestversion.aspx") as the live update reads
// it: KEY=VALUE lines naming files of the installation that are out of date,
// missing or to be removed, and the download jobs made of them. The reply
// comes from the network: only names that stay inside the program folder are
// taken. Portable; the installation is asked through TInstallation, and
// whether two names are one file through the system's comparison the job
// list is given.
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/VersionNumber.h"
#include "framework/String.h"

struct CDownloadJob
{
    CString folder;    // the update folder on the server
    CString name;      // relative to the program folder, as the server wrote it
    CString localPath; // program folder + name
    CString currentVersion;
    CString newVersion;
    int32_t size = 0;
    bool isZip = false;
    bool isSetup = false;
    bool isDelete = false;
    // Beside the file, named after the whole name, so that no two names of a
    // reply share one: localPath + ".new" (the download), + ".old" (the
    // previous file, until the next update). An archive comes as
    // localPath + ".zip".
    CString newPath;
    CString oldPath;
};

// Whether two paths name one file: the system's comparison of whole names
// (IsSameFileName on Windows); never null.
using SameFileNames = bool (*)(const CString& a, const CString& b);

// Thread-safe, ordered; jobs are only added. Records handed out are copies.
class CDownloadJobList
{
public:
    explicit CDownloadJobList(SameFileNames sameFile) : m_sameFile(sameFile) {}
    // The new index, or -1 with the error text when the path cannot be split
    // or the file, its download, backup or archive is a file another job
    // already names (SharesAFile).
    int AddJob(const CString& folder, const CString& name, const CString& localPath,
               const CString& currentVersion, const CString& newVersion, int32_t size, bool isZip,
               bool isSetup, bool isDelete, CString& errorText);
    bool GetJob(int index, CDownloadJob& job) const;
    int GetCount() const;
    CString GetName(int index) const;
    CString GetLocalPath(int index) const;
    CString GetFolder(int index) const;
    CString GetCurrentVersion(int index) const;
    CString GetNewVersion(int index) const;
    int32_t GetSize(int index) const;
    int GetIsDelete(int index) const;
    void RemoveAll();
    // Whether a job for localPath would touch a file that a job of the list
    // touches: the file itself, its ".new", ".old" or ".zip", as the list's
    // comparison of names decides.
    bool SharesAFile(const CString& localPath, bool isDelete) const;

private:
    const SameFileNames m_sameFile;
    mutable std::mutex m_lock;
    std::vector<CDownloadJob> m_jobs;
};

// A name the server gives stays inside the program folder and names the file
// its letters say: relative, no "..", no drive or stream, no device name, no
// 8.3 alias ("~"), no control character, and no part that ends in a dot or a
// blank (which Windows drops). Other lines are ignored.
bool IsConfinedFileName(const CString& name);

// What the reply is checked against: the local installation. Tests give their
// own folder; the program's is the executable's, its files asked of the system
// (ProgramInstallation).
struct TInstallation
{
    CString folder; // ends with "\"
    // Whether the installation has the file.
    bool (*exists)(const CString& path) = nullptr;
    // The product version of a program file; false when it has none.
    bool (*productVersion)(const CString& path, CVersionNumber& version) = nullptr;
    // The language version of a local ".lang" file; false when it cannot be read.
    bool (*languageVersion)(const CString& path, int& version) = nullptr;
};

// Reads a reply; with a job list, every file found becomes a job (the sizes
// asked through fileInfo), without one, reading stops at the first update.
// A name whose job would touch a file another job touches is ignored, like
// the names that leave the folder.
// fileInfo: (folder, name, size, zip, setup) -> found.
using FileInfoQuery = bool (*)(void* context, const CString& folder, const CString& name, int32_t& size,
                               bool& isZip, bool& isSetup);
bool ReadVersionReply(const CString& reply, const TInstallation& installation, bool& updateAvailable,
                      CDownloadJobList* jobs, FileInfoQuery fileInfo, void* context, CString& errorText);
