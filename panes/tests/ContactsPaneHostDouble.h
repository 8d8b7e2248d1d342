/*
 * Answers the pane's questions from public fields a test sets beforehand, or with constants where
 * there is no field. Calls that would start a call, open a window or show a page write a line to
 * log instead, and the test looks for it with Logged. Some methods do nothing and leave no trace,
 * so a missing entry proves something only for calls that log. The info box text is kept between
 * calls: what the pane sets, it reads back.
 */
#pragma once
// A recording double of the main window for the contacts pane's tests.
#include "app/LanguageFile.h"
#include "kernel/ContactRecord.h"
#include "panes/ContactsPaneHost.h"

#include <string>
#include <vector>

namespace contactspane_test {

class CHostDouble : public IContactsPaneHost
{
public:
    std::vector<std::string> log;
    // With 0 the pane lists by name only, so a presence change moves no row.
    int viewMode = 1;
    bool chargeInfo = true;
    bool forceChat = false;
    std::string infoBox;
    // Returned for every message box, so by default each question is answered with yes; set IDNO
    // to test a refusal.
    int answer = IDYES;
    CString chosenNumber;
    bool chooseOk = true;

    void Log(const std::string& entry) { log.push_back(entry); }
    // Matches the complete entry, prefix and blanks included; a part of it is not found.
    bool Logged(const std::string& entry) const
    {
        for (const auto& e : log)
            if (e == entry)
                return true;
        return false;
    }

    int GetViewMode() override { return viewMode; }
    void ExcludeFromKeyHandling(HWND) override {}
    bool HandleDialKey(const MSG&) override { return false; }
    bool IsOtherWindowInForeground() override { return true; }
    void SetInfoComboText(const CString& text) override { infoBox = text.GetString(); }
    CString GetInfoComboText() override { return infoBox.c_str(); }
    bool IsVoipApiEnabled() override { return true; }
    void NotifyDialText(const CString& text) override { Log(std::string("DIALTEXT ") + text.GetString()); }
    void NotifyGroup(const CString& text) override { Log(std::string("GROUP ") + text.GetString()); }
    void StartCall(int kind, const CString& target, bool p2p) override
    {
        // Kind 1 to anna reads "call 1 anna", with " p2p" added only when the flag is set.
        Log("call " + std::to_string(kind) + " " + target.GetString() + (p2p ? " p2p" : ""));
    }
    void OpenChatWindow(const CString& user) override { Log(std::string("chat ") + user.GetString()); }
    void ReachContact(const CString& user) override { Log(std::string("reach ") + user.GetString()); }
    void OpenContact(const CString& user) override { Log(std::string("open ") + user.GetString()); }
    void SetSmsRecipientsText(const CString& names, const CString& numbers, int type) override
    {
        // Empty texts keep their separators: no names, no numbers and type 2 give "sms", three
        // blanks and "2".
        Log(std::string("sms ") + names.GetString() + " " + numbers.GetString() + " " + std::to_string(type));
    }
    // The test on the real kernel expects this value as tag=528 in the service's rate requests, so
    // both must change together.
    int GetUserCountry() override { return 528; }
    CString GetListSeparator() override { return ";"; }
    bool HasCommandLineOption(const char* name) override
    {
        // Any option other than forcechat counts as absent, whatever the field says.
        return forceChat && std::string(name) == "forcechat";
    }
    bool RequestChargeInfo() override { return chargeInfo; }
    CString GetClickToCallNumber() override { return "31611111111"; }
    CString GetCurrentUserName() override { return "me"; }
    int MessageBox(const CString& text, UINT) override
    {
        Log(std::string("box ") + text.GetString());
        return answer;
    }
    void OpenExternalLink(const CString& url) override { Log(std::string("link ") + url.GetString()); }
    // Logged as "page", while OpenExternalLink logs "link", so a test can tell which way an
    // address was opened.
    void OpenUrlWithLanguage(const CString& url) override { Log(std::string("page ") + url.GetString()); }
    // as the window does: the active language file, no window to redraw
    void TranslateMenu(HMENU menu) override { GetActiveLanguageFile().TranslateMenu(menu, nullptr, false); }
    bool SelectNumber(const CString&, const std::vector<CString>& numbers, CString* chosen) override
    {
        // Only the count of numbers offered is logged. chosenNumber is handed out without a check
        // that it is among them, and even when chooseOk is false, so the return value decides
        // whether it counts.
        Log("choose " + std::to_string(numbers.size()));
        *chosen = chosenNumber;
        return chooseOk;
    }
    void ShowAddContactDialog(std::uint64_t mask) override { Log("add " + std::to_string(mask)); }
    void ShowModifyContactDialog(const CContactRecord& c) override
    {
        Log(std::string("modify ") + c.m_userName.GetString());
    }
    void UpdateOpenProfile(const CContactRecord&) override {}
    void ShowProfile(const CContactRecord& c) override
    {
        Log(std::string("profile ") + c.m_userName.GetString());
    }
    bool HasChatHistory(const CString&) override { return false; }
    void ShowChatHistory(const CString& user) override { Log(std::string("history ") + user.GetString()); }
    void OpenSendContacts(const CString& key) override { Log(std::string("send ") + key.GetString()); }
    void SendContactAsVcard(const CString (&texts)[12]) override
    {
        // Of the twelve texts only those at index 0 and 3 are logged; a change in the others goes
        // unnoticed here.
        Log(std::string("vcard ") + texts[0].GetString() + " " + texts[3].GetString());
    }
    // Only the exact key anna has a slot, "2", for any type; other keys get an empty text.
    CString FindSpeedDialSlot(const CString& key, int) override { return key == "anna" ? "2" : ""; }
    bool ChooseSpeedDial(const CString&, const CString&, const CString&, int, CString*) override
    {
        return false;
    }
    // Like ChooseSpeedDial, reports failure without writing to its out parameters, so a caller
    // must not read them. The slot changes below are dropped and not logged.
    bool GetSpeedDialSlot(const CString&, CString*, int*) override { return false; }
    void RemoveSpeedDialSlot(const CString&) override {}
    void RemoveSpeedDialEntry(const CString&, int) override {}
    void SetSpeedDialSlot(const CString&, const CString&, int) override {}
};

} // namespace contactspane_test
