#include "contacts/ContactsBackup.h"

#include "foundation/Threads.h"
#include "framework/StdioFile.h"

#include <mutex>

namespace {

// Error texts of the file system are kept to this many characters.
constexpr UINT kErrorTextSize = 1024;
const char* const kCorrupt = "File corrupt";

const char* const kXmlHead[] = {"<?xml version=\"1.0\"?>", "<voip>", "  <service name=\"Voip Service\">",
                                "    <contactlist>"};
const char* const kXmlTail[] = {"    </contactlist>", "  </service>", "</voip>"};
const char* const kMessengerHead[] = {"<?xml version=\"1.0\"?>", "<messenger>",
                                      "  <service name=\".NET Messenger Service\">", "    <contactlist>"};
const char* const kMessengerTail[] = {"    </contactlist>", "  </service>", "</messenger>"};

template <std::size_t N> void WriteLines(CStdioFile& file, const char* const (&lines)[N])
{
    for (const char* line : lines) {
        file.WriteString(CString(line) + "\r\n");
    }
}

CString ErrorText(const CFileException& e)
{
    char text[kErrorTextSize];
    e.GetErrorMessage(text, kErrorTextSize);
    return text;
}

// A record as the contact files see a fresh one: the record's own Reset keeps
// the birth date, which would leak from one entry into the next.
void ResetEntry(CContactRecord* contact)
{
    contact->Reset();
    contact->m_birthDate = TDate(1900, 1, 1);
}

} // namespace

CContactsBackup::CContactsBackup(IContactsBackupHost* host) : m_host(host)
{
    ResetEntry(&m_ownRecord);
    RegisterFileType();
}

CContactsBackup::~CContactsBackup()
{
    Stop(0);
}

void CContactsBackup::RegisterFileType()
{
    if (!m_host->RegReadString(HKEY_CLASSES_ROOT, ".tlk", "", "").IsEmpty()) {
        return;
    }
    m_host->RegWriteString(HKEY_CLASSES_ROOT, ".tlk", "", "tlkfile");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, ".tlk", "Content Type", "text/x-voip");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, "mime\\Database\\Content Type\\text/x-voip", "Extension",
                           ".tlk");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, "tlkfile", "", "Talvane Contacts");
    const CString icon = m_host->RegReadString(HKEY_CLASSES_ROOT, "vcffile\\DefaultIcon", "", "");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, "tlkfile\\DefaultIcon", "", icon);
}

CContactsBackup::EFormat CContactsBackup::FormatOf(const CString& extension)
{
    // The file dialog hands the extension as the user typed it: "VCF" is a
    // vCard file as well.
    if (extension.CompareNoCase("vcf") == 0) {
        return EFormat::VCard;
    }
    if (extension.CompareNoCase("tlk") == 0) {
        return EFormat::Xml;
    }
    if (extension.CompareNoCase("ctt") == 0) {
        return EFormat::Messenger;
    }
    return EFormat::Other;
}

void CContactsBackup::Start(HWND owner, UINT message, int mode, const CString& path, const CString& extension,
                            UINT_PTR unused)
{
    m_unused = unused;
    if (mode == kModeRestore) {
        {
            std::scoped_lock lock(m_lock);
            m_emails.RemoveAll();
            m_restoreStatus = kRestoreFailed;
        }
        Stop(1);
        m_restoreJob = TJob{owner, message, path, extension};
        m_restoreThread = QuvBeginThread(&CContactsBackup::RestoreThread, this);
    } else if (mode == kModeBackup) {
        Stop(2);
        m_backupJob = TJob{owner, message, path, extension};
        m_host->GetOwnRecord(&m_ownRecord);
        m_backupThread = QuvBeginThread(&CContactsBackup::BackupThread, this);
    }
}

void CContactsBackup::Stop(int which)
{
    if ((which == 0 || which == 1) && m_restoreThread != nullptr) {
        QuvWaitThread(&m_restoreThread, INFINITE);
    }
    if ((which == 0 || which == 2) && m_backupThread != nullptr) {
        QuvWaitThread(&m_backupThread, INFINITE);
    }
}

unsigned __stdcall CContactsBackup::RestoreThread(void* self)
{
    static_cast<CContactsBackup*>(self)->Restore();
    return 0;
}

unsigned __stdcall CContactsBackup::BackupThread(void* self)
{
    static_cast<CContactsBackup*>(self)->Backup();
    return 0;
}

