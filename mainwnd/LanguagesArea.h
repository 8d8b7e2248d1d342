#pragma once
// CLanguagesArea: the language the main window and its menus show: the files
// found beside the program (or a test's folder), the Language menu's items
// and their check marks, the user's choice and a newer file of it brought by
// a live update. The choice is kept in the settings' languageName (empty:
// English) and customLanguageFile. GUI thread only.
#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "app/LanguageList.h"
#include "framework/String.h"

class CCmdUI;
class IMainSite;

class CLanguagesArea
{
public:
    struct THooks
    {
        // The file-open dialog for a language file; false when cancelled.
        std::function<bool(CString& path)> chooseLanguageFile;
        // The start pane's account page again for the user (its address names the language).
        std::function<void()> reloadAccountPage;
    };

    explicit CLanguagesArea(IMainSite& site);
    CLanguagesArea(const CLanguagesArea&) = delete;
    CLanguagesArea& operator=(const CLanguagesArea&) = delete;

    THooks& Hooks() { return m_hooks; }

    // The chosen language loaded and the files listed (before the menu bar
    // exists); Fill puts them into the bar's Language menu.
    void Load();
    void FillMenu();
    // Every window in the active language again: the followers in the order
    // they were added, then the window itself with its children and menus.
    void Apply();
    void AddFollower(std::function<void()> follow) { m_followers.push_back(std::move(follow)); }
    // The translation editor made the active language of its texts: shown
    // everywhere and kept as the choice (its file, else its caption).
    void ActivateEdited(const CString& chosen);
    // The language commands: English (33000), a listed file (33001..), a file
    // the user picks.
    void Select(UINT id);
    void LoadCustomFile();
    // A live update that brought only language files: a newer file of the
    // chosen language is loaded.
    void ReloadNewer();
    // The Language menu's check marks; false for an item not of this menu.
    bool UpdateItem(CCmdUI& item);

    // Where the language files are looked for: the program's folder unless a
    // test names one (ending with a backslash).
    void SetFolder(const CString& folder) { m_folder = folder; }
    const CLanguageList& List() const { return m_languages; }

private:
    IMainSite& m_site;
    THooks m_hooks;
    CLanguageList m_languages;
    CString m_folder;
    std::vector<std::function<void()>> m_followers;
};
