/*
 * Keeps one XML log per peer and turns such logs back into rows. AddMessage appends a message to
 * the peer's document in m_documents, then Write renders the whole document and replaces the file.
 * Before each write, Current compares the file's size with the remembered one and loads the file
 * again when they differ, so a document has to be fetched there before it is changed. Texts and
 * attribute values are escaped on the way out and pass through ToBytes on the way in. RetrySave
 * goes through the documents whose body is not fully saved and writes them again.
 */
#include "panes/ChatHistory.h"

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>

#include "framework/DurableFile.h"
#include "kernel/UserFiles.h"

namespace chat_history {

namespace {

// XML 1.0 has no form at all for the other C0 controls, not even a reference.
bool CarriedByXml(unsigned char c)
{
    // Bytes from 0x80 up pass as well: in the ISO-8859-1 the files declare, each is a character of
    // its own.
    return c >= 0x20 || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string EscapeText(std::string_view text)
{
    // Quotes stay raw, as they mean nothing between tags, and so does LF, which a parser hands
    // back unchanged. The five bytes a, <, b, CR, LF grow to twelve: four for the bracket's
    // reference and five for the CR's.
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!CarriedByXml(c))
            continue;
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        // A parser turns a raw CR LF into LF; the reference keeps the CR.
        case '\r':
            out += "&#13;";
            break;
        default:
            out += ch;
            break;
        }
    }
    return out;
}

std::string EscapeAttribute(std::string_view value)
{
    // Stricter than EscapeText: tab and LF become references too, and both kinds of quote are
    // escaped, so a value cannot end its attribute early.
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (!CarriedByXml(c))
            continue;
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        // Raw, a parser would turn these into blanks.
        case '\t':
            out += "&#9;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += ch;
            break;
        }
    }
    return out;
}

CString FileNameFor(const CString& peerUserName)
{
    // GetFilePath and the history window's HistoryPath both take the name from here, so the window
    // opens the file the writer fills. Files already written under another scheme would no longer
    // be found.
    return CString("ChatHistory_") + MakeUserFileName(peerUserName) + ".xml";
}

std::string LocaliseStyleSheet(std::string_view styleSheet, const std::string (&headings)[5])
{
    // The angle brackets tie a marker to an element's whole content, so the word Date inside a
    // longer text is left alone. The order is that of the headings.
    static const char* const kMarkers[5] = {">Date<", ">Time<", ">From<", ">To<", ">Message<"};
    std::string out(styleSheet);
    for (int i = 0; i < 5; ++i) {
        const std::string marker = kMarkers[i];
        const std::string replacement = std::string(">").append(EscapeText(headings[i])).append("<");
        // The search resumes behind the inserted text. A heading equal to the marker's own word
        // puts the marker back, and searching from the same place again would never end.
        for (size_t at = out.find(marker); at != std::string::npos;
             at = out.find(marker, at + replacement.size()))
            out.replace(at, marker.size(), replacement);
    }
    return out;
}

bool StyleSheetDue(bool exists, int storedRevision, bool force)
{
    // With kStyleSheetRevision at 2, a stored 0 or 1 is due and 2 or more is not, unless the file
    // is missing or force is set.
    return force || !exists || storedRevision < kStyleSheetRevision;
}

namespace {

// The files are in the system code page and say ISO-8859-1; pugixml holds
// text as UTF-8, so every byte goes in and comes back as one code point.
std::string ToBytes(const char* utf8)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
        unsigned code = *p++;
        if (code >= 0x80) {
            // The lead byte tells how many bytes follow, and the mask keeps its payload bits. 0xE9
            // is held as C3 A9: 0xC3 under 0x3F >> 1 leaves 0x03, and (0x03 << 6) | 0x29 is 0xE9
            // again.
            int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : 1;
            code &= 0x3F >> more;
            // The terminating zero is no continuation byte, so a sequence cut short stops here
            // instead of running past the end.
            for (; more > 0 && (*p & 0xC0) == 0x80; --more)
                code = (code << 6) | (*p++ & 0x3F);
        }
        // A character reference in the file can name a code point above 0xFF; it has no byte here
        // and becomes a question mark.
        out += code <= 0xFF ? char(code) : '?';
    }
    return out;
}

// Whitespace-only text is kept: between the elements of a message's mixed
// text it is part of the text (the layout's indentation is skipped where the
// document is laid out again).
bool ParseLatin1(std::string_view text, pugi::xml_document& document)
{
    // The encoding is given, so the file's own declaration does not decide it. These flags make
    // pugixml drop comments, processing instructions and the declaration; Render supplies the
    // prologue anew.
    const pugi::xml_parse_result result = document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_latin1);
    // Well-formed XML with another root counts as unparsed too, so Load puts such a file aside.
    return bool(result) && document.child("Log");
}

