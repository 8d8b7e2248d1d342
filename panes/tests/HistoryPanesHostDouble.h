#pragma once
// A main window for the panes' tests: it records what the panes ask of it and
// answers from its fields (message boxes, contacts, the clock).
#include "kernel/ContactRecord.h"
#include "panes/HistoryPanesHost.h"
#include "panes/tests/HistoryPaneDoubles.h"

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

    bool HandleDialKey(const MSG& message) override
    {
        keys.push_back(static_cast<int>(message.wParam));
        return consumeKeys;
    }
    void PressDialKey(char key) override { Log(std::string("press ") + key); }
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
        if (contacts.count(key.GetString()) == 0)
            return false;
        contact->m_userName = key;
        return true;
    }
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
    void ShowMessage(int colour, const CString& title, const CString& text) override
    {
        Log("show " + std::to_string(colour) + " " + title.GetString() + ": " + text.GetString());
    }
    void HideTrayPopupFor(int32_t id) override { Log("hide tray " + std::to_string(id)); }
    void OpenRecording(const CString& path) override { Log(std::string("open ") + path.GetString()); }
    void CancelScheduledSms(int32_t id) override { Log("cancel sms " + std::to_string(id)); }
    CString UserDataFolder() override { return dataFolder; }

    void Log(const std::string& line) { log.push_back(line); }
    bool Logged(const std::string& line) const
    {
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }

    RowContext rows;
    std::vector<std::string> log, boxes;
    std::vector<int> keys, answers;
    bool consumeKeys = false;
    bool clearAnswer = false;
    int view = 1050;
    CString number;
    CString dataFolder = "C:\\users\\me\\Application Data\\Brivora";
    std::map<std::string, int> contacts;
    std::map<std::string, std::string> numbers; // "*": more than one contact
};

} // namespace history_panes_testing
