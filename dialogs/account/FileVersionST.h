#pragma once
// The process-wide reader of the running program's own version resource, from
// which every part of the program takes the product names and version.
#include "foundation/FileVersion.h"

class CFileVersionST : public CFileVersion
{
public:
    // Built on first use (reading the running program's file), destroyed at exit.
    static CFileVersionST& GetInstance();

    // "ProductVersion" and "SpecialBuild"; empty when the resource or value is missing.
    CString GetProductVersionText() { return GetValue("ProductVersion"); }
    CString GetSpecialBuildText() { return GetValue("SpecialBuild"); }

private:
    CFileVersionST() = default;
};
