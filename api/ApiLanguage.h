#pragma once
// CApiLanguage: the command language of the outside-application API. Turns a
// client's line into a command code with up to three operands, and answers the
// commands that need nothing of the rest of the program (PING, VERSION, NAME,
// PROTOCOL, the searches that always find nothing, and the repeats answered from
// the cached replies).
//
// Keywords match without regard to case and also when letters follow them
// directly; a match consumes the keyword and one more character. Nothing here
// fails: a line that no keyword matches gives one of the codes 47 to 51.
//
// State is the server's, one value shared by every client: the protocol
// version, the friend-search repeat window with the last search kind, the
// requested audio devices and the cached replies. The API window thread parses
// and answers; the protocol version and the repeat window's flag may be read or
// closed from any thread. Portable.

#include "api/ApiNames.h"
#include "framework/String.h"

#include <atomic>

// One parsed command, as the executor receives it.
struct TApiCommand
{
    int code = eApiWhat;
    CString object;              // the rest after the keywords, or the id of a GET/SET item
    int property = eApiPropNone; // item property of GET <item>/SET CALL
    CString argument;            // only the call id of SET CALL <id> DTMF
};

class CApiLanguage
{
public:
    // Called on the parsing thread when a friend search opens the repeat window;
    // the server arms the timer that closes it.
    using WindowOpened = void (*)(void* context);

    static constexpr int kDefaultProtocol = 6; // also the highest version a client can ask for
    static constexpr int kFriendsWindowMs = 5000;

    CApiLanguage() = default;
    CApiLanguage(const CApiLanguage&) = delete;
    CApiLanguage& operator=(const CApiLanguage&) = delete;

    void SetWindowOpenedHook(WindowOpened hook, void* context);

    // The command code; object, property and argument through the out
    // parameters (the object emptied and the property set to none first; the
    // argument is written only by SET CALL DTMF).
    int ParseCommand(CString text, CString& object, int& property, CString& argument);
    TApiCommand ParseCommand(const CString& text);

    // True when the text begins with the keyword (any case); the text then loses
    // the keyword and one more character.
    static bool MatchKeyword(CString& text, const char* keyword);
    // Item sub-parse of "<id> <property>": the property code (0-46 for GET,
    // 47-51 for SET, 52 none) with the id; without a blank after a non-empty id
    // the result is 52 and the id stays as it was.
    static int ParseGetProperty(CString& text, CString& id);
    static int ParseSetProperty(CString& text, CString& id);

    // The built-in reply of the code; false for codes the executor answers.
    bool AnswerBuiltIn(int code, const CString& object, CString& reply);

    // Any thread.
    int GetProtocolVersion() const { return m_protocolVersion.load(); }
    bool IsFriendsSearchWindowOpen() const { return m_friendsWindowOpen.load(); }
    void CloseFriendsSearchWindow() { m_friendsWindowOpen.store(false); }

    // Parsing thread: the device names of the last SET AUDIO_IN(_SP) and SET
    // AUDIO_OUT(_SP); the replies that repeats of friend searches and of GET
    // USERSTATUS answer with, kept by the executor.
    const CString& GetRequestedInputDevice() const { return m_requestedInput; }
    const CString& GetRequestedOutputDevice() const { return m_requestedOutput; }
    void SetCachedFriendsReply(const CString& reply) { m_cachedFriendsReply = reply; }
    void SetCachedUserStatusReply(const CString& reply) { m_cachedUserStatusReply = reply; }
    const CString& GetCachedFriendsReply() const { return m_cachedFriendsReply; }
    const CString& GetCachedUserStatusReply() const { return m_cachedUserStatusReply; }

private:
    int ParseSearch(CString& text, CString& object);
    int ParseFriendSearch(CString& text);
    int ParseGet(CString& text, CString& object, int& property);
    int ParseSet(CString& text, CString& object, int& property, CString& argument);
    int ParseButtons(CString& text, CString& object, bool pressed);

    std::atomic<int> m_protocolVersion{kDefaultProtocol};
    std::atomic<bool> m_friendsWindowOpen{false};
    int m_lastFriendsKind = -1; // none before the first friend search
    WindowOpened m_windowOpened = nullptr;
    void* m_windowOpenedContext = nullptr;
    CString m_requestedInput;
    CString m_requestedOutput;
    CString m_cachedFriendsReply;
    CString m_cachedUserStatusReply;
};
