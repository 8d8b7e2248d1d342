/*
 * Turns the server's reply into download jobs, or into a plain yes or no when no job list is
 * given. ReadVersionReply goes line by line, refuses names through IsConfinedFileName, asks the
 * installation's callbacks what is there and passes what differs to CDownloadJobList::AddJob. The
 * list keeps its jobs under one mutex and compares a new job's files with those of the jobs before
 * it. A DIRECTORY line sets the server folder for the lines after it, so their order matters.
 */
#include "app/VersionReply.h"

#include <cstdlib>
#include <string>

#include "kernel/UserFiles.h"

namespace {

// Every file a job reads, writes, renames or deletes.
std::vector<CString> FilesOf(const CString& localPath, bool isDelete)
{
    // A delete claims two paths, a download four: a job for "a.dll" therefore clashes with one for
    // "a.dll.old", and a download of it also with "a.dll.new" and "a.dll.zip".
    std::vector<CString> files{localPath, localPath + ".old"};
    if (!isDelete) {
        files.push_back(localPath + ".new");
        files.push_back(localPath + ".zip");
    }
    return files;
}

} // namespace

// Takes m_lock itself, and one thread cannot lock a std::mutex twice, so callers must not hold it.
// m_sameFile runs under the lock and must not call back into the list.
bool CDownloadJobList::SharesAFile(const CString& localPath, bool isDelete) const
{
    const std::vector<CString> mine = FilesOf(localPath, isDelete);
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CDownloadJob& job : m_jobs)
        for (const CString& theirs : FilesOf(job.localPath, job.isDelete))
            for (const CString& file : mine)
                if (m_sameFile(file, theirs))
                    return true;
    return false;
}

int CDownloadJobList::AddJob(const CString& folder, const CString& name, const CString& localPath,
                             const CString& currentVersion, const CString& newVersion, int32_t size,
                             bool isZip, bool isSetup, bool isDelete, CString& errorText)
{
    const int slash = localPath.ReverseFind('\\');
    if (slash < 0 || slash == localPath.GetLength() - 1) {
        errorText = "Unable to split the modulename";
        return -1;
    }
    // Two jobs on one file would download over, rename or restore each
    // other's files: what was checked would not be what is installed.
    if (SharesAFile(localPath, isDelete)) {
        errorText.Format("The update names %s together with another of its files", name.GetString());
        return -1;
    }
    CDownloadJob job;
    job.folder = folder;
    job.name = name;
    job.localPath = localPath;
    job.currentVersion = currentVersion;
    job.newVersion = newVersion;
    job.size = size;
    job.isZip = isZip;
    job.isSetup = isSetup;
    job.isDelete = isDelete;
    // The suffixes must agree with those in FilesOf, or SharesAFile would compare other paths than
    // the job carries.
    job.newPath = localPath + ".new";
    job.oldPath = localPath + ".old";
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.push_back(job);
    // Computed while the lock is still held, so the index belongs to this job even if another
    // thread adds one right after.
    return static_cast<int>(m_jobs.size()) - 1;
}

bool CDownloadJobList::GetJob(int index, CDownloadJob& job) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A wrong index leaves the caller's record untouched, which the getters below rely on.
    if (index < 0 || index >= static_cast<int>(m_jobs.size()))
        return false;
    job = m_jobs[index];
    return true;
}

int CDownloadJobList::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_jobs.size());
}

// A wrong index gives the field of a fresh job, such as size 0.
#define BRIVORA_JOB_GETTER(type, getter, field)                                                              \
    type CDownloadJobList::getter(int index) const                                                           \
    {                                                                                                        \
        CDownloadJob job;                                                                                    \
        GetJob(index, job);                                                                                  \
        return job.field;                                                                                    \
    }
BRIVORA_JOB_GETTER(CString, GetName, name)
BRIVORA_JOB_GETTER(CString, GetLocalPath, localPath)
BRIVORA_JOB_GETTER(CString, GetFolder, folder)
BRIVORA_JOB_GETTER(CString, GetCurrentVersion, currentVersion)
BRIVORA_JOB_GETTER(CString, GetNewVersion, newVersion)
BRIVORA_JOB_GETTER(int32_t, GetSize, size)
#undef BRIVORA_JOB_GETTER

int CDownloadJobList::GetIsDelete(int index) const
{
    CDownloadJob job;
    GetJob(index, job);
    return job.isDelete ? 1 : 0;
}

void CDownloadJobList::RemoveAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.clear();
}

