/*
 * Reads the friend list of a running Skype through its window-message text interface and can then
 * send invitations to chosen friends. Start creates a shared TRun and a worker thread, whose
 * window broadcasts a discover message; once Skype has attached, commands and replies travel as
 * WM_COPYDATA. Each reply makes OnReply send the next command: protocol, user status, friend
 * search, then status and name queries, until the internal Finish publishes status and lines.
 * Invitations need a run that ended in resSuccess: SetMessageText comes first, then
 * SendInvitations on the caller's thread, while the worker counts the replies. Both threads share
 * TRun, so its lock guards what both touch.
 */
#include "contacts/SkypeImport.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "framework/Handles.h"
#include "kernel/Registry.h"

namespace skype_import {

// State of one run, held by shared_ptr on both sides, so a worker that outlasts the wait in Stop
// still has valid memory.
struct TRun
{
    std::mutex lock;
    // Start fills in these three before the thread exists, so the worker reads them without the
    // lock.
    HWND target = nullptr;
    UINT message = 0;
    UINT timeoutMs = 0;
    // Set by Stop; from then on neither the result nor the end of the invitations is reported to a
    // window.
    std::atomic<bool> abandoned{false};
    // The worker's window, null before creation and after WM_DESTROY. Stop looks at it to choose
    // how to end the thread.
    std::atomic<HWND> own{nullptr};
    // under the lock
    int status = 0;
    // Turns OnReply from importing to handling invitation replies. GetStatus and GetLines show
    // nothing before it is set.
    bool finished = false;
    // Grows only while finished is false. The result notification carries the address of this
    // vector, which is valid as long as the run exists.
    std::vector<CString> lines;
    // invitations, under the lock
    bool inviting = false;
    CString invitationText;
    HWND inviteTarget = nullptr;
    UINT inviteMessage = 0;
    // Together with the next two members this tracks a chat invitation through its stages:
    // creation asked for, message queued but unanswered, message known but not yet sent.
    int chatsBeingCreated = 0;
    int chatMessagesUnanswered = 0;
    std::map<CString, CString> pendingChats; // chat-message id -> chat name
    // Used instead of the chat counters when the protocol is 4 or lower.
    int messagesUnsent = 0;
    // Remembers that SET USERSTATUS ONLINE was requested, so that CSkypeImport::Finish can set the
    // status back to OFFLINE.
    bool setOnlineByUs = false;

