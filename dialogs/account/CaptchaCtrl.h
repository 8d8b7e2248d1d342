#pragma once
// CCaptchaCtrl: the picture of random letters a new user copies before an
// account is registered (window class "QuvCaptchaCtrl", named by the new-user
// page's template). A new text is made at the first paint after construction
// or Regenerate, drawn once into a cached bitmap, and from then on only its
// digest is kept; Verify compares digests, so case does not matter.
// GUI thread. Windows only.
#include <string>

#include "controls/CustomCtrl.h"
#include "dialogs/account/CaptchaText.h"
#include "framework/Handles.h"

class CCaptchaCtrl : public CCustomCtrl
{
public:
    CCaptchaCtrl();
    ~CCaptchaCtrl() override;

    void Regenerate(int length);
    // Lower-cases the entry in place; true when it is the drawn text.
    bool Verify(CString& entry);

    // Tests replay a random sequence; the program uses the C library's.
    void SetRandomSource(captcha::RandomSource random) { m_random = std::move(random); }
    // Seen only between the text's making and its drawing; tests read it then.
    using DrawnHook = std::function<void(const std::string& text)>;
    void SetDrawnHook(DrawnHook hook) { m_drawnHook = std::move(hook); }
    bool HasImage() const { return static_cast<bool>(m_image); }
    SIZE ImageSize() const { return m_imageSize; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // measure only: nothing is drawn; the size of the letters is returned.
    SIZE DrawCharacters(HDC dc, bool measureOnly);
    void DrawNoiseLines(HDC dc, SIZE size, int count, bool horizontal);
    void DrawImage(HDC paintDc);

    std::vector<captcha::TLetterStyle> m_styles;
    int m_length = 6;
    std::string m_text;
    CUniqueGdiObject m_image;
    SIZE m_imageSize{0, 0};
    captcha::RandomSource m_random;
    DrawnHook m_drawnHook;
};
