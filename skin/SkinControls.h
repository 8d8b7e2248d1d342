#pragma once
// The skinned control classes by element kind: the dialog makes them, hands
// each its element's values and asks the width of its content for the credit
// line.
#include "skin/SkinFormat.h"

#include <vector>

class CWnd;
class CSkinManager;

// A list that draws itself and takes its look from its skin element: the
// history list, and the contact list and active-call list, whose classes lie
// above the skin engine (their layer installs their makers). When the controls are created the dialog resets
// the list's colours and then hands it its element: the list keeps what the element gives (backgrounds, text
// and selection colours, font) and reads from the skin manager what its own rules name (the "bkcolor"
// attributes, the element's pictures). A later ApplySkin of the list alone gives the same look.
class ISkinBoundList
{
public:
    virtual ~ISkinBoundList() = default;
    // The system's colours and font again, and nothing of the skin's.
    virtual void ResetColors() = 0;
    virtual void ApplySkinElement(const SkinElementValues& values, CSkinManager& manager) = 0;
};

// Makes the control of a kind whose class lives above the skin engine (the
// contact list, kind 6; the active-call list, kind 7). Installed at start-up
// by the layer that has the class; without one BindSkinControl makes nothing.
using SkinControlMaker = CWnd* (*)();
void SetSkinControlMaker(int kind, SkinControlMaker maker);

// A new control object of the kind's class, or null for a kind without one.
CWnd* CreateSkinControlObject(int kind);
// The element's colours, font and settings handed to the control.
void ApplySkinToControl(int kind, CWnd* control, const SkinElementValues& values);
// The width a button or text window keeps for its content.
int SkinContentWidth(CWnd* control);
// A report list's columns scaled from the widths saved at creation.
void ScaleListColumns(CWnd* list, const std::vector<int>& widths, int clientWidth, int referenceWidth);
