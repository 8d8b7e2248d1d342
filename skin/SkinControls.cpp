/*
 * Turns an element kind into a control object and gives that object the look its skin element asks
 * for. The kind is the link between the two steps: creation picks the class by it, and applying
 * the look casts back by it, so both switches must agree. Two list kinds come from a table of
 * makers, which has to be filled before such a control is requested. The remaining helpers serve
 * layout, reporting content widths and rescaling report columns.
 */
#include "skin/SkinControls.h"

#include "skin/HistoryListCtrl.h"
#include "skin/SkinButton.h"
#include "skin/SkinInput.h"
#include "skin/SkinList.h"
#include "skin/SkinProgress.h"
#include "skin/SkinShell.h"
#include "skin/SkinStatic.h"

#include <commctrl.h>

namespace {

// The index is not checked, so callers must pass a kind below kSkinKindCount; here only the two
// list kinds get this far.
SkinControlMaker& MakerOf(int kind)
{
    // Being local, the table is zero-initialised before any use, even by a start-up initialiser
    // elsewhere, and a kind with no maker reads as null.
    static SkinControlMaker makers[kSkinKindCount] = {};
    return makers[kind];
}

} // namespace

// Other kinds are ignored without notice. A second call for the same kind replaces the maker, and
// null removes it.
void SetSkinControlMaker(int kind, SkinControlMaker maker)
{
    if (kind == kSkinContactList || kind == kSkinActiveCallList)
        MakerOf(kind) = maker;
}

// Nothing here keeps the pointer, so the object belongs to the caller.
CWnd* CreateSkinControlObject(int kind)
{
    switch (kind) {
    case kSkinContactList:
    case kSkinActiveCallList:
        // An uninstalled maker gives the same null as an unknown kind, so callers need one check
        // for both.
        return MakerOf(kind) ? MakerOf(kind)() : nullptr;
    case kSkinButton:
        return new CSkinButton2;
    case kSkinRadio:
        return new CSkinRadio;
    case kSkinEditBox:
    case kSkinTextBox:
        return new CSkinEdit;
    case kSkinComboBox:
        return new CSkinCombo;
    case kSkinComboBoxV2:
        return new CSkinComboV2;
    case kSkinDateTime:
        return new CSkinDateTimePicker;
    case kSkinList:
        return new CSkinListCtrl;
    case kSkinCallHistoryList:
        return new CHistoryListCtrl;
    case kSkinStatic:
        return new CSkinStatic;
    case kSkinStaticV2:
        return new CSkinStaticV2;
    case kSkinHyperlink:
        return new CSkinHyperlink;
    case kSkinProgress:
        return new CSkinProgressCtrl;
    case kSkinSlider:
        return new CSkinSliderCtrl;
    default:
        return nullptr;
    }
}

