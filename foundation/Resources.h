#pragma once
// Collects every user-interface text of a program file's resources (dialog
// captions and control texts, menu texts, string tables) for translation.
// The file is loaded as data: none of its code runs.
#include "framework/Handles.h"
#include "framework/StringArray.h"

class CResources
{
public:
    CResources() = default;
    CResources(const CResources&) = delete;
    CResources& operator=(const CResources&) = delete;
    virtual ~CResources() { Unload(); }

    // True when the resources could be walked; the texts are in m_texts, in the
    // order found, converted to the system code page.
    bool Load(const char* path);
    void Unload();

    CStringArray m_texts;

private:
    bool m_loaded = false;
    CUniqueModule m_module;
};
