/*
 * Lets the options pages and the apply step run without a server, a stored profile or a message
 * box that waits for a user. A test sets plain public fields such as loggedOn, answer or succeed
 * before the action and reads the recorded vectors after it. The records of calls are not emptied
 * by the doubles, so they grow for as long as the object lives. Owner and system keep separate
 * records: the order of calls can be checked within each, but not between the two.
 */
#pragma once
// Doubles of what the options dialog meets: a host with a profile in memory,
// recorded message boxes (answered as the test says) and listener list, an
// owner that records what the apply step does to it, in order, and a
// system-places double whose registrations can fail.
#include <map>
#include <string>
#include <vector>

#include "dialogs/options/OptionsApply.h"
#include "dialogs/options/OptionsHost.h"

namespace options_test {

struct ShownBox
{
    // Both are copies, so a box can still be checked after the caller's buffers are gone.
    std::string text, caption;
    UINT type = 0;
};

class FakeHost : public IOptionsHost
{
public:
    CString LoadText(UINT id) override;
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override;
    CString ProductName() override { return "Brivora"; }
    CString SiteUrl(int page) override;
    bool UserDataFolder(CString& path) override;
    int GetProfileInt(const char* section, const char* name, int defaultValue) override;
    void WriteProfileInt(const char* section, const char* name, int value) override;
    CString GetProfileText(const char* section, const char* name, const char* defaultText) override;
    void WriteProfileText(const char* section, const char* name, const char* text) override;
    bool IsLoggedOn() override { return loggedOn; }
    void RegisterListener(bool add, HWND window, UINT message) override;
    // While logged off the caller gets a default address, whatever the test has put into server.
    TServerAddress GetServerAddress() override { return loggedOn ? server : TServerAddress(); }
    CString CurrentUserName() override { return "alice"; }
    void OnPersonalProfile() override { ++profileCommands; }
    const CContactRecord& OwnRecord() override { return own; }
    void RefreshDirectCallBanner(bool loggedOnNow) override { banners.push_back(loggedOnNow); }

    static std::string Key(const char* section, const char* name)
    {
        // Section and name are joined by a slash: section "A" and name "B" give "A/B". Tests that
        // fill or read the profile map directly must build the same key.
        return std::string(section) + "/" + name;
    }

    bool loggedOn = false;
    TServerAddress server;
    std::string dataFolder; // empty: none
    std::map<std::string, std::string> profile;
    std::vector<ShownBox> boxes;
    // Given to every box until the test changes it, so it must be set before the action that shows
    // the box.
    int answer = IDOK;
    // In order of registration, which lets a test address an entry by its index.
    std::vector<std::pair<HWND, UINT>> listeners;
    int listenerChanges = 0;
    int profileCommands = 0;
    // Handed out by reference, so a change made by the test is seen at the next read without
    // telling the host.
    CContactRecord own;
    std::vector<bool> banners;
};

class FakeOwner : public IOptionsOwner
{
public:
    void StoreOptions(EOptionsPart part, const TOptionsValues& values) override;
    void SetKeepChatHistory(bool keep) override { Log(keep ? "keep history" : "no history"); }
    void LeaveTopMostBand() override { Log("leave top-most"); }
    void RegisterHotKeys() override { Log("register hot keys"); }
    void SetConnectionKind(int kind) override { Log("connection kind " + std::to_string(kind)); }
    void SetUdpPort(int port) override { Log("udp port " + std::to_string(port)); }
    void Logoff(int reason, const char* text) override
    {
        // text is appended as it is and must not be null; reason 2 with "bye" logs "log off 2
        // bye".
        Log("log off " + std::to_string(reason) + " " + text);
    }
    void LogonAgain() override { Log("log on"); }
    void SetAutoPhonebook(bool on) override { Log(on ? "phonebook on" : "phonebook off"); }
    void ShowMostUsedList(bool show, int maxItems) override
    {
        // std::to_string turns the flag into a digit: showing with at most 10 items logs "most
        // used 1 10".
        Log("most used " + std::to_string(show) + " " + std::to_string(maxItems));
    }
    bool IsSpeakerphoneOn() override { return speakerphone; }
    void NotifyApiAudioDevices(const char* input, const char* output, bool sp) override
    {
        Log(std::string("api devices ") + input + "|" + output + (sp ? " sp" : ""));
    }
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        Log(std::string("devices ") + input + "|" + output);
    }
    void RefreshCaption() override { Log("caption"); }
    const CContactRecord& OwnRecord() override { return own; }
    void UpdateProfile(const CContactRecord& record) override
    {
        // Stores a copy, so later edits to the caller's record do not change what was sent.
        sent.push_back(record);
        Log("update profile");
    }
    void SaveUserSettings() override { Log("save user settings"); }
    void SaveSettings() override { Log("save settings"); }

    void Log(const std::string& line) { log.push_back(line); }

    std::vector<std::string> log;
    // Each StoreOptions call adds one entry here and one "store" line to the log, so the two can
    // be matched by their order.
    std::vector<TOptionsValues> stored; // per StoreOptions call
    bool speakerphone = false;
    CContactRecord own;
    std::vector<CContactRecord> sent;
};

class FakeSystem : public IOptionsSystem
{
public:
    bool IsCalltoRegistered() override { return registered; }
    bool RegisterCallto(bool on) override
    {
        // The attempt is recorded before its outcome is known. With succeed false,
        // RegisterCallto(true) still adds "register", but registered keeps its value and the
        // caller gets false.
        calls.push_back(on ? "register" : "unregister");
        if (succeed)
            registered = on;
        return succeed;
    }
    void SetAutostart(bool on) override { calls.push_back(on ? "autostart on" : "autostart off"); }

    bool registered = false;
    bool succeed = true;
    std::vector<std::string> calls;
};

} // namespace options_test