namespace {

// One folder or file name that Windows takes as it stands.
bool IsPlainPart(const CString& part)
{
    // An empty part comes from a doubled or trailing separator. Testing it first also keeps the
    // index of the last character from becoming -1.
    if (part.IsEmpty() || part == "." || part == "..")
        return false;
    // A trailing dot or blank is dropped, so "a.dll." is "a.dll".
    const char last = part[part.GetLength() - 1];
    if (last == '.' || last == ' ')
        return false;
    // Without the cast, characters from 0x80 up would be negative where char is signed and be
    // refused as control characters.
    for (int i = 0; i < part.GetLength(); ++i)
        if (static_cast<unsigned char>(part[i]) < 0x20)
            return false;
    // A device whatever follows the first dot: CON, PRN, AUX, NUL, COM0-9,
    // LPT0-9 (also with a superscript digit of the ANSI code page), the
    // console's CONIN$ and CONOUT$.
    const CString stem = DeviceNameStem(part);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$")
        return false;
    // "COM1" goes on to the digit test, while "COM10" has five characters and is an ordinary name.
    if (stem.GetLength() != 4 || (stem.Left(3) != "COM" && stem.Left(3) != "LPT"))
        return true;
    const auto digit = static_cast<unsigned char>(stem[3]);
    return !((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

} // namespace

bool IsConfinedFileName(const CString& name)
{
    // No root, drive or stream (":"), no wildcard, and no "~": a short 8.3
    // alias names another file than its letters say.
    if (name.IsEmpty() || name[0] == '\\' || name[0] == '/' || name.FindOneOf(":*?\"<>|~") >= 0)
        return false;
    CString path(name);
    path.Replace('/', '\\');
    int start = 0;
    // "<=" lets a trailing separator yield an empty last part: "lang\" has length 5, so a second
    // round starts at 5 and refuses it.
    while (start <= path.GetLength()) {
        int end = path.Find('\\', start);
        if (end < 0)
            end = path.GetLength();
        if (!IsPlainPart(path.Mid(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// Returns false when a size cannot be had or a job cannot be added; jobs added before that stay in
// the list, and updateAvailable is already true. Unusable lines are passed over without an error.
bool ReadVersionReply(const CString& reply, const TInstallation& installation, bool& updateAvailable,
                      CDownloadJobList* jobs, FileInfoQuery fileInfo, void* context, CString& errorText)
{
    updateAvailable = false;
    CString folder;
    int start = 0;
    while (start < reply.GetLength() && !(updateAvailable && !jobs)) {
        int end = reply.Find('\n', start);
        if (end < 0)
            end = reply.GetLength();
        CString line = reply.Mid(start, end - start);
        start = end + 1;
        line.TrimRight("\r");
        // Also drops markup lines, such as those of an HTML error page, whose attributes contain
        // "=" too.
        if (line.Find('=') < 0 || line.FindOneOf("<>{};?&") >= 0 || line.Find("http://") >= 0)
            continue;
        if (line.Left(10) == "DIRECTORY=") {
            folder = line.Mid(10);
            continue;
        }
        if (line.Left(7) == "DELETE=") {
            const CString name = line.Mid(7);
            // The name is checked before the installation is asked about it. AddJob tests for
            // shared files too, but there a clash would fail the whole reply, while here it costs
            // one line.
            if (!IsConfinedFileName(name) || !installation.exists(installation.folder + name) ||
                (jobs && jobs->SharesAFile(installation.folder + name, true)))
                continue;
            updateAvailable = true;
            if (jobs && jobs->AddJob("", name, installation.folder + name, "", "", 0, false, false, true,
                                     errorText) < 0)
                return false;
            continue;
        }
        const int equals = line.Find('=');
        const CString name = line.Left(equals);
        const CString value = line.Mid(equals + 1);
        if (!IsConfinedFileName(name))
            continue;
        const CString localPath = installation.folder + name;
        CString currentVersion, newVersion;
        // With no file to compare, the offered value is taken as it was sent and the current
        // version stays empty.
        if (!installation.exists(localPath)) {
            newVersion = value;
        } else if (name.GetLength() > 5 && name.Right(5) == ".lang") {
            int have = 0;
            if (!installation.languageVersion || !installation.languageVersion(localPath, have))
                continue;
            // With version 12 on disk, an offered "12" is skipped and "13" gives a job from "12"
            // to "13". Text that is no number counts as 0.
            const int offered = std::atoi(value);
            if (have >= offered)
                continue;
            currentVersion.Format("%d", have);
            newVersion.Format("%d", offered);
        } else {
            CVersionNumber have, offered;
            if (!installation.productVersion(localPath, have) || !offered.Set(value) ||
                !have.Compare(offered))
                continue;
            currentVersion = have.Format();
            newVersion = offered.Format();
        }
        // Tested before updateAvailable is set, so a line skipped for a clash is not reported as
        // an update.
        if (jobs && jobs->SharesAFile(localPath, false))
            continue;
        updateAvailable = true;
        if (!jobs)
            break;
        int32_t size = 0;
        bool isZip = false, isSetup = false;
        if (!fileInfo || !fileInfo(context, folder, name, size, isZip, isSetup)) {
            errorText = "Unable to get the size of one of the files that should be updated";
            return false;
        }
        if (jobs->AddJob(folder, name, localPath, currentVersion, newVersion, size, isZip, isSetup, false,
                         errorText) < 0)
            return false;
    }
    return true;
}
