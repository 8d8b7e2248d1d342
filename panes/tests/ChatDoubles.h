#pragma once
// Doubles of the chat windows' surroundings: the main window's part (names,
// calls, pictures, privacy, the history writer) and the kernel's (sessions
// that come up when the test says so, sent messages recorded).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panes/ChatHistory.h"
#include "panes/ChatServices.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace chat_test {

class FakeChatHost final : public IChatHost
{
public:
    CString GetUserDisplayName() override { return displayName; }
    CString GetProductName() override { return "Brivora"; }
    bool GetDataFolder(const CString& userName, CString& folder) override;
    CChatHistory* GetChatHistory() override { return history.get(); }
    void StartCall(const CString& peer) override { calls.push_back(peer.GetString()); }
    void OpenContact(const CString& peer) override { opened.push_back(peer.GetString()); }
    void ChooseMyPicture() override { ++pictureChoices; }
    bool RefusesChatFrom(const CString&) override { return refuseChats; }
    bool IsSupportStaff(const CString& peer) override { return peer == supportStaff; }
    HWND GetMainWindow() override { return mainWindow; }

    CString displayName = "Alice A.";
    std::string dataFolder; // empty: none
    std::unique_ptr<CChatHistory> history;
    std::vector<std::string> calls, opened;
    int pictureChoices = 0;
    bool refuseChats = false;
    HWND mainWindow = nullptr;
    CString supportStaff = "helpdesk";
};

class FakeChatKernel final : public IChatKernel
{
public:
    struct TSent
    {
        int slot;
        std::string text; // the chat text, else ""
        int typing;       // -1 none, else the notice's flag
    };
    struct TSlot
    {
        std::string peer;
        std::string display;
        bool up = false;
        uint64_t lastHeard = 0;
        bool wentSilent = false;
    };

    void RegisterListener(bool add, HWND window, UINT message) override;
    CString GetUserName() override { return "alice"; }
    CString GetMyDisplayPicture() override { return myPicture; }
    bool StartChatSession(int kind, const CString& peer, int& slot) override;
    bool SendSessionMessage(int slot, CVoipSignalingMessageV2& message) override;
    void EndSession(int slot, int /*reason*/) override { ended.push_back(slot); }
    void AcceptSession(int slot) override { accepted.push_back(slot); }
    void RefuseSession(int slot) override { refused.push_back(slot); }
    bool GetSessionPeerName(int slot, CString& name) override;
    bool GetSessionDisplayName(int slot, CString& name) override;
    bool GetSessionLastHeard(int slot, uint64_t& lastHeard, bool& wentSilent) override;

    std::map<int, TSlot> slots;
    int nextSlot = 5;
    bool startFails = false;
    int failSends = 0;                               // this many sends fail although the session is up
    std::vector<std::pair<int, std::string>> starts; // kind, peer
    std::vector<TSent> sent;
    std::vector<int> ended, accepted, refused;
    std::vector<HWND> listeners;
    CString myPicture;
};

// A received session message with a chat text or a typing notice.
std::unique_ptr<CVoipSignalingMessageV2> ChatText(const char* text);
std::unique_ptr<CVoipSignalingMessageV2> Typing(bool on);

} // namespace chat_test
