/*
 * Moves contacts between the host's list and vcf, tlk or ctt files, with one worker thread for
 * each direction. Start fills that direction's job and begins its thread, which first copies the
 * job and then works from the copy. A backup walks the host's list and writes the codec's text for
 * each contact to a temporary file that is swapped in at the end. A restore loads the file into
 * memory, cuts it into lines and feeds them one by one to the codec's reader for the format; when
 * an entry ends, the filled record goes to the host as an add request. Both directions finish in
 * SendOutcomeText, which reads the status under m_lock and sends the one notice.
 */
#include "contacts/ContactsBackup.h"

#include "foundation/Threads.h"
#include "framework/DurableFile.h"
#include "framework/StdioFile.h"

#include <mutex>

namespace {

// Error texts of the file system are kept to this many characters.
constexpr UINT kErrorTextSize = 1024;
const char* const kCorrupt = "File corrupt";
// The English text of kNotLoggedOnTextId, for a loader that has none.
const char* const kNotLoggedOnText = "Contacts can only be restored while you are logged on.";
// A contacts file larger than this is no contacts file.
constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;

// A restore reads these lines back through the codec, and a line it reports as neither kXmlLine
// nor a contact's end makes the file corrupt. A change here or in the tail therefore needs the
// codec's reader to accept it too. The tail closes the head's elements in reverse order.
const char* const kXmlHead[] = {"<?xml version=\"1.0\"?>", "<voip>", "  <service name=\"Voip Service\">",
                                "    <contactlist>"};
const char* const kXmlTail[] = {"    </contactlist>", "  </service>", "</voip>"};
// The same tie to the codec holds here: a frame line that comes back as kMessengerUnknown ends the
// restore as corrupt.
const char* const kMessengerHead[] = {"<?xml version=\"1.0\"?>", "<messenger>",
                                      "  <service name=\".NET Messenger Service\">", "    <contactlist>"};
const char* const kMessengerTail[] = {"    </contactlist>", "  </service>", "</messenger>"};

// N is deduced from the table, so the argument must be a real array and not a pointer. The CR LF
// is written out because WriteBackup opens its file in binary mode, where no line end is added or
// translated.
template <std::size_t N> void WriteLines(CStdioFile& file, const char* const (&lines)[N])
{
    for (const char* line : lines) {
        file.WriteString(CString(line) + "\r\n");
    }
}

// The text is built from the exception as it stands, so a caller that wants another file named in
// it sets m_strFileName first, as WriteBackup does.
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

// The host is used at once to look up the file type, so it must be ready for registry calls before
// this object is built.
CContactsBackup::CContactsBackup(IContactsBackupHost* host) : m_host(host)
{
    ResetEntry(&m_ownRecord);
    RegisterFileType();
}

// After a timed-out Stop both requests are still set, so the joins without a bound return as soon
// as the workers notice them. Join passes over a direction that has no thread.
CContactsBackup::~CContactsBackup()
{
    if (!Stop(0)) {
        // This object must not go while a worker still uses it.
        Join(&m_restoreThread);
        Join(&m_backupThread);
    }
}

void CContactsBackup::RegisterFileType()
{
    // Whatever default value ".tlk" already has is left alone, even if it names another program's
    // type; in that case none of the values below are written.
    if (!m_host->RegReadString(HKEY_CLASSES_ROOT, ".tlk", "", "").IsEmpty()) {
        return;
    }
    m_host->RegWriteString(HKEY_CLASSES_ROOT, ".tlk", "", "tlkfile");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, ".tlk", "Content Type", "text/x-voip");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, "mime\\Database\\Content Type\\text/x-voip", "Extension",
                           ".tlk");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, "tlkfile", "", "Talvane Contacts");
    // The new type borrows the icon registered for vCard files.
    const CString icon = m_host->RegReadString(HKEY_CLASSES_ROOT, "vcffile\\DefaultIcon", "", "");
    m_host->RegWriteString(HKEY_CLASSES_ROOT, "tlkfile\\DefaultIcon", "", icon);
}

// The extension alone picks the format for both directions; the content is not looked at. It must
// come without the dot: "tlk" gives Xml, while ".tlk" matches nothing and gives Other.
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
        // Joining comes before anything the old worker reads is changed. It is not asked to end
        // here, so the calling thread is held until that restore has finished its file.
        Join(&m_restoreThread);
        // A Stop that timed out leaves the request set, which would end the new worker at its
        // first line. Clearing it before the Join would instead let the old worker run on.
        m_stopRestore.store(false);
        m_restoreJob = TJob{owner, message, path, extension};
        m_restoreThread = QuvBeginThread(&CContactsBackup::RestoreThread, this);
    } else if (mode == kModeBackup) {
        Join(&m_backupThread);
        m_stopBackup.store(false);
        m_backupJob = TJob{owner, message, path, extension};
        // Filled on the calling thread before the worker exists, so the worker can read
        // m_ownRecord without a lock.
        m_host->GetOwnRecord(&m_ownRecord);
        m_backupThread = QuvBeginThread(&CContactsBackup::BackupThread, this);
    }
}

