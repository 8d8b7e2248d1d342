#pragma once
// The version note of a special build: made hidden once at the main window's
// start-up, it shows itself two seconds later over the window for a minute
// (CTestVersionDlg). Ordinary builds, "beta" and "zantoria edition" make none.
// CVersionNote also answers what the suspend question asks of the program.
// GUI thread only.
#include "dialogs/options/SystemNoteDlgs.h"

#include <functional>
#include <memory>

class CVersionNote final : public ISystemNoteOwner
{
public:
    // The note for this special-build text, its window made as the window's
    // child; null when the build wants no note or the window fails.
    // activeCalls: the kernel's calls between set-up and end.
    static std::unique_ptr<CVersionNote> Make(CWnd* window, const CString& specialBuild,
                                              std::function<int()> activeCalls);
    // Without Make, only the program's answers (the suspend question's owner).
    CVersionNote(CWnd* window, const CString& specialBuild, std::function<int()> activeCalls);
    ~CVersionNote();

    CTestVersionDlg& Dialog() { return m_dialog; }

    CString LoadText(UINT id) override;
    CString ProductName() override;
    // the kernel's calls between set-up and end
    int GetActiveCalls() override;
    CString ProductVersionText() override;
    CString SpecialBuildText() override { return m_specialBuild; }

private:
    CString m_specialBuild;
    std::function<int()> m_activeCalls;
    CTestVersionDlg m_dialog;
};
