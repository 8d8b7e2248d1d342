#pragma once
// CSelectNumber: the modal "Select number" dialog that offers up to five
// numbers as radio buttons. OK stays disabled until one is chosen, so IDOK
// always comes with a number. GUI thread. Windows only.
#include <vector>

#include "framework/Dialog.h"
#include "framework/String.h"
#include "framework/StringArray.h"

class CSelectNumber : public CDialog
{
public:
    static constexpr int kButtons = 5;

    explicit CSelectNumber(CWnd* parent);

    // The prompt comes translated; only the first five numbers are offered.
    INT_PTR ShowModal(const CString& prompt, const CStringArray& numbers);

    CString m_chosen;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnChoice(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    CString m_prompt;
    std::vector<CString> m_numbers;
    int m_selected = -1;
};
