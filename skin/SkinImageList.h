#pragma once
// CSkinImageList: the "image" elements of a skin view that a window draws
// itself on every paint (the main view, the panes, the contact list). Each
// item is read once through the skin manager: its picture, positions given
// against the view's edges, centre or size, and anchors that say which of its
// edges follow the view when it grows or shrinks. Skins of version 1 get
// default anchors. The layout is portable; drawing is the Windows half.
#include "skin/SkinFormat.h"

#include <memory>
#include <vector>

class CSkinManager;
#ifdef _WIN32
#include <windows.h>
class CWnd;
#endif

struct CSkinImageV2
{
    CString file;
    SkinRect reference;      // the view's client area when read, less the status bar
    int statusBarHeight = 0; // main-view images only
    double left = -1, top = -1, right = -1, bottom = -1, width = -1, height = -1;
    bool anchorLeft = false, anchorTop = false, anchorRight = false, anchorBottom = false;
    bool anchorWidth = false, anchorHeight = false;

    // Reads the element tag/id against the view's client area; false when it
    // names no picture.
    bool Load(const CSkinManager& manager, const SkinRect& viewClient, int statusBarHeight, const char* tag,
              const char* id);
    // The item's rectangle in a view whose area (less the status bar) is
    // current, for a picture of the given natural size.
    SkinRect Layout(const SkinRect& current, int imageWidth, int imageHeight) const;
};

// A position keyword with an offset ("B-20", "CX+5", "R", "12") against the
// reference area.
double ParseSkinImagePosition(const char* text, const SkinRect& reference);

class CSkinImageList
{
public:
    CSkinImageList();
    ~CSkinImageList();
    CSkinImageList(const CSkinImageList&) = delete;
    CSkinImageList& operator=(const CSkinImageList&) = delete;

    void Clear() { m_items.clear(); }
    bool LoadFromSkin(const CSkinManager& manager, const SkinRect& viewClient, int statusBarHeight,
                      const char* tag, const char* id);
    const std::vector<std::unique_ptr<CSkinImageV2>>& Items() const { return m_items; }
#ifdef _WIN32
    // The view's own client area; the status bar's height for main-view images.
    bool LoadFromSkin(CSkinManager& manager, CWnd* view, const char* tag, const char* id,
                      int statusBarHeight = 0);
    // Every item laid out and drawn, magenta transparent.
    void Draw(HDC dc, CWnd* view);
#endif

private:
    std::vector<std::unique_ptr<CSkinImageV2>> m_items;
};