// The casts are unchecked: control must be non-null and made for this same kind. Kinds with no
// case, such as buttons, hyperlinks and the self-drawing lists, are left untouched.
void ApplySkinToControl(int kind, CWnd* control, const SkinElementValues& v)
{
    switch (kind) {
    case kSkinRadio: {
        auto* radio = static_cast<CSkinRadio*>(control);
        radio->SetFontName(v.fontName);
        radio->SetBackgroundColor(v.bkColor1);
        radio->SetTextColor(v.textColor);
        break;
    }
    case kSkinList: {
        auto* list = static_cast<CSkinListCtrl*>(control);
        list->SetDefaultColors();
        // Plain colours need both pairs equal; if just the backgrounds differ, the rows still
        // alternate.
        if (v.bkColor1 == v.bkColor2 && v.textColor == v.textColor2)
            list->SetColors(v.textColor, v.bkColor1);
        else
            list->SetAlternatingColors(v.textColor, v.bkColor1, v.textColor2, v.bkColor2);
        list->SetSelectionColors(v.selectedTextColor, v.selectedBkColor);
        list->ApplyFont(nullptr, 0, v.fontName, v.fontSize);
        list->SetItemHeight(v.itemHeight);
        break;
    }
    case kSkinEditBox:
    case kSkinTextBox: {
        auto* edit = static_cast<CSkinEdit*>(control);
        edit->ApplyFont(nullptr, 0, v.fontName, v.fontSize);
        edit->SetBackgroundColor(v.bkColor1);
        edit->SetTextColor(v.textColor);
        break;
    }
    case kSkinComboBox: {
        auto* combo = static_cast<CSkinCombo*>(control);
        combo->SetBackgroundColor(v.bkColor1);
        combo->SetTextColor(v.textColor);
        combo->SetBorderColor(v.bkColor2);
        break;
    }
    case kSkinComboBoxV2: {
        auto* combo = static_cast<CSkinComboV2*>(control);
        combo->ApplyFont(nullptr, 0, v.fontName, v.fontSize);
        combo->SetBackgroundColor(v.bkColor1);
        combo->SetTextColor(v.textColor);
        break;
    }
    case kSkinDateTime: {
        auto* picker = static_cast<CSkinDateTimePicker*>(control);
        picker->ApplyFont(nullptr, 0, v.fontName, v.fontSize);
        picker->SetBackgroundColor(v.bkColor1);
        picker->SetTextColor(v.textColor);
        break;
    }
    case kSkinStatic: {
        auto* label = static_cast<CSkinStatic*>(control);
        label->ApplyFont(nullptr, 0, v.fontName, v.fontSize);
        label->SetBackgroundColor(v.bkColor1);
        label->SetTextColor(v.textColor);
        break;
    }
    case kSkinStaticV2:
        // keeps the dialog's font; a skin that names a text colour (a dark
        // one) gets it, else the system's text colour stays
        static_cast<CSkinStatic*>(control)->SetTextColor(v.textColorGiven ? COLORREF(v.textColor)
                                                                          : ::GetSysColor(COLOR_WINDOWTEXT));
        break;
    case kSkinProgress: {
        auto* bar = static_cast<CSkinProgressCtrl*>(control);
        bar->SetBackgroundColor(v.bkColor1);
        bar->SetOrientation(v.orientation);
        // Colours count only as an unbroken run from the first: with textColor and color3 given
        // but not textColor2, only textColor is passed on.
        if (v.textColorGiven && v.textColor2Given && v.color3Given)
            bar->SetColors(v.textColor, v.textColor2, v.color3);
        else if (v.textColorGiven && v.textColor2Given)
            bar->SetColors(v.textColor, v.textColor2);
        else if (v.textColorGiven)
            bar->SetColors(v.textColor);
        else
            bar->SetColors();
        break;
    }
    case kSkinSlider: {
        auto* slider = static_cast<CSkinSliderCtrl*>(control);
        slider->SetBackgroundColor(v.bkColor1);
        CString error;
        // a refused orientation keeps the slider as it is
        if (v.orientation != 0 && !slider->SetOrientation(v.orientation, &error))
            SkinTrace(CString("Skin: slider orientation ") + error);
        break;
    }
    default:
        break;
    }
}

// Without a kind to go by, the class is found at run time; a null control or any other class
// yields 0.
int SkinContentWidth(CWnd* control)
{
    if (auto* button = dynamic_cast<CSkinButton2*>(control))
        return button->ContentWidth();
    if (auto* text = dynamic_cast<CSkinText*>(control))
        return text->ContentWidth();
    return 0;
}

// Scaling starts from the saved widths, not the current ones, so rounding does not build up over
// repeated resizes. A width of 100 with client 500 and reference 300 gives 166, the fraction
// dropped. referenceWidth must not be zero.
void ScaleListColumns(CWnd* list, const std::vector<int>& widths, int clientWidth, int referenceWidth)
{
    for (size_t i = 0; i < widths.size(); ++i) {
        // The product is formed in 64 bits so that a large width times clientWidth cannot overflow
        // int before the division.
        const int width = static_cast<int>(static_cast<long long>(widths[i]) * clientWidth / referenceWidth);
        ::SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(width, 0));
    }
}