int ToInt(const pugi::xml_attribute& attribute)
{
    if (!attribute)
        return 0;
    // Read as the writer will keep it: characters XML cannot carry are left
    // out on writing, so they must not change the number read before.
    std::string kept;
    for (const char* p = attribute.value(); *p != 0; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t' || *p == '\r' || *p == '\n')
            kept += *p;
    // strtol stops at the first character that is no digit: 12x reads as 12, and a value without a
    // leading number as 0.
    return int(std::strtol(kept.c_str(), nullptr, 10));
}

void Indent(std::string& out, int depth)
{
    out.append(size_t(depth), '\t');
}

void OpenTag(const pugi::xml_node& node, std::string& out)
{
    // The tag is left open: the caller ends it with a bracket or, for an element without children,
    // with the slash form.
    out += '<';
    out += ToBytes(node.name());
    for (const pugi::xml_attribute& a : node.attributes()) {
        out += ' ';
        out += ToBytes(a.name());
        out += "=\"";
        out += EscapeAttribute(ToBytes(a.value()));
        out += '"';
    }
}

// Mixed content keeps its text exactly: no line breaks or indentation added.
void SerialiseInline(const pugi::xml_node& node, std::string& out)
{
    // CDATA comes out as ordinary escaped text, so a rewritten file holds no CDATA sections.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        out += EscapeText(ToBytes(node.value()));
        return;
    }
    if (node.type() != pugi::node_element)
        return;
    OpenTag(node, out);
    if (!node.first_child()) {
        out += "/>";
        return;
    }
    out += ">";
    for (const pugi::xml_node& child : node.children())
        SerialiseInline(child, out);
    out += "</" + ToBytes(node.name()) + ">";
}

bool IsText(const pugi::xml_node& node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool IsLayout(const pugi::xml_node& node)
{
    // A CDATA section of blanks is not layout; it counts as text.
    if (node.type() != pugi::node_pcdata)
        return false;
    for (const char* c = node.value(); *c != 0; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            return false;
    return true;
}

// Text of its own, or nothing but text (whitespace alone included): laid out
// on one line as it stands. Whitespace between child elements only is layout.
bool HasText(const pugi::xml_node& node)
{
    // Decides between two cases that both hold whitespace: a Text element with just two blanks
    // gives true, a From element with line breaks around its User gives false. An element without
    // children gives false.
    bool onlyText = true;
    for (const pugi::xml_node& child : node.children()) {
        if (IsText(child) && !IsLayout(child))
            return true;
        onlyText = onlyText && IsText(child);
    }
    return onlyText && node.first_child();
}

// One node of a read document in the writer's own layout.
void Serialise(const pugi::xml_node& node, int depth, std::string& out)
{
    if ((node.type() != pugi::node_element && !IsText(node)) || IsLayout(node))
        return;
    // The indentation is made afresh from the depth, so a loaded body gets the tabs and line ends
    // AddMessage writes, whatever layout the file had. Load starts at depth 1, the level of Log's
    // children.
    Indent(out, depth);
    if (node.type() != pugi::node_element || HasText(node)) {
        SerialiseInline(node, out);
        out += "\r\n";
        return;
    }
    OpenTag(node, out);
    if (!node.first_child()) {
        out += "/>\r\n";
        return;
    }
    out += ">\r\n";
    for (const pugi::xml_node& child : node.children())
        Serialise(child, depth + 1, out);
    Indent(out, depth);
    out += "</" + ToBytes(node.name()) + ">\r\n";
}

std::string Attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + EscapeAttribute(value) + "\"";
}

int64_t FileSize(const std::string& path)
{
    // A file that is missing or cannot be opened gives -1. That is also the fileSize of a document
    // Load made for a missing file, so Current does not load it again as long as no file appears.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    int64_t size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::fclose(file);
    return size;
}

} // namespace