    // the worker thread's own
    UINT discover = 0, attach = 0;
    CString trustedPath;
    // Written under the lock although it belongs to the worker, because SendInvitations and
    // CSkypeImport::Finish read it on the caller's thread.
    HWND skype = nullptr;
    int protocol = 0;
    // True from protocol 4 on: commands then start with a "#...^" tag that the reply repeats,
    // which tells OnReply what is being answered.
    bool withIds = false;
    bool awaitingConnection = false;
    std::vector<CString> friends;
    // Index of the friend whose answer is awaited. Status replies are matched by this index and
    // not by the handle in their text.
    std::size_t nextFriend = 0;
    // Handles grouped by their index in kStates, waiting for the name query.
    std::deque<CString> byState[5];
    int askedState = -1;
};

namespace {

constexpr UINT_PTR kAttachTimer = 1;
// Without tags at most 18 friends are asked for; later ones get no line.
constexpr int kMaxPlainQueries = 18;
constexpr std::size_t kMaxReply = 65536;
const char kClassName[] = "SkypeImportClass";

// kStates, kNameTags and byState share one index, so their order must stay the same. It is also
// the order of the groups in the finished list.
const char* const kStates[5] = {"SKYPEOUT", "NA", "AWAY", "ONLINE", "OFFLINE"};
const char* const kNameTags[5] = {"#1296_skype_out^", "#1296_skype_na^", "#1296_skype_away^",
                                  "#1296_skype_online^", "#1296_skype_offline^"};
// Prefixes after which the friend search starts at once, OFFLINE included. With another status
// OnReply first asks to go online.
const char* const kKnownUserStatus[] = {
    "USERSTATUS ONLINE",        "USERSTATUS OFFLINE",        "USERSTATUS SKYPE ME", "USERSTATUS AWAY",
    "USERSTATUS NOT AVAILABLE", "USERSTATUS DO NOT DISTURB", "USERSTATUS INVISIBLE"};

bool StartsWith(const CString& text, const char* prefix)
{
    return std::string_view(text.GetString()).starts_with(prefix);
}

// A handle the messenger gave goes into commands: one word of printable text.
bool IsPlainHandle(const CString& handle)
{
    if (handle.IsEmpty())
        return false;
    for (int i = 0; i < handle.GetLength(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(handle[i]);
        // A blank would split the handle into further words of the command. The unsigned type
        // keeps bytes from 0x80 up from comparing as negative, so they pass.
        if (ch <= ' ' || ch == 0x7F)
            return false;
    }
    return true;
}

// AddLine uses angle brackets as field marks, so those inside a name must go: "A<b>" becomes
// "A(b)". Control characters become blanks, which keeps the entry on one line.
CString SafePart(const CString& text)
{
    CString out = text;
    out.Replace('<', '(');
    out.Replace('>', ')');
    for (int i = 0; i < out.GetLength(); ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20)
            out.SetAt(i, ' ');
    return out;
}

// Compares long forms without regard to case, since one path may be written with 8.3 short names;
// a path that cannot be expanded is compared as given. An empty path matches nothing, not even
// another empty one.
bool SameFile(const char* a, const char* b)
{
    if (a[0] == '\0' || b[0] == '\0')
        return false;
    char longA[MAX_PATH * 2] = {}, longB[MAX_PATH * 2] = {};
    const char* left = ::GetLongPathNameA(a, longA, sizeof longA) > 0 ? longA : a;
    const char* right = ::GetLongPathNameA(b, longB, sizeof longB) > 0 ? longB : b;
    return ::lstrcmpiA(left, right) == 0;
}

// Goes from the window to its process and on to the program file, then compares that with the path
// from the registry. A step that fails counts as a mismatch.
bool IsTrustedWindow(TRun& run, HWND window)
{
    DWORD process = 0;
    if (!::IsWindow(window) || ::GetWindowThreadProcessId(window, &process) == 0)
        return false;
    const CUniqueHandle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (!handle)
        return false;
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    return ::QueryFullProcessImageNameA(handle.Get(), 0, path, &size) != FALSE &&
           SameFile(path, run.trustedPath);
}

// Ends the import. The first call decides the status and sends the notification; later calls
// change neither.
void Finish(TRun& run, int status)
{
    HWND own = run.own;
    if (own != nullptr)
        ::KillTimer(own, kAttachTimer);
    {
        std::scoped_lock guard(run.lock);
        if (run.finished)
            return;
        run.finished = true;
        run.status = status;
    }
    // Sent after the lock is released, because a receiver may call GetStatus or GetLines, which
    // take the same lock. SendNotifyMessage does not wait for a window of another thread, so the
    // worker is not held up by a caller waiting in Stop.
    if (!run.abandoned && run.target != nullptr)
        ::SendNotifyMessageA(run.target, run.message, static_cast<WPARAM>(status),
                             reinterpret_cast<LPARAM>(&run.lines));
}

// Sends one command with its terminating zero and succeeds only when the receiver returns nonzero
// within five seconds. While SendMessageTimeout waits, this thread can still receive sent
// messages, so the reply may run through WindowProc before the call returns. Callers therefore
// update their state first and must not hold the lock.
bool Deliver(TRun& run, HWND skype, const CString& command)
{
    COPYDATASTRUCT data{};
    data.cbData = static_cast<DWORD>(command.GetLength() + 1);
    data.lpData = const_cast<char*>(command.GetString());
    DWORD_PTR result = 0;
    return skype != nullptr &&
           ::SendMessageTimeoutA(skype, WM_COPYDATA, reinterpret_cast<WPARAM>(run.own.load()),
                                 reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result) != 0 &&
           result != 0;
}

// For the import steps, where an undelivered command ends the run with resError. Invitation
// commands use Deliver directly and correct their counters instead.
bool Send(TRun& run, const CString& command)
{
    if (!Deliver(run, run.skype, command)) {
        Finish(run, CSkypeImport::resError);
        return false;
    }
    return true;
}

// The text between `start` and the next `end` after it; empty when either is missing.
CString Between(const CString& text, const char* start, const char* end)
{
    const int from = text.Find(start);
    if (from < 0)
        return CString();
    // The end is searched for only behind the start. In "CHAT abc STATUS X" with "CHAT " and "
    // STATUS", begin is 5 and to is 8, which gives "abc".
    const int begin = from + static_cast<int>(std::string_view(start).size());
    const int to = text.Find(end, begin);
    return to < 0 ? CString() : text.Mid(begin, to - begin);
}

// Clearing the flag under the lock makes the end of a round heard once, even when the worker and
// SendInvitations both find it complete. The target is copied there too, as SetMessageTarget may
// change it on the other thread.
void InvitationsDone(TRun& run, int status)
{
    HWND target = nullptr;
    UINT message = 0;
    {
        std::scoped_lock guard(run.lock);
        if (!run.inviting)
            return;
        run.inviting = false;
        run.invitationText.Empty();
        target = run.inviteTarget;
        message = run.inviteMessage;
    }
    if (!run.abandoned && target != nullptr)
        ::SendNotifyMessageA(target, message, static_cast<WPARAM>(status), 0);
}

// Takes the lock itself, so the caller must have let go of it. Instant messages counted in
// messagesUnsent play no part here.
bool ChatsAllSent(TRun& run)
{
    std::scoped_lock guard(run.lock);
    return run.pendingChats.empty() && run.chatsBeingCreated <= 0 && run.chatMessagesUnanswered <= 0;
}

// A chat message has left: the chat is left too, and after the last one the
// invitations are done.
void OnChatMessageSent(TRun& run, const CString& id)
{
    CString chat;
    {
        std::scoped_lock guard(run.lock);
        const auto found = run.pendingChats.find(id);
        // A repeated SENT for the same message finds no entry, so the chat is left once.
        if (found == run.pendingChats.end())
            return;
        chat = found->second;
        run.pendingChats.erase(found);
    }
    CString leave;
    leave.Format("#1296_leave_chat^ ALTER CHAT %s LEAVE", chat.GetString());
    Deliver(run, run.skype, leave);
    if (ChatsAllSent(run))
        InvitationsDone(run, CSkypeImport::kInvitationsSent);
}

// The replies of the invitations: chat created, chat message queued and
// sent, or an instant message sent.
void OnInvitationReply(TRun& run, const CString& reply)
{
    const bool sent = reply.Find(" STATUS SENT") >= 0;
    if (StartsWith(reply, "#1296_create_chat^")) {
        const CString chat = Between(reply, "CHAT ", " STATUS");
        CString command;
        {
            std::scoped_lock guard(run.lock);
            // Lowered even when the reply holds no usable chat name, or the round would never end.
            // The message is counted under the same lock, so no other thread sees all counters at
            // zero in between.
            --run.chatsBeingCreated;
            if (IsPlainHandle(chat)) {
                // The chat name is part of the tag, because the reply repeats the tag but
                // otherwise supplies only the message id.
                command.Format("#1296_message_chat^%s CHATMESSAGE %s %s", chat.GetString(), chat.GetString(),
                               run.invitationText.GetString());
                ++run.chatMessagesUnanswered;
            }
        }
        // No reply will come for an undelivered message, so its count is taken back here.
        if (!command.IsEmpty() && !Deliver(run, run.skype, command)) {
            std::scoped_lock guard(run.lock);
            --run.chatMessagesUnanswered;
        }
        if (ChatsAllSent(run))
            InvitationsDone(run, CSkypeImport::kInvitationsSent);
        return;
    }
    if (StartsWith(reply, "#1296_message_chat^")) {
        const CString id = Between(reply, "MESSAGE ", " STATUS");
        const int blank = reply.Find(' ');
        // The tag is 19 characters long and the chat name runs from there to the first blank.
        // "#1296_message_chat^abc MESSAGE 7 STATUS SENDING" has its blank at 22, so chat is "abc"
        // and id is "7".
        const CString chat = blank > 19 ? reply.Mid(19, blank - 19) : CString();
        {
            std::scoped_lock guard(run.lock);
            --run.chatMessagesUnanswered;
            if (!id.IsEmpty() && !chat.IsEmpty())
                run.pendingChats[id] = chat;
        }
        // The entry was stored above even for a message already sent, because OnChatMessageSent
        // looks the chat up there. Otherwise it waits for a later CHATMESSAGE reply with STATUS
        // SENT.
        if (sent)
            OnChatMessageSent(run, id);
        else if (ChatsAllSent(run))
            InvitationsDone(run, CSkypeImport::kInvitationsSent);
        return;
    }
    if (sent && StartsWith(reply, "CHATMESSAGE ")) {
        // "MESSAGE " is also found inside "CHATMESSAGE ", so the id is cut out the same way as
        // above.
        OnChatMessageSent(run, Between(reply, "MESSAGE ", " STATUS"));
        return;
    }
    if (sent && (StartsWith(reply, "MESSAGE ") || StartsWith(reply, "#1296_mail_request^"))) {
        bool last = false;
        {
            std::scoped_lock guard(run.lock);
            // Only the step from 1 to 0 reports the end; a surplus reply neither reports again nor
            // drives the counter below zero.
            last = run.messagesUnsent > 0 && --run.messagesUnsent == 0;
        }
        if (last)
            InvitationsDone(run, CSkypeImport::resMessageSuccess);
    }
}

void AddLine(TRun& run, const CString& handle, const CString& name, int state)
{
    CString line;
    const CString shown = name.IsEmpty() ? CString("???") : SafePart(name);
    line.Format("%s <%s><#%s#>", shown.GetString(), SafePart(handle).GetString(), kStates[state]);
    std::scoped_lock guard(run.lock);
    run.lines.push_back(line);
}

// Takes one handle from the first group that is not empty, so the lines come out grouped in the
// order of kStates. When all groups are empty the import is complete, even if it has no lines.
void AskNextName(TRun& run)
{
    for (int state = 0; state < 5; ++state) {
        if (run.byState[state].empty())
            continue;
        const CString handle = run.byState[state].front();
        run.byState[state].pop_front();
        // Set before Send, since the reply may arrive while Send is still waiting and OnReply
        // checks this value.
        run.askedState = state;
        CString command;
        command.Format("%s GET USER %s FULLNAME", kNameTags[state], handle.GetString());
        Send(run, command);
        return;
    }
    Finish(run, CSkypeImport::resSuccess);
}

// With tags, asks for the status of every friend first and for names afterwards. Without tags,
// asks for names straight away, and a run that gained no line counts as an old Skype version.
void QueryNextFriend(TRun& run)
{
    if (run.withIds) {
        if (run.nextFriend >= run.friends.size()) {
            AskNextName(run);
            return;
        }
        CString command;
        command.Format("#1296_online_status^ GET USER %s ONLINESTATUS",
                       run.friends[run.nextFriend].GetString());
        Send(run, command);
        return;
    }
    if (run.nextFriend >= run.friends.size() || run.nextFriend >= kMaxPlainQueries) {
        std::size_t count = 0;
        {
            std::scoped_lock guard(run.lock);
            count = run.lines.size();
        }
        Finish(run, count > 0 ? CSkypeImport::resSuccess : CSkypeImport::resOldVersionOfSkype);
        return;
    }
    CString command;
    command.Format("GET USER %s FULLNAME", run.friends[run.nextFriend].GetString());
    Send(run, command);
}

// The tag must match friendsPrefix in OnReply, or the list would not be recognised.
void SearchFriends(TRun& run)
{
    Send(run, run.withIds ? "#1296_search_friends^ SEARCH FRIENDS" : "SEARCH FRIENDS");
}

// "USER <handle> FULLNAME <name>" after an optional tag: handle and name.
bool SplitFullName(const CString& reply, CString& handle, CString& name)
{
    const int user = reply.Find("USER ");
    const int full = reply.Find(" FULLNAME", user < 0 ? 0 : user);
    if (user < 0 || full < 0)
        return false;
    // For "USER ann FULLNAME Ann", user is 0 and full is 8: the handle is the 3 characters from 5
    // and the name starts at 18. A reply that stops after FULLNAME gives an empty name.
    handle = reply.Mid(user + 5, full - user - 5);
    name = full + 10 <= reply.GetLength() ? reply.Mid(full + 10) : CString();
    name = CSkypeImport::RepairFullName(name);
    return true;
}

// Runs the import as a chain in which the kind of reply decides the next command. Once the run is
// finished, replies matter only while an invitation round is open.
void OnReply(TRun& run, const CString& reply)
{
    bool finished = false, inviting = false;
    {
        std::scoped_lock guard(run.lock);
        finished = run.finished;
        inviting = run.inviting;
    }
    if (finished) {
        if (inviting)
            OnInvitationReply(run, reply);
        return;
    }
    if (reply.Find("Access denied") >= 0) {
        Finish(run, run.withIds ? CSkypeImport::resError : CSkypeImport::resOldVersionOfSkype);
        return;
    }
    if (StartsWith(reply, "PROTOCOL ")) {
        run.protocol = CSkypeImport::ParseProtocol(reply);
        // Must be set before the next command, as it decides the tags, the expected prefixes and
        // the way friends are queried.
        run.withIds = run.protocol >= 4;
        Send(run, "GET USERSTATUS");
        return;
    }
    if (StartsWith(reply, "USERSTATUS")) {
        for (const char* known : kKnownUserStatus) {
            if (StartsWith(reply, known)) {
                SearchFriends(run);
                return;
            }
        }
        // Going online is requested once. The flag is set before the command leaves, so a
        // CONNSTATUS that arrives during Send is already accepted.
        if (!run.awaitingConnection) {
            run.awaitingConnection = true;
            {
                std::scoped_lock guard(run.lock);
                run.setOnlineByUs = true;
            }
            Send(run, "SET USERSTATUS ONLINE");
        }
        return;
    }
    // Connection changes count only after the request above. ONLINE starts the search, OFFLINE
    // ends the run, and other values are waited out.
    if (StartsWith(reply, "CONNSTATUS") && run.awaitingConnection) {
        if (StartsWith(reply, "CONNSTATUS ONLINE")) {
            run.awaitingConnection = false;
            SearchFriends(run);
        } else if (StartsWith(reply, "CONNSTATUS OFFLINE")) {
            Finish(run, CSkypeImport::resStopRequest);
        }
        return;
    }
    const char* friendsPrefix = run.withIds ? "#1296_search_friends^ USERS" : "USERS";
    if (StartsWith(reply, friendsPrefix)) {
        const CString list = reply.Mid(static_cast<int>(std::string_view(friendsPrefix).size()));
        // " a, b" is cut at its comma and trimmed to "a" and "b". An empty list still yields one
        // empty piece, which IsPlainHandle rejects, so friends stays empty and the run ends with
        // resError.
        for (int start = 0; start <= list.GetLength();) {
            int comma = list.Find(',', start);
            if (comma < 0)
                comma = list.GetLength();
            CString handle = list.Mid(start, comma - start);
            handle.Trim();
            if (IsPlainHandle(handle))
                run.friends.push_back(handle);
            start = comma + 1;
        }
        if (run.friends.empty()) {
            Finish(run, CSkypeImport::resError);
            return;
        }
        run.nextFriend = 0;
        QueryNextFriend(run);
        return;
    }
    if (StartsWith(reply, "#1296_online_status^")) {
        const int status = reply.Find("ONLINESTATUS");
        // The index test ignores a status reply that comes after the last friend has been handled.
        if (status >= 0 && run.nextFriend < run.friends.size()) {
            const CString state = reply.Mid(status + 12);
            for (int k = 0; k < 5; ++k) {
                // The state must stand alone or be followed by a blank, so "NA" does not match a
                // longer word that begins with it. A friend whose state is not in kStates joins no
                // group and gets no line.
                if (state.Compare(CString(" ") + kStates[k]) == 0 ||
                    StartsWith(state, (CString(" ") + kStates[k] + " ").GetString())) {
                    run.byState[k].push_back(run.friends[run.nextFriend]);
                    break;
                }
            }
            ++run.nextFriend;
            QueryNextFriend(run);
        }
        return;
    }
    for (int k = 0; k < 5; ++k) {
        // Only the reply to the name query now open moves the run on. One that cannot be split
        // adds no line, but the next name is still asked for.
        if (StartsWith(reply, kNameTags[k]) && run.askedState == k) {
            CString handle, name;
            if (SplitFullName(reply, handle, name))
                AddLine(run, handle, name, k);
            AskNextName(run);
            return;
        }
    }
    if (!run.withIds && StartsWith(reply, "USER ") && reply.Find(" FULLNAME") > 0) {
        CString handle, name;
        if (SplitFullName(reply, handle, name))
            AddLine(run, handle, name, 4);
        ++run.nextFriend;
        QueryNextFriend(run);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The run arrives as the creation parameter and is kept in the window's user data. Messages
    // that come before this one find no run and get default handling.
    if (message == WM_NCCREATE)
        ::SetWindowLongPtrA(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    auto* run = reinterpret_cast<TRun*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (run == nullptr)
        return ::DefWindowProcA(window, message, wParam, lParam);
    // Were the registration to fail, attach would be 0, which is also WM_NULL; the second test
    // keeps such messages out.
    if (message == run->attach && run->attach != 0) {
        const HWND answering = reinterpret_cast<HWND>(wParam);
        // only the program the settings name may attach, refuse or go away
        if (!IsTrustedWindow(*run, answering))
            return 0;
        switch (lParam) {
        case 0:
            ::KillTimer(window, kAttachTimer);
            // A repeated success answer neither replaces the attached window nor starts the
            // exchange again.
            if (run->skype == nullptr) {
                {
                    std::scoped_lock guard(run->lock); // the invitations read it on the caller's thread
                    run->skype = answering;
                }
                Send(*run, "PROTOCOL 99999");
            }
            break;
        case 1:
            ::KillTimer(window, kAttachTimer); // the user is asked
            // With the timer gone the run waits for the user's answer without a limit; Stop can
            // still end it.
            break;
        case 2:
            Finish(*run, CSkypeImport::resRefused);
            break;
        case 3:
            Finish(*run, CSkypeImport::resNotOnline);
            break;
        case 0x8001: {
            std::scoped_lock guard(run->lock);
            // Cleared before the new discover broadcast, since a success answer is taken only
            // while no window is attached. The exchange then restarts with the PROTOCOL command.
            run->skype = nullptr;
        }
            ::SendMessageTimeoutA(HWND_BROADCAST, run->discover, reinterpret_cast<WPARAM>(window), 0,
                                  SMTO_ABORTIFHUNG, 1000, nullptr);
            break;
        default:
            break;
        }
        return 0;
    }
    switch (message) {
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Text is taken only when the sender named in wParam is the attached window; before
        // attaching, everything is refused.
        if (reinterpret_cast<HWND>(wParam) != run->skype || run->skype == nullptr || data == nullptr ||
            data->lpData == nullptr)
            return FALSE;
        // The text is measured by cbData, capped at kMaxReply, and trailing zeros are dropped, so
        // it need not be terminated.
        std::size_t length = std::min<std::size_t>(data->cbData, kMaxReply);
        const char* bytes = static_cast<const char*>(data->lpData);
        while (length > 0 && bytes[length - 1] == '\0')
            --length;
        const CString reply(std::string_view(bytes, length));
        OnReply(*run, reply);
        return TRUE;
    }
    case WM_TIMER:
        if (wParam == kAttachTimer)
            Finish(*run, CSkypeImport::resNotOnline);
        return 0;
    case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // Stop must not post to a window that is gone; with null here it posts WM_QUIT to the
        // thread instead.
        run->own = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

DWORD WINAPI Worker(void* parameter)
{
    // Takes over the heap copy that Start allocated and frees it when the thread ends.
    std::unique_ptr<std::shared_ptr<TRun>> owned(static_cast<std::shared_ptr<TRun>*>(parameter));
    const std::shared_ptr<TRun> run = *owned;
    // In a later run the class is already registered and RegisterClass fails; its result is not
    // tested, as CreateWindowEx can use the existing class.
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    ::RegisterClassA(&wc);
    run->discover = ::RegisterWindowMessageA("SkypeControlAPIDiscover");
    run->attach = ::RegisterWindowMessageA("SkypeControlAPIAttach");
    // The current user's entry goes before the machine-wide one. If both are empty,
    // IsTrustedWindow accepts no window and the attach timer ends the run with resNotOnline.
    run->trustedPath = CSkypeImport::GetProgramPath(HKEY_CURRENT_USER);
    if (run->trustedPath.IsEmpty())
        run->trustedPath = CSkypeImport::GetProgramPath(HKEY_LOCAL_MACHINE);
    HWND window = ::CreateWindowExA(0, kClassName, "", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, wc.hInstance, run.get());
    if (window == nullptr) {
        Finish(*run, CSkypeImport::resError);
        return 0;
    }
    // Must be set before the broadcast: an answer can arrive during it, and Deliver passes this
    // handle as the sender.
    run->own = window;
    ::SetTimer(window, kAttachTimer, run->timeoutMs, nullptr);
    ::SendMessageTimeoutA(HWND_BROADCAST, run->discover, reinterpret_cast<WPARAM>(window), 0,
                          SMTO_ABORTIFHUNG, 1000, nullptr);
    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    // A loop that ends before a result exists, as after Stop, leaves resStoppedByApplication
    // behind without notifying anyone.
    std::scoped_lock guard(run->lock);
    if (!run->finished) {
        run->finished = true;
        run->status = CSkypeImport::resStoppedByApplication;
    }
    return 0;
}

} // namespace
} // namespace skype_import

using skype_import::TRun;

CSkypeImport::~CSkypeImport()
{
    Stop();
}

// Ends an earlier run first, then builds a fresh TRun, so results and invitation settings of the
// old one are gone.
void CSkypeImport::Start(HWND target, UINT message, UINT attachTimeoutMs)
{
    Stop();
    auto run = std::make_shared<TRun>();
    run->target = target;
    run->message = message;
    run->timeoutMs = attachTimeoutMs;
    m_run = run;
    // The thread needs a reference of its own, since m_run may be replaced or destroyed while it
    // runs. Worker frees this copy; if no thread starts, it is freed here.
    auto* parameter = new std::shared_ptr<TRun>(run);
    m_thread = ::CreateThread(nullptr, 0, &skype_import::Worker, parameter, 0, nullptr);
    if (m_thread == nullptr) {
        delete parameter;
        // The target window is not told of this failure; the caller sees it through GetStatus.
        run->finished = true;
        run->status = resError;
    }
}

// Returns whether the thread ended within boundMs. The handle is closed either way, and m_run
// stays, so the status and lines can still be read afterwards.
bool CSkypeImport::Stop(DWORD boundMs)
{
    if (m_thread == nullptr)
        return true;
    m_run->abandoned = true; // a run that is stopped tells nobody any more
    bool ended = ::WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0;
    if (!ended) {
        // Closing the window leads through WM_DESTROY to the end of the message loop. Without a
        // window only the thread's own queue can be addressed.
        const HWND own = m_run->own;
        if (own != nullptr)
            ::PostMessageA(own, WM_CLOSE, 0, 0);
        else
            ::PostThreadMessageA(::GetThreadId(m_thread), WM_QUIT, 0, 0);
        ended = ::WaitForSingleObject(m_thread, boundMs) == WAIT_OBJECT_0;
    }
    ::CloseHandle(m_thread);
    m_thread = nullptr;
    return ended;
}

// Gives resNone both without a run and while one is still working.
int CSkypeImport::GetStatus() const
{
    if (!m_run)
        return resNone;
    std::scoped_lock guard(m_run->lock);
    return m_run->finished ? m_run->status : resNone;
}

// Empty until the run has finished, so a partial list is not handed out.
std::vector<CString> CSkypeImport::GetLines() const
{
    if (!m_run)
        return {};
    std::scoped_lock guard(m_run->lock);
    return m_run->finished ? m_run->lines : std::vector<CString>();
}

// Opens an invitation round and clears what an earlier round left in the counters, which would
// otherwise falsify its end. Needs a run, so Start comes before it.
void CSkypeImport::SetMessageText(const CString& text)
{
    if (!m_run)
        return;
    std::scoped_lock guard(m_run->lock);
    m_run->inviting = true;
    m_run->pendingChats.clear();
    m_run->chatsBeingCreated = 0;
    m_run->chatMessagesUnanswered = 0;
    m_run->messagesUnsent = 0;
    m_run->invitationText = text;
}

// The target belongs to the current run and must be set again after another Start.
void CSkypeImport::SetMessageTarget(HWND window, UINT message)
{
    if (!m_run)
        return;
    std::scoped_lock guard(m_run->lock);
    m_run->inviteTarget = window;
    m_run->inviteMessage = message;
}

// Returns how many commands were delivered; handles that are not plain are skipped. The result is
// 0 unless the import ended in resSuccess, a round is open and Skype is attached.
int CSkypeImport::SendInvitations(const std::vector<CString>& handles)
{
    if (!m_run)
        return 0;
    TRun& run = *m_run;
    std::vector<CString> valid;
    for (const CString& handle : handles)
        if (skype_import::IsPlainHandle(handle))
            valid.push_back(handle);
    // The protocol picks the form: above 4 a chat is created for each handle, at 4 a tagged
    // MESSAGE is sent, below that a plain one.
    bool chats = false, withIds = false;
    CString text;
    HWND skype = nullptr;
    {
        std::scoped_lock guard(run.lock);
        if (!run.finished || run.status != resSuccess || !run.inviting || run.skype == nullptr ||
            valid.empty())
            return 0;
        // all are counted before the first goes, so early answers cannot end the run
        chats = run.protocol > 4;
        (chats ? run.chatsBeingCreated : run.messagesUnsent) += static_cast<int>(valid.size());
        // Copied so that the lock is free during Deliver, which may wait five seconds per handle
        // while the worker needs the lock for replies.
        text = run.invitationText;
        withIds = run.withIds;
        skype = run.skype;
    }
    int sent = 0;
    for (const CString& handle : valid) {
        CString command;
        if (chats)
            command.Format("#1296_create_chat^ CHAT CREATE %s", handle.GetString());
        else
            command.Format(withIds ? "#1296_mail_request^ MESSAGE %s %s" : "MESSAGE %s %s",
                           handle.GetString(), text.GetString());
        if (skype_import::Deliver(run, skype, command)) {
            ++sent;
            continue;
        }
        std::scoped_lock guard(run.lock);
        // A failed command gets no reply. With three handles and one failure the count goes from 3
        // to 2, and two replies complete the round.
        --(chats ? run.chatsBeingCreated : run.messagesUnsent);
    }
    bool done = false;
    {
        std::scoped_lock guard(run.lock);
        // The replies may all have arrived before a failed command was taken off the count, and
        // then none is left to report the end. If a reply has already done so, InvitationsDone
        // does nothing.
        done = run.inviting && run.pendingChats.empty() && run.chatsBeingCreated <= 0 &&
               run.chatMessagesUnanswered <= 0 && run.messagesUnsent <= 0;
    }
    if (done && sent > 0)
        skype_import::InvitationsDone(run, chats ? kInvitationsSent : resMessageSuccess);
    return sent;
}

// Closes the invitation round and the session. Replies that arrive later are ignored, because
// OnReply finds inviting cleared.
void CSkypeImport::Finish()
{
    if (!m_run)
        return;
    TRun& run = *m_run;
    HWND skype = nullptr, target = nullptr;
    UINT message = 0;
    {
        std::scoped_lock guard(run.lock);
        run.inviting = false;
        run.invitationText.Empty();
        run.pendingChats.clear();
        // Either the online status set by the import is taken back, or the import's target is told
        // resStopRequest; one call does not do both.
        if (run.setOnlineByUs && run.finished) {
            skype = run.skype;
        } else if (run.finished && run.own.load() != nullptr) {
            // the session ends here: its receiver hears the stop
            run.status = resStopRequest;
            target = run.target;
            message = run.message;
        }
        // Cleared so that a second call does not send OFFLINE again.
        run.setOnlineByUs = false;
    }
    // the user's status is given back as it was found
    if (skype != nullptr)
        skype_import::Deliver(run, skype, "SET USERSTATUS OFFLINE");
    else if (target != nullptr && !run.abandoned)
        ::SendNotifyMessageA(target, message, static_cast<WPARAM>(resStopRequest),
                             reinterpret_cast<LPARAM>(&run.lines));
}

CString CSkypeImport::GetProgramPath(HKEY root)
{
    return RegReadString(root, "SOFTWARE\\Skype\\Phone", "SkypePath", "");
}

// The result value is the index, so the names must stay in the order of the enumeration. A value
// outside the range is shown as a number.
CString CSkypeImport::GetResultName(int result)
{
    static const char* const kNames[] = {"resNone",
                                         "resSuccess",
                                         "resError",
                                         "resNotOnline",
                                         "resOldVersionOfSkype",
                                         "resSkypeNotInstalled",
                                         "resSkypeNotAvailForCurrentUser",
                                         "resReset",
                                         "resRefused",
                                         "resPending",
                                         "resStoppedByApplication",
                                         "resMessageSuccess",
                                         "resStopRequest"};
    if (result >= 0 && result <= resStopRequest)
        return kNames[result];
    CString text;
    text.Format("Unhandled EResult (%d)", result);
    return text;
}

// Indexed by value like GetResultName, so a new phase needs its name at the same position.
CString CSkypeImport::GetMessageName(int phase)
{
    static const char* const kNames[] = {"mesUndefined",
                                         "mesProtocol",
                                         "mesProtocolResult",
                                         "mesSearchFriends",
                                         "mesSearchFriendsResult",
                                         "mesAccessDenied",
                                         "mesOnlineStatus",
                                         "mesOnlineStatusResult",
                                         "mesFullname",
                                         "mesFullnameResult",
                                         "mesSendMessage",
                                         "mesSendMessageResult",
                                         "mesSentMessage",
                                         "mesApiAvailable"};
    if (phase >= 0 && phase <= mesApiAvailable)
        return kNames[phase];
    CString text;
    text.Format("Unhandled EMessage (%d)", phase);
    return text;
}

// Turns two-byte UTF-8 sequences into single Windows-1252 bytes, but only for the listed
// characters; all other bytes are copied as they are.
CString CSkypeImport::RepairFullName(const CString& text)
{
    // code points of the characters that are turned into one Windows-1252 byte
    static const unsigned kRepaired[] = {0xEB, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7,  0xEA, 0xE8, 0xEF, 0xEE,
                                         0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4,  0xF6, 0xF2, 0xFB, 0xF9,
                                         0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x192, 0xE1, 0xFC, 0xC7};
    std::string out;
    const std::string_view in(text.GetString());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        if ((lead & 0xE0) == 0xC0 && i + 1 < in.size() &&
            (static_cast<unsigned char>(in[i + 1]) & 0xC0) == 0x80) {
            // Joins five bits of the first byte with six of the second: 0xC3 0xA9 gives 3 * 64 +
            // 0x29 = 0xE9, which is in the list and becomes one byte.
            const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
            if (std::find(std::begin(kRepaired), std::end(kRepaired), code) != std::end(kRepaired)) {
                // 0x192 does not fit into a byte; Windows-1252 has this character at 0x83. The
                // other listed codes equal their byte.
                out += static_cast<char>(code == 0x192 ? 0x83 : code);
                ++i;
                continue;
            }
        }
        out += in[i];
    }
    return CString(out);
}

int CSkypeImport::ParseProtocol(const CString& reply)
{
    if (!skype_import::StartsWith(reply, "PROTOCOL "))
        return 0;
    int value = 0;
    // Digits start at 9, the length of the prefix, so "PROTOCOL 8" gives 8 and a reply without
    // digits gives 0. Reading stops once the value reaches 100000, which keeps the int from
    // overflowing.
    for (int i = 9; i < reply.GetLength() && reply[i] >= '0' && reply[i] <= '9' && value < 100000; ++i)
        value = value * 10 + (reply[i] - '0');
    return value;
}