// The directions are handled one after the other, so Stop(0) can take twice the bound: with the
// default of 10000 ms, up to about 20 seconds when both workers hang. A direction that has no
// thread counts as ended.
bool CContactsBackup::Stop(int which)
{
    bool ended = true;
    auto stop = [&](void** thread, std::atomic<bool>* request) {
        if (*thread == nullptr) {
            return;
        }
        // A worker still reading is asked to end; it looks at the request
        // after every line, so it ends soon unless a call it made hangs.
        if (!QuvWaitThread(thread, 0)) {
            request->store(true);
            if (!QuvWaitThread(thread, m_stopWaitMs)) {
                // The request stays set on this path, so the worker still ends at its next look,
                // and a later Stop can wait for it again.
                ended = false;
                return;
            }
        }
        // Cleared only once the worker has ended; clearing it earlier could let a running worker
        // miss it.
        request->store(false);
    };
    if (which == 0 || which == 1) {
        stop(&m_restoreThread, &m_stopRestore);
    }
    if (which == 0 || which == 2) {
        stop(&m_backupThread, &m_stopBackup);
    }
    return ended;
}

void CContactsBackup::Join(void** thread)
{
    if (*thread != nullptr) {
        QuvWaitThread(thread, INFINITE);
    }
}

// The thread gets the bare object pointer and holds no share of the object, so the object must
// outlive it.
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

// The reason takes the place of the %s, so an oversized file gives "Failed opening file,
// error:File corrupt" with the English text.
CString CContactsBackup::FailureText(const CString& reason)
{
    CString text;
    text.Format(m_host->LoadTranslatedString(kFailureTextId), reason);
    return text;
}

void CContactsBackup::SendOutcome(const TJob& job, const int* status, const CString& reason)
{
    SendOutcomeText(job, status, FailureText(reason));
}

// The status decides what lParam owns: for the two failures a new CString that passes to the
// receiver, for e-mails the address of this object's own list, otherwise 0. The text is ignored
// unless the status is a failure, so callers may pass one in any case.
void CContactsBackup::SendOutcomeText(const TJob& job, const int* status, const CString& text)
{
    std::scoped_lock lock(m_lock);
    LPARAM payload = 0;
    if (*status == kRestoreFailed || *status == kBackupFailed) {
        payload = reinterpret_cast<LPARAM>(new CString(text));
    } else if (*status == kRestoredEmails) {
        payload = reinterpret_cast<LPARAM>(&m_emails);
    }
    // For a window of another thread this call returns without waiting for the handler, so holding
    // the lock here does not make the worker wait for the owner. If the call fails, the text is
    // still ours to delete; the e-mail list must not be deleted on that path.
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
    // Success is assumed first and taken back on failure; the owner learns of neither until
    // SendOutcome.
    SetStatus(&m_backupStatus, kBackupWritten);
    CString error;
    if (!WriteBackup(job, &error)) {
        SetStatus(&m_backupStatus, kBackupFailed);
    }
    SendOutcome(job, &m_backupStatus, error);
}