bool ReadRows(std::string_view fileText, std::string& userName, std::vector<TRow>& rows)
{
    // Emptied before parsing, so a failure leaves no old rows; userName then stays as it was.
    rows.clear();
    pugi::xml_document document;
    if (!ParseLatin1(fileText, document))
        return false;
    const pugi::xml_node log = document.child("Log");
    userName = ToBytes(log.attribute("Username").value());
    for (const pugi::xml_node& message : log.children("Message")) {
        TRow row;
        row.date = ToBytes(message.attribute("Date").value());
        row.time = ToBytes(message.attribute("Time").value());
        row.historyId = ToInt(message.attribute("HistoryID"));
        // Two User elements A and B give "A, B". A missing side gives an empty string, since a
        // null pugixml node has no children.
        auto names = [&](const char* side) {
            std::string joined;
            for (const pugi::xml_node& user : message.child(side).children("User"))
                joined += (joined.empty() ? "" : ", ") + ToBytes(user.attribute("DisplayName").value());
            return joined;
        };
        row.from = names("From");
        row.to = names("To");
        // All of the element's text: a reader may split it (CDATA sections).
        const pugi::xml_node text = message.child("Text");
        if (HasText(text)) // else only layout, which a rewrite drops
            for (const pugi::xml_node& part : text.children())
                if (IsText(part))
                    row.text += ToBytes(part.value());
        rows.push_back(std::move(row));
    }
    // Conversations may lie interleaved in the file. Sorting by number groups them and stability
    // keeps the recorded order within each: 3, 4, 3 becomes 3, 3, 4.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TRow& a, const TRow& b) { return a.historyId < b.historyId; });
    return true;
}

} // namespace chat_history

