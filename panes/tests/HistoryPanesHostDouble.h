/*
 * Stands in for the main window, so that panes can run in a test without one. Most requests become
 * a line of text in a log, which the test compares with exact strings, while questions are
 * answered from public fields that the test sets beforehand. Questions about names, language,
 * addresses and time go on to a row context held as a member. Price and logon requests only hand
 * out a transaction number; the test delivers the answer itself, and a price answer travels as a
 * heap object that is freed when the pane takes it.
 */
#pragma once
// A main window for the panes' tests: it records what the panes ask of it and
// answers from its fields (message boxes, contacts, the clock).
#include "kernel/ContactRecord.h"
#include "panes/HistoryPanesHost.h"
#include "panes/tests/HistoryPaneDoubles.h"
#include "signalling/DateTimeValues.h"

#include <map>
#include <string>
#include <vector>

namespace history_panes_testing {

class PanesHost : public IHistoryPanesHost
{
public:
    // IHistoryRowContext
    CString LookupDisplayName(const CString& userName) override { return rows.LookupDisplayName(userName); }
    CString CurrentUserName() override { return rows.CurrentUserName(); }
    int LanguageCode16() override { return rows.LanguageCode16(); }
    CString ErrorReportUrl() override { return rows.ErrorReportUrl(); }
    CString WebsiteUrl() override { return rows.WebsiteUrl(); }
    int64_t Now() override { return rows.Now(); }

