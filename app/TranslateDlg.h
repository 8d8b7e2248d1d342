#pragma once
// CTranslateDlg: the modeless language editor. It lists every English text of
// the program with its translation from a language file, lets the user edit
// them, and saves a ".lang" file or exchanges the pairs with a spreadsheet as
// CSV. Windows only; GUI thread.
#include <functional>
#include <string>
#include <vector>

#include "app/LanguageFile.h"
#include "app/LanguageList.h"
#include "app/TranslationCsv.h"
#include "controls/DialogResizer.h"
#include "framework/Dialog.h"

class CTranslateDlg : public CDialog
{
public:
    explicit CTranslateDlg(CWnd* owner = nullptr);

    void ToggleVisible();
    // After a language change: the list of languages and the editor's own texts.
    void Retranslate();
    bool IsShown() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void OnOK() override {}     // Enter commits the translation being edited (PreTranslateMessage)
    void OnCancel() override {} // modeless: only closing ends it, through OnClose

    // The file dialogs and message boxes; unset: the common file dialog and
    // the message box over the editor (tests answer them).
    std::function<bool(bool save, const char* filter, const char* extension, CString& path)> m_askFile;
    std::function<int(const CString& text, const char* caption, UINT type)> m_message;
    // The owner translates its windows again and remembers the language file
    // (the editor's caption when it has none).
    std::function<void(const CString& selectedFile)> m_applyLanguage;
    // The texts to offer; empty: ProgramSourceTexts().
    std::vector<CString> m_sourceTexts;
    // The languages "Available languages" offers: the main window's list,
    // the custom file it holds included. Taken again at the opening and at
    // every Retranslate, and kept, so that a choice loads the file it showed;
    // unset: none.
    std::function<CLanguageList()> m_languageList;

    bool LoadFile(const CString& path);
    bool SaveToFile();
    bool IsChanged() const { return m_changed; }
    const std::vector<TTranslationRow>& Rows() const { return m_rows; }

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnSize(UINT type, int width, int height);
    // The size grip in the corner: drawn, its cursor, a drag from it.
    afx_msg void OnPaint();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnItemChangedList(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClickList(NMHDR* header, LRESULT* result);
    afx_msg void OnHeaderItemClick(NMHDR* header, LRESULT* result);
    afx_msg void OnSelChangeLanguages();
    afx_msg void OnChangeLanguageName();
    afx_msg void OnOpen();
    afx_msg void OnSave();
    afx_msg void OnSaveAs();
    afx_msg void OnExport();
    afx_msg void OnImport();
    afx_msg void OnActivate();
    DECLARE_MESSAGE_MAP()

private:
    void FillList();
    // The two columns take the list's width between them.
    void FitColumns();
    void ShowCaption();
    void FillLanguageCombo();
    void ShowRows();
    void ShowSelection();
    int Selected() const;
    // The row shown at a list position (the list may be sorted otherwise).
    int RowAt(int listIndex) const;
    static int CALLBACK CompareItems(LPARAM first, LPARAM second, LPARAM self);
    int m_sortColumn = 0;
    void Select(int index);
    void StoreTranslation(int index);
    void EmptyTranslations();
    void FillLanguageFile(CLanguageFile& file) const;
    // True when the user cancelled, or chose to save and nothing was saved.
    bool AskSaveChanges();
    bool AskFile(bool save, const char* filter, const char* extension, CString& path);
    // False when nothing was written (no file chosen, or the write failed).
    bool Save();
    bool SaveAs();
    int Message(const CString& text, const char* caption, UINT type);

    CDialogResizer m_resizer;
    std::vector<TTranslationRow> m_rows;
    CLanguageList m_languages;
    CString m_filePath;
    CString m_caption;
    bool m_changed = false;
    bool m_filling = false;
};

// Keeps the texts worth translating: no "%" alone, no "%1" inside, no "-----"
// rules, no empty or "#" texts; one of each without regard to case; sorted.
std::vector<CString> SelectSourceTexts(const std::vector<CString>& texts);
// What the editor offers when it is given no texts: every text of the
// program file's dialogs, menus and string table, with the few the program
// shows from code, kept as SelectSourceTexts keeps them.
std::vector<CString> ProgramSourceTexts();
// The text as one row of the list shows it: each line break (CR LF, CR or LF)
// a pilcrow, the stored text untouched.
std::wstring ListRowText(const CString& text);
// "name" or "name.lang" (any case) ends in ".lang" afterwards.
CString WithLanguageExtension(const CString& path);
