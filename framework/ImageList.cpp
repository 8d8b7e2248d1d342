/*
 * Wraps a common controls image list in an object that destroys it unless the handle was detached.
 * Both Create functions hand their new list to Attach, while FromHandle borrows a list through a
 * per-thread map of temporary wrappers. DeleteTempImageLists empties that map for the calling
 * thread, after which pointers from FromHandle are dead.
 */
#include "framework/ImageList.h"
#include "framework/PerThread.h"

#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/HandleMap.h"
#include "framework/Wnd.h"

IMPLEMENT_DYNCREATE(CImageList, CObject)

namespace {
framework::TempMap<CImageList, HIMAGELIST>& TempLists()
{
    return framework::PerThread<framework::TempMap<CImageList, HIMAGELIST>>();
}
} // namespace

void framework::DeleteTempImageLists()
{
    // The wrapper's destructor would destroy the borrowed list, so the handle is taken out first.
    TempLists().Clear([](CImageList& list) { list.Detach(); });
}

CImageList* PASCAL CImageList::FromHandle(HIMAGELIST hImageList)
{
    if (!hImageList)
        return nullptr;
    // The lambda runs for a handle not yet in the map; later calls return the same wrapper.
    return TempLists().Get(hImageList, [](HIMAGELIST h) {
        auto list = std::make_unique<CImageList>();
        list->m_hImageList = h;
        return list;
    });
}

BOOL CImageList::Attach(HIMAGELIST hImageList)
{
    // An object that already holds a list keeps it and answers FALSE.
    if (!hImageList || m_hImageList)
        return FALSE;
    m_hImageList = hImageList;
    return TRUE;
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow)
{
    AfxInitCommonControls();
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask)
{
    AfxInitCommonControls();
    // The bitmap's width sets the number of images: 64 pixels with cx 16 gives four.
    // LR_CREATEDIBSECTION keeps the bitmap's own colours instead of converting them to the
    // display's.
    return Attach(ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nBitmapID), cx, nGrow, crMask,
                                       IMAGE_BITMAP, LR_CREATEDIBSECTION));
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    // Detached first, so the destructor cannot destroy the list a second time.
    return ImageList_Destroy(Detach());
}

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask)
{
    // Returns the index of the first new image, or -1 on failure. The list copies the pixels, so
    // the caller keeps both bitmaps; the mask may be null.
    return ImageList_Add(m_hImageList, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr,
                         pbmMask ? static_cast<HBITMAP>(*pbmMask) : nullptr);
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask)
{
    // The mask is made from the image: pixels of colour crMask become transparent.
    return ImageList_AddMasked(m_hImageList, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr, crMask);
}

BOOL CImageList::Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask)
{
    return ImageList_Replace(m_hImageList, nImage, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr,
                             pbmMask ? static_cast<HBITMAP>(*pbmMask) : nullptr);
}

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle)
{
    // pDC must not be null; pt is where the image's upper left corner goes.
    return ImageList_Draw(m_hImageList, nImage, pDC->m_hDC, pt.x, pt.y, nStyle);
}
