#pragma once
// CSkinImage: what a skinned dialog keeps in place of a window for each
// "Image" element: the picture's name and its natural size. The dialog paints
// the picture itself, from the skin manager's decoded pictures.
#include "framework/Rect.h"
#include "framework/String.h"

#include <windows.h>

class CWnd;

class CSkinImage
{
public:
    explicit CSkinImage(CWnd* owner) : m_owner(owner) {}
    virtual ~CSkinImage() = default;

    // Stores the name and reads the picture's size through the skin manager
    // (0 x 0 when it does not load).
    void SetFile(const char* name);
    // Keeps no bitmap; a bitmap given clears the name (SetFile follows).
    void SetBitmap(HBITMAP bitmap, COLORREF keyColor);

    const CString& GetFile() const { return m_file; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    CWnd* GetOwner() const { return m_owner; }

    CRect m_rect{-1, -1, -1, -1};

private:
    CString m_file;
    int m_width = 0;
    int m_height = 0;
    CWnd* m_owner;
};
