#pragma once
// The skinned control classes by element kind: the dialog makes them, hands
// each its element's values and asks the width of its content for the credit
// line.
#include "skin/SkinFormat.h"

#include <vector>

class CWnd;

// A new control object of the kind's class, or null for a kind without one.
CWnd* CreateSkinControlObject(int kind);
// The element's colours, font and settings handed to the control.
void ApplySkinToControl(int kind, CWnd* control, const SkinElementValues& values);
// The width a button or text window keeps for its content.
int SkinContentWidth(CWnd* control);
// A report list's columns scaled from the widths saved at creation.
void ScaleListColumns(CWnd* list, const std::vector<int>& widths, int clientWidth, int referenceWidth);
