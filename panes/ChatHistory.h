#pragma once
// CChatHistory: the writer of the chat histories, one XML file per peer
// ("ChatHistory_<peer>.xml") in the own user's data folder, read by the
// history viewer through the style sheet ChatHistory.xsl beside it.
//
// A peer's file is parsed once, when the writer first needs it; after that
// each text is appended to the document kept in memory and the whole file is
// written beside the old one and put in its place, so the file is a complete
// document after every write and after a crash in the middle of one. The
// writer notices a file changed behind its back (deleted by the viewer,
// written by another copy of the program) by its size and reads it again. A
// file that does not parse is moved aside, never overwritten.
//
// Texts that cannot be written (a full disk, a read-only folder, a file
// another program holds) stay in the document in memory and are written with
// the next text, when the program retries its pending saves
// (framework/PendingSaves.h) and, at the latest, when the writer ends; the
// file stays whole meanwhile.
//
// Everything from peers (texts, display names, user names) is escaped for
// where it goes: reserved characters become references, line breaks in
// attributes stay line breaks, and the characters XML cannot carry at all are
// left out, so no text can add elements or break the file.
//
// The main window owns the one writer; the chat windows reach it through
// their host. GUI thread only. Portable.
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/PendingSaves.h"
#include "framework/String.h"

namespace chat_history {

// The text of an element and the value of an attribute in double quotes.
std::string EscapeText(std::string_view text);
std::string EscapeAttribute(std::string_view value);

// The file name of a peer's history ("*" becomes "@"; characters a file name
// cannot hold are escaped, so no name leads outside the folder).
CString FileNameFor(const CString& peerUserName);

// The style sheet's text with its five column headings (Date, Time, From,
// To, Message, in this order) replaced by the given, escaped.
std::string LocaliseStyleSheet(std::string_view styleSheet, const std::string (&headings)[5]);

// The revision of the style sheet this program writes.
inline constexpr int kStyleSheetRevision = 2;
// Whether the style sheet must be written: missing, older or forced.
bool StyleSheetDue(bool exists, int storedRevision, bool force);

// One recorded text as the viewer shows it.
struct TRow
{
    std::string date;
    std::string time;
    int historyId = 0;
    std::string from;
    std::string to;
    std::string text;
};
// The rows of a history file's text, in the style sheet's order (by
// conversation number, then as recorded); false when it does not parse.
bool ReadRows(std::string_view fileText, std::string& userName, std::vector<TRow>& rows);

} // namespace chat_history

class CChatHistory final : public IPendingSave
{
public:
    // The data folder of a user; false when it cannot be had.
    using FolderFn = std::function<bool(const CString& userName, CString& folder)>;
    // The local time of a recording.
    using ClockFn = std::function<std::tm()>;

    explicit CChatHistory(FolderFn folder);
    CChatHistory(const CChatHistory&) = delete;
    CChatHistory& operator=(const CChatHistory&) = delete;
    // Writes what waits to be written.
    ~CChatHistory();

    void SetKeepHistory(bool keep) { m_keep = keep; }
    bool GetKeepHistory() const { return m_keep; }
    void SetClock(ClockFn clock) { m_clock = std::move(clock); }

    // False when either name is empty or the folder cannot be had.
    bool GetFilePath(const CString& ownUserName, const CString& peerUserName, CString& path) const;

    // Records one text. historyId is the caller's conversation number: -1
    // until the first text, then the number given here. False when nothing
    // was recorded (history off, no peer, no folder); a text kept to be
    // written later counts as recorded.
    bool AddMessage(int& historyId, const CString& ownUserName, const CString& peerUserName,
                    const CString& senderDisplayName, const CString& receiverDisplayName,
                    const CString& text);
    // Writes every document that holds texts not yet on disk; true when none
    // is left.
    bool RetrySave() override;

private:
    // A peer's document as it is on disk.
    struct TDocument
    {
        std::string userName; // the root's Username, escaped
        int lastHistoryId = 0;
        std::string body; // the root's children, one per line
        int64_t fileSize = -1;
        // How much of the body is on disk; what follows waits to be written.
        size_t savedLength = 0;
    };

    bool Load(const std::string& path, const CString& peerUserName, TDocument& document);
    static std::string Render(const TDocument& document);
    // Writes the document; false (and it waits) when the file was not written.
    bool Write(const std::string& path, TDocument& document);
    // The peer's document as the file holds it now (read again when it was
    // changed behind the writer's back), with what waited to be written
    // after it; while the file cannot be read, the texts waiting alone.
    TDocument* Current(const std::string& path, const CString& peerUserName);

    FolderFn m_folder;
    ClockFn m_clock;
    bool m_keep = false;
    std::map<std::string, TDocument> m_documents; // by path
};
