#pragma once
// Doubles of what the history panes ask of the world: the row texts'
// context (contacts, user, language, clock).
#include "panes/HistoryRowText.h"

#include <map>
#include <string>

namespace history_panes_testing {

class RowContext : public IHistoryRowContext
{
public:
    // 2024-03-14 12:00:00 UTC: midday, so local "Today" holds in any zone
    // the tests run in.
    static constexpr int64_t kNow = 1710417600;

    CString LookupDisplayName(const CString& userName) override
    {
        const auto it = displayNames.find(userName.GetString());
        return it == displayNames.end() ? CString() : CString(it->second.c_str());
    }
    CString CurrentUserName() override { return userName; }
    int LanguageCode16() override { return 0x656E; }
    CString ErrorReportUrl() override { return "https://www.brivora.example/errors/default.php"; }
    CString WebsiteUrl() override { return "https://www.brivora.example"; }
    int64_t Now() override { return now; }

    std::map<std::string, std::string> displayNames;
    CString userName = "me too";
    int64_t now = kNow;
};

} // namespace history_panes_testing