void CContactsBackup::SetStatus(int* status, int value)
{
    std::scoped_lock lock(m_lock);
    *status = value;
}

CString CContactsBackup::FailureText(const CString& reason)
{
    CString text;
    text.Format(m_host->LoadTranslatedString(kFailureTextId), reason);
    return text;
}

void CContactsBackup::SendOutcome(const TJob& job, const int* status, const CString& reason)
{
    std::scoped_lock lock(m_lock);
    LPARAM payload = 0;
    if (*status == kRestoreFailed || *status == kBackupFailed) {
        payload = reinterpret_cast<LPARAM>(new CString(FailureText(reason)));
    } else if (*status == kRestoredEmails) {
        payload = reinterpret_cast<LPARAM>(&m_emails);
    }
    if (!SendNotifyMessageA(job.owner, job.message, static_cast<WPARAM>(*status), payload) &&
        (*status == kRestoreFailed || *status == kBackupFailed)) {
        // Nobody took the text over.
        delete reinterpret_cast<CString*>(payload);
    }
}

// --- backup ---------------------------------------------------------------------------

void CContactsBackup::Backup()
{
    const TJob job = m_backupJob;
    SetStatus(&m_backupStatus, kBackupWritten);
    CString error;
    if (!WriteBackup(job, &error)) {
        SetStatus(&m_backupStatus, kBackupFailed);
    }
    SendOutcome(job, &m_backupStatus, error);
}

bool CContactsBackup::WriteBackup(const TJob& job, CString* error)
{
    CStdioFile file;
    CFileException openError;
    // Binary: the codec's lines carry their own CR LF.
    if (!file.Open(job.path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &openError)) {
        *error = ErrorText(openError);
        return false;
    }
    try {
        const EFormat format = FormatOf(job.extension);
        CString text;
        if (format == EFormat::VCard) {
            m_codec.WriteVCard(&text, m_ownRecord);
            file.WriteString(text);
        } else if (format == EFormat::Xml) {
            WriteLines(file, kXmlHead);
        } else if (format == EFormat::Messenger) {
            WriteLines(file, kMessengerHead);
        }
        if (format != EFormat::Other) {
            CContactRecord contact;
            CString previousEmail;
            for (bool more = m_host->GetFirst(&contact); more; more = m_host->GetNext(&contact)) {
                const CString email = contact.m_email;
                if (contact.m_contactType == 3) {
                    previousEmail = email;
                    continue;
                }
                if (format == EFormat::VCard) {
                    m_codec.WriteVCard(&text, contact);
                } else if (format == EFormat::Xml) {
                    m_codec.WriteXmlContact(&text, contact);
                } else if (!email.IsEmpty() && email == previousEmail) {
                    text.Empty();
                } else {
                    m_codec.WriteMessengerContact(&text, contact);
                }
                file.WriteString(text);
                previousEmail = email;
            }
        }
        if (format == EFormat::Xml) {
            WriteLines(file, kXmlTail);
        } else if (format == EFormat::Messenger) {
            WriteLines(file, kMessengerTail);
        }
        file.Close();
    } catch (CFileException* e) {
        // A file that could not be written whole is no backup.
        *error = ErrorText(*e);
        e->Delete();
        file.Abort();
        return false;
    }
    return true;
}

// --- restore ---------------------------------------------------------------------------

