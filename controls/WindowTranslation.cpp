#include "controls/WindowTranslation.h"

namespace {
TranslateWindowFunction g_translate = nullptr; // set once at start-up, on the GUI thread
}

void SetWindowTranslator(TranslateWindowFunction translate)
{
    g_translate = translate;
}

void TranslateWindowTexts(CWnd* window, bool again)
{
    if (g_translate && window)
        g_translate(window, again);
}
