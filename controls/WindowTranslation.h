#pragma once
// The translation of a window's texts by the active language file. The
// application shell, which owns the language file, installs it at start-up;
// the dialog bases here call it from their initialisation. Without it texts
// stay as the templates have them.

class CWnd;

// again: false for a window's first translation, true for a re-translation
// after the language changed.
using TranslateWindowFunction = void (*)(CWnd* window, bool again);

void SetWindowTranslator(TranslateWindowFunction translate);
void TranslateWindowTexts(CWnd* window, bool again);