bool CContactsBackup::WriteBackup(const TJob& job, CString* error)
{
    // Written beside the chosen file, which the new one replaces only when it
    // is complete and on the disk: a full disk or a failed write leaves an
    // earlier backup at that path as it was.
    const CString temporary = MakeTemporaryPath(job.path);
    CStdioFile file;
    CFileException openError;
    // Binary: the codec's lines carry their own CR LF.
    if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &openError)) {
        // The message should name the file the user chose, not the temporary one.
        openError.m_strFileName = job.path;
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
            for (bool more = m_host->GetFirst(&contact); more && !m_stopBackup.load();
                 more = m_host->GetNext(&contact)) {
                const CString email = contact.m_email;
                // Such a contact is not written in any format, but its e-mail is remembered, so in
                // a messenger file a directly following contact with the same e-mail is dropped as
                // well.
                if (contact.m_contactType == 3) {
                    previousEmail = email;
                    continue;
                }
                if (format == EFormat::VCard) {
                    m_codec.WriteVCard(&text, contact);
                } else if (format == EFormat::Xml) {
                    m_codec.WriteXmlContact(&text, contact);
                } else if (!email.IsEmpty() && email == previousEmail) {
                    // Emptied because text still holds the contact written before, which would
                    // otherwise go out a second time. Only neighbours are compared: the e-mails A,
                    // A, B, A give the entries A, B, A.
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
        // Flush and Close stay inside the try, since buffered text may reach the disk only here
        // and a full disk then shows up as an exception.
        file.Flush();
        file.Close();
    } catch (CFileException* e) {
        // A file that could not be written whole is no backup.
        e->m_strFileName = job.path;
        *error = ErrorText(*e);
        e->Delete();
        // The file has to be closed before the delete, because Windows refuses to delete a file
        // that is open without delete sharing.
        file.Abort();
        DeleteFileA(temporary);
        return false;
    }
    // A stopped loop still writes the tail, so the temporary file looks whole while contacts are
    // missing. This check keeps it from replacing an earlier backup.
    if (m_stopBackup.load()) {
        DeleteFileA(temporary);
        *error = "stopped";
        return false;
    }
    if (!framework::ReplaceFileAtomically(temporary, job.path)) {
        // The error code is taken before DeleteFileA, which could overwrite it.
        CFileException failed(CFileException::genericException, static_cast<LONG>(GetLastError()), job.path);
        *error = ErrorText(failed);
        DeleteFileA(temporary);
        return false;
    }
    return true;
}

// --- restore ---------------------------------------------------------------------------

bool CContactsBackup::ReadContactsFile(const CString& path, std::string* bytes, CString* reason)
{
    CFile file;
    CFileException openError;
    // Other programs are kept from writing to the file while it is read in blocks.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &openError)) {
        *reason = ErrorText(openError);
        return false;
    }
    try {
        char block[65536];
        UINT read;
        // A stop leaves the loop with part of the file and still returns true; Restore then sees
        // the same request at the first line that is not empty and reports a failure.
        while ((read = file.Read(block, sizeof(block))) > 0 && !m_stopRestore.load()) {
            // Tested before appending, so the buffer never passes the limit of 268435456 bytes; a
            // file of exactly that size is still accepted.
            if (bytes->size() + read > kMaxFileBytes) {
                *reason = kCorrupt;
                return false;
            }
            bytes->append(block, read);
        }
        file.Close();
    } catch (CFileException* e) {
        *reason = ErrorText(*e);
        e->Delete();
        file.Abort();
        return false;
    }
    return true;
}

