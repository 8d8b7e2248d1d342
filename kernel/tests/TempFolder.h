#pragma once
// Test support: a folder of its own below the system's temporary folder,
// removed with everything in it at the end; it can stand in as the per-user
// data folder (one at a time).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "framework/String.h"
#include "kernel/UserFiles.h"

class TempFolder
{
public:
    TempFolder()
    {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = std::filesystem::temp_directory_path() /
                 ("brivora-kernel-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        if (s_current == this)
            s_current = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    CString Path() const { return CString(m_path.string().c_str()); }
    bool IsFolder(const char* below) const { return std::filesystem::is_directory(m_path / below); }
    bool IsFile(const char* below) const { return std::filesystem::is_regular_file(m_path / below); }

    // A provider of the per-user data folder that answers with this folder.
    UserDataDirectoryProvider Provider()
    {
        s_current = this;
        return [](CString& folder) {
            if (s_current == nullptr)
                return false;
            folder = s_current->Path();
            return true;
        };
    }

private:
    std::filesystem::path m_path;
    static inline TempFolder* s_current = nullptr;
};
