/*
 * Records a picture's name and copies its size from the skin manager, holding no pixels itself.
 */
#include "skin/SkinImage.h"

#include "controls/GdiImage.h"
#include "skin/SkinManager.h"

void CSkinImage::SetFile(const char* name)
{
    m_file = name ? name : "";
    // Zeroed first so a failed lookup cannot leave the previous picture's size.
    m_width = m_height = 0;
    if (const CGdiImage* image = CSkinManager::GetInstance().FindImage(m_file)) {
        m_width = static_cast<int>(image->GetWidth());
        m_height = static_cast<int>(image->GetHeight());
    }
}

void CSkinImage::SetBitmap(HBITMAP bitmap, COLORREF)
{
    if (bitmap)
        m_file.Empty();
}
