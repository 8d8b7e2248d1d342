#pragma once
// Test support: a folder made empty for a test, whatever an earlier run left
// in it (created when missing).
#include <filesystem>
#include <system_error>

#include "framework/String.h"

inline void MakeEmptyFolder(const CString& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder.GetString(), ignored);
    std::filesystem::create_directories(folder.GetString(), ignored);
}