void CContactsBackup::Restore()
{
    const TJob job = m_restoreJob;
    SetStatus(&m_restoreStatus, kRestoredNothing);

    std::string bytes;
    CString reason;
    if (!ReadContactsFile(job.path, &bytes, &reason)) {
        SetStatus(&m_restoreStatus, kRestoreFailed);
        SendOutcome(job, &m_restoreStatus, reason);
        return;
    }
    const EFormat format = FormatOf(job.extension);
    // Whatever the file's encoding and line ends, the readers get lines of
    // the code page; vCard lines unfolded.
    std::vector<CString> lines = CContactFileCodec::SplitFileLines(bytes);
    // The swap gives the buffer back at once, where clear could keep its capacity, so a large file
    // is not held twice while its lines are worked on.
    std::string().swap(bytes);
    if (format == EFormat::VCard) {
        lines = CContactFileCodec::UnfoldVCardLines(lines);
    }

    CContactRecord contact, previous;
    ResetEntry(&contact);
    ResetEntry(&previous);
    CContactGroup group, previousGroup;
    int entries = 0;
    int lineCount = 0;
    bool corrupt = false;
    bool inCard = false;
    bool cardEnded = false;
    bool notSent = false;
    // Whether the file ends inside a card or a contact element.
    bool open = false;
    // The raw lines of the current card are kept because whether it is an own or a foreign card is
    // decided only at its end, over all of them.
    std::vector<CString> card;

    // Sends the add request for a contact the list does not hold yet; a
    // request that could not be sent (logged off) ends the restore.
    auto add = [&](CContactRecord& entry) {
        CContactRecord existing;
        // A contact already in the list is no error: it is passed over and the status stays as it
        // was. A file with nothing but known contacts thus ends as kRestoredNothing.
        if (entry.m_userName.IsEmpty() || m_host->Exists(entry.m_userName, 0, &existing)) {
            return false;
        }
        std::uint16_t transaction = 0;
        if (!m_host->AddContact(job.owner, job.message, &transaction, &entry)) {
            notSent = true;
            return false;
        }
        return true;
    };
    // With the default of 5 ms, a file of 1000 entries spends at least about 5 seconds here.
    auto pause = [&] {
        if (m_entryPauseMs != 0) {
            Sleep(m_entryPauseMs);
        }
    };

    // One logical line; false once the restore must stop.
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
                card.assign(1, line);
                open = true;
                // inCard holds only until the next line that is neither a begin nor an end, so
                // this catches two begin lines in a row. cardEnded does the same for two end
                // lines.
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
                lineCount = 0;
                card.push_back(line);
                open = false;
                // A card of another program is read as such.
                if (!CContactFileCodec::IsOwnVCard(card)) {
                    // The own reader has already put parts of this card into the record; they are
                    // dropped so that the foreign reader starts fresh.
                    ResetEntry(&contact);
                    m_codec.ReadForeignVCard(card, &contact);
                }
                card.clear();
                // Only the entry directly before is compared: A, A fails the restore, while in A,
                // B, A the last one passes and is left to the Exists check in add.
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
                ++lineCount;
                if (open) {
                    card.push_back(line);
                }
                inCard = false;
                cardEnded = false;
                break;
            }
            break;
        case EFormat::Xml:
            switch (m_codec.ReadXmlContactLine(line, &contact, &group)) {
            case CContactFileCodec::kXmlLine:
                ++lineCount;
                // The codec reports the opening of a contact as a plain kXmlLine, so the text
                // itself is searched to know that an element is now open.
                if (line.Find("<contact type=") >= 0) {
                    open = true;
                }
                break;
            case CContactFileCodec::kXmlUserEnd:
            case CContactFileCodec::kXmlPhoneEnd:
                pause();
                lineCount = 0;
                ++entries;
                open = false;
                if (contact.Equals(previous)) {
                    corrupt = true;
                    break;
                }
                if (add(contact)) {
                    SetStatus(&m_restoreStatus, kRestoredContacts);
                }
                previous = contact;
                // No begin result exists in this format to reset the record, so it is done at the
                // end of each contact; otherwise fields would carry over into the next one.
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
                ++lineCount;
            } else if (result == CContactFileCodec::kMessengerUnknown) {
                corrupt = true;
            } else if (result == CContactFileCodec::kMessengerOther) {
                // The reader keeps nothing of such a contact, so two of them
                // cannot be told apart; they are counted, never compared.
                lineCount = 0;
                ++entries;
            } else {
                if (result == CContactFileCodec::kMessengerPhone) {
                    pause();
                }
                lineCount = 0;
                ++entries;
                if (contact.Equals(previous)) {
                    corrupt = true;
                } else {
                    if (result == CContactFileCodec::kMessengerEmail) {
                        // Status and list change under one lock. These contacts are not sent from
                        // here; the owner gets them as a list.
                        std::scoped_lock lock(m_lock);
                        m_restoreStatus = kRestoredEmails;
                        m_emails.Add(contact.m_email);
                    } else if (result == CContactFileCodec::kMessengerPhone && add(contact)) {
                        std::scoped_lock lock(m_lock);
                        // Collected e-mails outrank sent requests, because only kRestoredEmails
                        // makes the notice carry the list. The request itself was sent before the
                        // lock was taken.
                        if (m_restoreStatus != kRestoredEmails) {
                            m_restoreStatus = kRestoredContacts;
                        }
                    }
                    previous = contact;
                }
            }
            // Reset after every line, so a messenger contact has to be complete on a single line.
            ResetEntry(&contact);
            break;
        }
        case EFormat::Other:
            break;
        }
        // The limits are tested after the line was handled: 50 plain lines in an entry pass and
        // the 51st ends the restore. vCards are counted at their begin line, so the 1001st is not
        // sent; the other formats count at the end of a contact, when its request may already have
        // gone.
        return !(entries > kMaxEntries || lineCount > kMaxLinesPerEntry || corrupt || notSent ||
                 m_stopRestore.load());
    };

    bool complete = true;
    for (std::size_t i = 0; complete && i < lines.size(); ++i) {
        complete = process(lines[i]);
    }
    // Only an entry left open counts as cut short; an Xml file that lacks just its closing frame
    // lines still passes.
    if (complete && open) {
        complete = false; // the file ends inside a card: cut short
    }
    // This must come before the general failure below: an unsent request also clears complete, and
    // the owner would be told of a corrupt file instead.
    if (notSent) {
        // Nothing more could be sent: logged off. What was sent stays added.
        SetStatus(&m_restoreStatus, kRestoreFailed);
        CString text = m_host->LoadTranslatedString(kNotLoggedOnTextId);
        if (text.IsEmpty()) {
            text = kNotLoggedOnText;
        }
        SendOutcomeText(job, &m_restoreStatus, text);
        return;
    }
    if (!complete) {
        // What was sent before stays added.
        SetStatus(&m_restoreStatus, kRestoreFailed);
    }
    SendOutcome(job, &m_restoreStatus, kCorrupt);
}
