#include "app/VersionReply.h"

#include <cstdlib>

int CDownloadJobList::AddJob(const CString& folder, const CString& name, const CString& localPath,
                             const CString& currentVersion, const CString& newVersion, int32_t size,
                             bool isZip, bool isSetup, bool isDelete, CString& errorText)
{
    const int slash = localPath.ReverseFind('\\');
    if (slash < 0 || slash == localPath.GetLength() - 1) {
        errorText = "Unable to split the modulename";
        return -1;
    }
    const int dot = localPath.ReverseFind('.');
    const CString stem = dot > slash ? localPath.Left(dot) : localPath;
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
    job.newPath = stem + ".new";
    job.oldPath = stem + ".old";
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.push_back(job);
    return static_cast<int>(m_jobs.size()) - 1;
}

bool CDownloadJobList::GetJob(int index, CDownloadJob& job) const
{
    std::lock_guard<std::mutex> lock(m_lock);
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

bool IsConfinedFileName(const CString& name)
{
    if (name.IsEmpty() || name[0] == '\\' || name[0] == '/' || name.FindOneOf(":*?\"<>|") >= 0)
        return false;
    CString part;
    int start = 0;
    CString path(name);
    path.Replace('/', '\\');
    while (start <= path.GetLength()) {
        int end = path.Find('\\', start);
        if (end < 0)
            end = path.GetLength();
        part = path.Mid(start, end - start);
        CString base = part;
        const int dot = base.Find('.');
        if (dot >= 0)
            base = base.Left(dot);
        base.MakeUpper();
        if (part.IsEmpty() || part == "." || part == ".." || base == "CON" || base == "PRN" ||
            base == "AUX" || base == "NUL" ||
            (base.GetLength() == 4 && (base.Left(3) == "COM" || base.Left(3) == "LPT") && base[3] >= '0' &&
             base[3] <= '9'))
            return false;
        start = end + 1;
    }
    return true;
}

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
        if (line.Find('=') < 0 || line.FindOneOf("<>{};?&") >= 0 || line.Find("http://") >= 0)
            continue;
        if (line.Left(10) == "DIRECTORY=") {
            folder = line.Mid(10);
            continue;
        }
        if (line.Left(7) == "DELETE=") {
            const CString name = line.Mid(7);
            if (!IsConfinedFileName(name) || !installation.exists(installation.folder + name))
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
        if (!installation.exists(localPath)) {
            newVersion = value;
        } else if (name.GetLength() > 5 && name.Right(5) == ".lang") {
            int have = 0;
            if (!installation.languageVersion || !installation.languageVersion(localPath, have))
                continue;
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