    // The key is recorded whether or not it is consumed; by default the pane is told that it was
    // not.
    bool HandleDialKey(const MSG& message) override
    {
        keys.push_back(static_cast<int>(message.wParam));
        return consumeKeys;
    }
    void PressDialKey(char key) override { Log(std::string("press ") + key); }
    // The text is both logged and added to the number, so a test can check the single steps or the
    // sum.
    void AppendToNumber(const CString& text) override
    {
        Log(std::string("append ") + text.GetString());
        number += text;
    }
    void SelectViewTab(int button) override
    {
        Log("view " + std::to_string(button));
        view = button;
    }
    int GetCurrentViewTab() override { return view; }
    bool IsOtherWindowInForeground() override { return true; }
    void TranslateMenu(HMENU) override {}
    // Answers are used up from the front, and IDOK follows once they run out: with IDNO and IDYES
    // queued, a third box gets IDOK. Only the text is recorded, not the caption or the buttons.
    int MessageBox(HWND, const CString& text, const char*, UINT) override
    {
        boxes.emplace_back(text.GetString());
        if (answers.empty())
            return IDOK;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    bool FindContact(const CString& key, int, CContactRecord* contact) override
    {
        // The key is checked with count first, because contacts[] would insert a missing key with
        // type 0 and make the next search for it succeed.
        if (contacts.count(key.GetString()) == 0)
            return false;
        contact->m_userName = key;
        contact->m_contactType = contacts[key.GetString()];
        // Every contact found gets this same country. Fields other than these three keep what the
        // caller had in them.
        contact->m_country = 276;
        return true;
    }
    // A number mapped to "*" is still found, but as ambiguous, with an empty key and type 0; one
    // mapped to a name gives that name and type 1. An unknown number leaves the output values
    // untouched.
    bool FindContactByNumber(const CString& number, bool, CString* key, int* type, bool* ambiguous) override
    {
        const auto it = numbers.find(number.GetString());
        if (it == numbers.end())
            return false;
        *ambiguous = it->second == "*";
        *key = *ambiguous ? CString() : CString(it->second.c_str());
        *type = *ambiguous ? 0 : 1;
        return true;
    }
    void CallContact(const CContactRecord& contact) override
    {
        Log(std::string("call contact ") + contact.m_userName.GetString());
    }
    void StartCall(int kind, const CString& target, bool phoneToPhone, const CString& aSide) override
    {
        // Kind 2 to "31" from "49" logs "start 2 31 p2p 49" for phone to phone and "start 2 31 49"
        // otherwise. With an empty A side the line ends in a space, which the expected text must
        // have too.
        Log("start " + std::to_string(kind) + " " + target.GetString() + (phoneToPhone ? " p2p " : " ") +
            aSide.GetString());
    }
    void ShowAddContactDialog(const CString& number, const CString& name, unsigned offer) override
    {
        Log(std::string("add ") + number.GetString() + "|" + name.GetString() + "|" + std::to_string(offer));
    }
    bool ConfirmClearHistory() override
    {
        Log("confirm clear");
        return clearAnswer;
    }
    void ShowNewestHistoryEntry() override { Log("newest"); }
    CMessageViewer* GetMessageViewer() override { return viewer; }
    void ShowMessage(int colour, const CString& title, const CString& text) override
    {
        Log("show " + std::to_string(colour) + " " + title.GetString() + ": " + text.GetString());
    }
    void HideTrayPopupFor(int32_t id) override { Log("hide tray " + std::to_string(id)); }
    void OpenRecording(const CString& path) override { Log(std::string("open ") + path.GetString()); }
    void CancelScheduledSms(int32_t id) override { Log("cancel sms " + std::to_string(id)); }
    CString UserDataFolder() override { return dataFolder; }

    CString ListSeparator() override { return separator; }
    void RegisterConnectionListener(HWND window, UINT message, bool add) override
    {
        Log("listener " + std::to_string(message) + (add ? " on" : " off"));
        // Removing a listener clears the field without comparing windows, so only the last
        // registration is known.
        listener = add ? window : nullptr;
    }
    CContactRecord OwnProfile() override { return profile; }
    int OwnCountry() override { return 528; }
    CString GetCallerIdForSms() override { return storedCallerId; }
    bool SetCallerIdForSms(const CString& callerId) override
    {
        // The comparison must come before the store, or the result would always be false. The
        // stored value starts empty, so setting an empty caller ID first reports no change.
        const bool changed = storedCallerId != callerId;
        storedCallerId = callerId;
        return changed;
    }
    void SaveUserSettings() override { Log("save settings"); }
    bool AllowFreeTrialSms() override { return freeTrialSms; }
    bool RequestChargeInfo() override { return chargeInfo; }
    bool IsAutoPhonebookEnabled() override { return autoPhonebook; }
    // Nothing is sent and no reply follows. The counter is raised before it is handed out, so the
    // first request gets 101; logon requests draw on the same counter, which keeps the numbers of
    // both kinds apart.
    bool SendPriceRequest(HWND, UINT message, uint16_t* transaction, int country, const CString& callerId,
                          const CString& destination, bool contact) override
    {
        *transaction = ++lastTransaction;
        Log("price " + std::to_string(message) + " " + std::to_string(country) + " " + callerId.GetString() +
            " " + destination.GetString() + (contact ? " contact" : ""));
        return true;
    }
    void CancelRequest(uint16_t transaction) override { Log("cancel " + std::to_string(transaction)); }
    // A reply in lParam is a heap TestReply.
    struct TestReply
    {
        int type = 134;
        int result = 1;
        TSmsPriceReply price;
    };
    // Takes ownership of the reply, which must come from new and may be taken only once, since it
    // is deleted here. A null lParam returns false and leaves the output values untouched.
    bool TakeReply(LPARAM answer, int* type, int* result, TSmsPriceReply* price) override
    {
        auto* reply = reinterpret_cast<TestReply*>(answer);
        if (reply == nullptr)
            return false;
        *type = reply->type;
        *result = reply->result;
        *price = reply->price;
        delete reply;
        // Lets a test compare the replies it created with those that were freed.
        ++freedReplies;
        return true;
    }
    CString FormatAmount(int64_t millionths) override
    {
        CString text;
        text.Format("EUR%.2f", static_cast<double>(millionths) / 1000000.0);
        return text;
    }
    void ShowSmsContactPicker(HWND, UINT message, UINT addMessage) override
    {
        Log("picker " + std::to_string(message) + " " + std::to_string(addMessage));
    }
    void HandleAddContactResult(WPARAM wParam, LPARAM) override
    {
        Log("add result " + std::to_string(wParam));
    }
    // The parts are joined by bars, and a schedule adds a fourth bar with the time without leading
    // zeros: five past nine gives "|9:5:0". The date of the schedule is not logged.
    bool SendSms(const CString& numbers, const CString& names, const CString& callerId, const CString& text,
                 const TDateTime* schedule) override
    {
        std::string line = std::string("sms ") + numbers.GetString() + "|" + names.GetString() + "|" +
                           callerId.GetString() + "|" + text.GetString();
        if (schedule != nullptr) {
            CString when;
            when.Format("|%u:%u:%u", unsigned(schedule->time.hour), unsigned(schedule->time.minute),
                        unsigned(schedule->time.second));
            line += when.GetString();
        }
        Log(line);
        return smsAccepted;
    }
    // With a contact copy, each number slot follows as number/kind, empty slots included, so the
    // line has the same number of pairs whatever the contact holds.
    int RunVerifyWizard(int mode, const CString& number, int kind, bool, const CContactRecord* copy) override
    {
        std::string line =
            "wizard " + std::to_string(mode) + " " + number.GetString() + " " + std::to_string(kind);
        if (copy != nullptr)
            for (int i = 0; i < CContactRecord::kNumbers; ++i)
                line += std::string(" ") + copy->m_numbers[i].GetString() + "/" +
                        std::to_string(copy->m_numberKinds[i]);
        Log(line);
        return wizardResult;
    }
    void CountSms(const CString& key, int country, int type) override
    {
        Log(std::string("count ") + key.GetString() + " " + std::to_string(country) + " " +
            std::to_string(type));
    }

    // Returned by reference: what a pane changes in the account is seen by the test at once, and
    // the other way round.
    TAccountState& AccountState() override { return account; }
    void SetFreeDaysLabel(const CString& text) override { freeDaysLabel = text; }
    bool BonusEnabled() override { return bonus; }
    CString FormatCurrency(const CString& code, const CString& amount) override
    {
        return amount + " " + code;
    }
    bool IsLoggedOn() override { return loggedOn; }
    // The first GUID is "{GUID-1}". On failure neither the text nor the counter changes.
    bool CreateGuid(CString& guid) override
    {
        if (!guidsWork)
            return false;
        guid.Format("{GUID-%d}", ++guids);
        return true;
    }
    bool SendAutoLogonGuid(HWND, UINT message, uint16_t* transaction, const CString& guid) override
    {
        *transaction = ++lastTransaction;
        Log("guid " + std::to_string(message) + " " + guid.GetString());
        return true;
    }
    CString AutoLogonUrl() override { return "https://secure.brivora.example/myaccount/autologon.php"; }
    void OpenUrlWithLanguage(const CString& url) override { Log(std::string("open url ") + url.GetString()); }
    bool AutoLogonValueExists(const char* name) override { return autoLogon.count(name) > 0; }
    void WriteAutoLogonValue(const char* name) override
    {
        // A name not yet present starts at 0, so the value is the number of writes. A test can
        // also put a name in beforehand to make it exist.
        ++autoLogon[name];
        Log(std::string("autologon ") + name);
    }
    // Kept apart from the log, so trace lines do not disturb checks on the order of requests.
    void Trace(const CString& line) override { traces.emplace_back(line.GetString()); }

    void Log(const std::string& line) { log.push_back(line); }
    // Matches a whole line anywhere in the log; it says nothing about order or how often the line
    // occurs.
    bool Logged(const std::string& line) const
    {
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }

    // Set names, user name and time here; the row context methods above read them on each call.
    RowContext rows;
    TAccountState account;
    CString freeDaysLabel;
    bool bonus = false, loggedOn = true, guidsWork = true;
    int guids = 0;
    std::map<std::string, int> autoLogon;
    std::vector<std::string> traces;
    CString separator = ";";
    HWND listener = nullptr;
    CContactRecord profile;
    CString storedCallerId;
    bool freeTrialSms = false, chargeInfo = false, autoPhonebook = false, smsAccepted = true;
    int wizardResult = 2;
    uint16_t lastTransaction = 100;
    int freedReplies = 0;
    std::vector<std::string> log, boxes;
    std::vector<int> keys, answers;
    bool consumeKeys = false;
    bool clearAnswer = false;
    int view = 1050;
    CString number;
    CString dataFolder = "C:\\users\\me\\Application Data\\Brivora";
    std::map<std::string, int> contacts;
    std::map<std::string, std::string> numbers; // "*": more than one contact
    CMessageViewer* viewer = nullptr;           // the main window's, when a test gives it one
};

} // namespace history_panes_testing