void CContactsBackup::Restore()
{
    const TJob job = m_restoreJob;
    SetStatus(&m_restoreStatus, kRestoredNothing);

    CStdioFile file;
    CFileException openError;
    if (!file.Open(job.path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeText, &openError)) {
        SetStatus(&m_restoreStatus, kRestoreFailed);
        SendOutcome(job, &m_restoreStatus, ErrorText(openError));
        return;
    }

    const EFormat format = FormatOf(job.extension);
    CContactRecord contact, previous;
    ResetEntry(&contact);
    ResetEntry(&previous);
    CContactGroup group, previousGroup;
    int entries = 0;
    int lines = 0;
    bool corrupt = false;
    bool inCard = false;
    bool cardEnded = false;

    // Sends the add request for a contact the list does not hold yet.
    auto add = [&](CContactRecord& entry) {
        CContactRecord existing;
        if (entry.m_userName.IsEmpty() || m_host->Exists(entry.m_userName, 0, &existing)) {
            return false;
        }
        std::uint16_t transaction = 0;
        m_host->AddContact(job.owner, job.message, &transaction, &entry);
        return true;
    };
    auto pause = [&] {
        if (m_entryPauseMs != 0) {
            Sleep(m_entryPauseMs);
        }
    };

    // One logical line; false once the file turns out corrupt.
    auto process = [&](const CString& line) {
        if (line.IsEmpty()) {
            return true;
        }
        switch (format) {
        case EFormat::VCard:
            switch (m_codec.ReadVCardLine(line, &contact, &group)) {
            case CContactFileCodec::kVCardBegin:
                ResetEntry(&contact);
                group.Reset();
                if (inCard) {
                    corrupt = true;
                } else {
                    ++entries;
                    cardEnded = false;
                    inCard = true;
                }
                break;
            case CContactFileCodec::kVCardEnd:
                pause();
                lines = 0;
                if (cardEnded || (contact.Equals(previous) && group == previousGroup)) {
                    corrupt = true;
                    break;
                }
                if (add(contact)) {
                    SetStatus(&m_restoreStatus, kRestoredContacts);
                }
                previous = contact;
                previousGroup = group;
                inCard = false;
                cardEnded = true;
                break;
            default:
                ++lines;
                inCard = false;
                cardEnded = false;
                break;
            }
            break;
        case EFormat::Xml:
            switch (m_codec.ReadXmlContactLine(line, &contact, &group)) {
            case CContactFileCodec::kXmlLine:
                ++lines;
                break;
            case CContactFileCodec::kXmlUserEnd:
            case CContactFileCodec::kXmlPhoneEnd:
                pause();
                lines = 0;
                ++entries;
                if (contact.Equals(previous)) {
                    corrupt = true;
                    break;
                }
                if (add(contact)) {
                    SetStatus(&m_restoreStatus, kRestoredContacts);
                }
                previous = contact;
                ResetEntry(&contact);
                break;
            default:
                ResetEntry(&contact);
                corrupt = true;
                break;
            }
            break;
        case EFormat::Messenger: {
            const int result = m_codec.ReadMessengerLine(line, &contact, &group);
            if (result == CContactFileCodec::kMessengerFrame) {
                ++lines;
            } else if (result == CContactFileCodec::kMessengerUnknown) {
                corrupt = true;
            } else if (result == CContactFileCodec::kMessengerOther) {
                // The reader keeps nothing of such a contact, so two of them
                // cannot be told apart; they are counted, never compared.
                lines = 0;
                ++entries;
            } else {
                if (result == CContactFileCodec::kMessengerPhone) {
                    pause();
                }
                lines = 0;
                ++entries;
                if (contact.Equals(previous)) {
                    corrupt = true;
                } else {
                    if (result == CContactFileCodec::kMessengerEmail) {
                        std::scoped_lock lock(m_lock);
                        m_restoreStatus = kRestoredEmails;
                        m_emails.Add(contact.m_email);
                    } else if (result == CContactFileCodec::kMessengerPhone && add(contact)) {
                        std::scoped_lock lock(m_lock);
                        if (m_restoreStatus != kRestoredEmails) {
                            m_restoreStatus = kRestoredContacts;
                        }
                    }
                    previous = contact;
                }
            }
            ResetEntry(&contact);
            break;
        }
        case EFormat::Other:
            break;
        }
        return !(entries > kMaxEntries || lines > kMaxLinesPerEntry || corrupt);
    };

    bool complete = true;
    try {
        CString line, logical;
        bool pending = false;
        while (complete && file.ReadString(line)) {
            if (format != EFormat::VCard) {
                complete = process(line);
                continue;
            }
            // vCard lines may be folded: a line that begins with a blank
            // continues the one before.
            if (pending && !line.IsEmpty() && (line[0] == ' ' || line[0] == '\t')) {
                logical += line.Mid(1);
                continue;
            }
            if (pending) {
                complete = process(logical);
            }
            logical = line;
            pending = true;
        }
        if (complete && pending) {
            complete = process(logical);
        }
        file.Close();
    } catch (CFileException* e) {
        const CString reason = ErrorText(*e);
        e->Delete();
        file.Abort();
        SetStatus(&m_restoreStatus, kRestoreFailed);
        SendOutcome(job, &m_restoreStatus, reason);
        return;
    }
    if (!complete) {
        // What was sent before stays added.
        SetStatus(&m_restoreStatus, kRestoreFailed);
    }
    SendOutcome(job, &m_restoreStatus, kCorrupt);
}