namespace {

const char kPrologue[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                         "<?xml:stylesheet type='text/xsl' href='chathistory.xsl'?>\r\n"
                         "\r\n";
const char kTextStyle[] = "font-family:Microsoft Sans Serif; color:#000000;";

// The size of a document whose file could not be read.
constexpr int64_t kNotRead = -2;

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    // Both variants fill the caller's own tm, not the library's shared one; they take their
    // arguments in opposite order.
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

} // namespace

CChatHistory::CChatHistory(FolderFn folder) : m_folder(std::move(folder)), m_clock(&LocalNow) {}

CChatHistory::~CChatHistory()
{
    // RetrySave calls MarkSaveDone only when everything was written. It is called here in any
    // case, because the object ends even if a write failed.
    RetrySave();
    MarkSaveDone(this);
}

bool CChatHistory::GetFilePath(const CString& ownUserName, const CString& peerUserName, CString& path) const
{
    // Calling an empty std::function throws, so an unset m_folder is caught here. The path is not
    // touched until the checks have passed.
    if (ownUserName.IsEmpty() || peerUserName.IsEmpty() || !m_folder)
        return false;
    CString folder;
    if (!m_folder(ownUserName, folder) || folder.IsEmpty())
        return false;
    path = folder;
    path += kPathSeparator;
    path += chat_history::FileNameFor(peerUserName);
    return true;
}

bool CChatHistory::Load(const std::string& path, const CString& peerUserName, TDocument& document)
{
    // True means the path may be written: the file was read, is missing, or was put aside. False
    // means a file is still there that must not be replaced.
    document = TDocument();
    document.userName = peerUserName.GetString();
    std::string text;
    const EFileRead read = ReadWholeFile(path.c_str(), text);
    if (read == EFileRead::Missing)
        return true;
    if (read != EFileRead::Read)
        return false; // it may be whole, only locked: leave it alone
    pugi::xml_document parsed;
    if (!chat_history::ParseLatin1(text, parsed)) {
        if (!PutFileAside(CString(path.c_str())))
            return false;
        TellFileKept(path.c_str());
        return true;
    }
    const pugi::xml_node log = parsed.child("Log");
    if (const pugi::xml_attribute name = log.attribute("Username"))
        document.userName = chat_history::ToBytes(name.value());
    document.lastHistoryId = chat_history::ToInt(log.attribute("LastHistoryID"));
    for (const pugi::xml_node& child : log.children())
        chat_history::Serialise(child, 1, document.body);
    // The two lengths measure different texts: the file as read, and the body laid out anew. The
    // whole body counts as saved even where its layout differs from the file's.
    document.fileSize = int64_t(text.size());
    document.savedLength = document.body.size();
    return true;
}

std::string CChatHistory::Render(const TDocument& document)
{
    std::string out = kPrologue;
    // The user name is held unescaped and escaped at each rendering. The body is already XML and
    // goes in as it stands, so whatever is appended to it has to be escaped first.
    out += "<Log" + chat_history::Attribute("Username", document.userName) +
           chat_history::Attribute("LastHistoryID", std::to_string(document.lastHistoryId)) + ">\r\n";
    out += document.body;
    out += "</Log>\r\n";
    return out;
}

bool CChatHistory::AddMessage(int& historyId, const CString& ownUserName, const CString& peerUserName,
                              const CString& senderDisplayName, const CString& receiverDisplayName,
                              const CString& text)
{
    const std::tm now = m_clock();
    if (!m_keep || peerUserName.IsEmpty())
        return false;
    CString pathText;
    if (!GetFilePath(ownUserName, peerUserName, pathText))
        return false;
    const std::string path = pathText.GetString();

    TDocument& document = *Current(path, peerUserName);

    // With lastHistoryId at 7, a caller passing -1 gets 8 and sends 8 with its further texts; the
    // next conversation with this peer gets 9. Current has to run before this, as a reload may
    // bring a higher number.
    if (historyId == -1) {
        historyId = document.lastHistoryId + 1;
        document.lastHistoryId = historyId;
    }
    char date[16], time[16];
    std::strftime(date, sizeof date, "%d-%m-%Y", &now);
    std::strftime(time, sizeof time, "%H:%M:%S", &now);
    std::string& body = document.body;
    // The layout matches Serialise at depth 1. A complete Message element is appended before Write
    // runs, so savedLength falls between elements and the unsaved tail can be moved as a piece.
    body += "\t<Message" + chat_history::Attribute("Date", date) + chat_history::Attribute("Time", time) +
            chat_history::Attribute("HistoryID", std::to_string(historyId)) + ">\r\n";
    body += "\t\t<From>\r\n\t\t\t<User" +
            chat_history::Attribute("DisplayName", senderDisplayName.GetString()) + "/>\r\n\t\t</From>\r\n";
    body += "\t\t<To>\r\n\t\t\t<User" +
            chat_history::Attribute("DisplayName", receiverDisplayName.GetString()) + "/>\r\n\t\t</To>\r\n";
    body += "\t\t<Text" + chat_history::Attribute("Style", kTextStyle) + ">" +
            chat_history::EscapeText(text.GetString()) + "</Text>\r\n";
    body += "\t</Message>\r\n";

    // What an earlier write left waiting goes with this one.
    if (Write(path, document))
        RetrySave();
    return true;
}

bool CChatHistory::Write(const std::string& path, TDocument& document)
{
    // A file that could not be read is never written over.
    if (document.fileSize == kNotRead) {
        MarkSavePending(this, path.c_str());
        return false;
    }
    const std::string content = Render(document);
    if (!WriteFileDurably(path.c_str(), content)) {
        MarkSavePending(this, path.c_str());
        return false;
    }
    // Both values change only after a successful write. Until then the new text lies beyond
    // savedLength, which is how RetrySave finds it.
    document.fileSize = int64_t(content.size());
    document.savedLength = document.body.size();
    return true;
}

CChatHistory::TDocument* CChatHistory::Current(const std::string& path, const CString& peerUserName)
{
    auto known = m_documents.find(path);
    // kNotRead equals neither a size nor FileSize's -1, so a document in that state goes to Load
    // on each call until the file can be read.
    if (known != m_documents.end() && chat_history::FileSize(path) == known->second.fileSize)
        return &known->second;
    TDocument loaded;
    if (!Load(path, peerUserName, loaded)) {
        // Held by another program for now: the texts wait in memory until it
        // can be read.
        if (known == m_documents.end()) {
            loaded = TDocument();
            loaded.userName = peerUserName.GetString();
            known = m_documents.emplace(path, std::move(loaded)).first;
        }
        // Only fileSize changes; body and savedLength still tell which texts wait.
        known->second.fileSize = kNotRead;
        return &known->second;
    }
    if (known != m_documents.end()) {
        // Changed behind our back: what waited to be written follows what is
        // on disk now.
        const TDocument& held = known->second;
        // With 600 of 900 bytes saved, the last 300 follow what was loaded. The saved part is not
        // carried over, so a history deleted on disk stays deleted. The loaded savedLength is left
        // alone, which keeps the tail marked as waiting.
        if (held.savedLength < held.body.size()) {
            loaded.body += held.body.substr(held.savedLength);
            loaded.lastHistoryId = std::max(loaded.lastHistoryId, held.lastHistoryId);
        }
    }
    // std::map does not move its entries, so the pointer stays good while other peers are added.
    return &m_documents.insert_or_assign(path, std::move(loaded)).first->second;
}

bool CChatHistory::RetrySave()
{
    std::vector<std::string> waiting;
    for (const auto& [path, document] : m_documents)
        if (document.savedLength != document.body.size())
            waiting.push_back(path);
    bool all = true;
    for (const std::string& path : waiting) {
        // Write stands left of the &&, so one failure does not keep the other documents from being
        // tried. The name goes in as a CString of its own, since Current may replace the entry it
        // came from.
        all = Write(path, *Current(path, m_documents[path].userName.c_str())) && all;
    }
    if (all)
        MarkSaveDone(this);
    return all;
}
