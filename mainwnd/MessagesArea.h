#pragma once
// CMessagesArea: the main window's chat windows (one per peer), the SMS it
// sends and what the service says of them, the answers to the user's
// contact requests, the charge of the number in the info box, and the
// speaker volume sliders. It reaches the kernel through the messages' seam
// (the program's unless a test puts its own in) and the panes and the other
// areas through its links. GUI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/String.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEvents.h"
#include "mainwnd/CallRequest.h"
#include "signalling/DateTimeValues.h"

class CChatDlgArray;
class CKernelEventPayload;
class CMainChatHost;
class CSms;
class CSpeakerVolume;
class CVoipSignalingMessageV2;
class IChatKernel;
class IMainSite;
class IMessagesKernel;

class CMessagesArea
{
public:
    // What the area asks of the window's panes and its other areas.
    struct TLinks
    {
        // a chat window's call to its peer, the peer's contact (his picture
        // asked for), the choice of the own picture
        std::function<void(const TCallRequest& request)> startCall;
        std::function<void(const CString& userName)> offerDisplayPicture;
        std::function<void()> changeDisplayPicture;
        // whether the service lets a message go out from a number the user chose
        std::function<bool()> allowCustomCallerId;
        // the history pane while it has a window: where a sent SMS is kept
        // (empty: the history store alone), and its row renewed by the GUID
        std::function<std::function<void(CSms*)>()> smsKeeper;
        std::function<void(const CString& guid)> smsRowChanged;
        // the programs of the API are told an SMS's new state
        std::function<void(int state)> smsStateChanged;
        // the start pane's account page with its notice and page kind
        std::function<void(const CString& text, int kind)> showAccountPage;
        // the speaker sliders that exist now, the window's first
        std::function<std::vector<HWND>()> speakerSliders;
        // a contact added or changed: the history and the calls take the
        // names of the numbers; a contact renamed: what bore the old name
        // takes the new one
        std::function<void()> contactsChanged;
        std::function<void(const CString& oldName, const CString& newName)> partyRenamed;
        // the price of the info box's number, as the Call button's tool tip shows it (empty: none)
        std::function<void(const CString& text)> showChargeInfo;
    };

    CMessagesArea(IMainSite& site, TLinks links);
    ~CMessagesArea();
    CMessagesArea(const CMessagesArea&) = delete;
    CMessagesArea& operator=(const CMessagesArea&) = delete;

    // The service's replies (contact requests, charges), a contact's new
    // name and picture for his chats, and the volume sliders' messages.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // A peer's presence for its chat windows, the own record of a log-on or
    // profile answer, what the service says of sent messages.
    void OnKernelEvent(const CKernelEventPayload& event);

    // Where the SMS sending and the chats reach the kernel (also the API
    // area's); the program's unless a test puts its own in.
    void SetMessagesKernel(IMessagesKernel* kernel) { m_kernel = kernel; }
    IMessagesKernel& MessagesKernel();
    // The own record of the log-on: its display name heads the own chat
    // lines, its country reads the numbers the user types.
    void SetOwnRecord(const CContactRecord& own);
    // One SMS per recipient (numbers and names separated by the locale's list
    // separator), from the originator where the service allows a chosen
    // caller ID; the start result of the last message, false when none.
    bool SendSms(const CString& recipients, const CString& names, const CString& originator,
                 const CString& text, const TDateTime* schedule = nullptr, const CString* card = nullptr);
    // What the service said of sent messages (kernel events 24 and 25): the
    // history's rows follow it.
    void OnSmsWord(KernelEvent event, const CVoipSignalingMessageV2& message);

    // The chat windows, one per peer: where they reach the kernel's sessions
    // (the program's link to its P2P sessions; none, no chat window opens).
    void SetChatKernel(IChatKernel* kernel);
    CChatDlgArray* ChatWindows() { return m_chatWindows.get(); }
    // Brings up the chat window with the peer, made when there is none.
    void OpenChatWindow(const CString& peer, bool flag);
    // The own display name, else the user name: the own lines of chats.
    CString GetUserDisplayName();
    // The privacy rule of chat requests: only contacts may open one.
    bool RefusesChatFrom(const CString& peer);
    // What the chat windows' host asks of the window beyond names and the rule.
    const TLinks& Links() const { return m_links; }
    IMainSite& Site() { return m_site; }

    CSpeakerVolume& Volume() { return *m_volume; }

    // The charge text of a product-information reply; empty without a charge.
    static CString FormatChargeText(const CVoipSignalingMessageV2& reply);
    // Where the answers to the user's contact requests are shown: a message
    // box unless a test puts its own in.
    void SetReplyNotice(std::function<void(const CString&)> show) { m_replyNotice = std::move(show); }
    // Asks the service what a call to the number in the info box costs; the
    // answer becomes the call button's tool-tip text.
    void RequestChargeInfo();
    const CString& ChargeInfoText() const { return m_chargeInfoText; }
    // No price shown until the next answer.
    void ClearChargeInfo();

private:
    void OnContactRequestReply(WPARAM wParam, const CVoipSignalingMessageV2* reply);
    void OnChargeInfoReply(WPARAM wParam, const CVoipSignalingMessageV2* reply);

    IMainSite& m_site;
    TLinks m_links;
    IMessagesKernel* m_kernel = nullptr;
    CContactRecord m_ownRecord; // as the kernel's log-on and profile events gave it
    std::function<void(const CString&)> m_replyNotice;
    uint16_t m_chargeTransaction = 0;
    CString m_chargeInfoText;
    std::unique_ptr<CSpeakerVolume> m_volume;
    std::unique_ptr<CMainChatHost> m_chatHost;
    std::unique_ptr<CChatDlgArray> m_chatWindows;
};
