/*
 * Reads, checks and writes the picture files. An import is decoded, cropped and encoded anew,
 * while a received picture keeps the sender's bytes once its size, PNG signature and a trial
 * decoding have passed. Files are read through ReadWhole, under a limit the caller sets.
 */
#include "dialogs/account/DisplayPictures.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "controls/GdiImage.h"
#include "framework/Handles.h"

namespace display_pictures {

namespace {

constexpr int kFormatPng = 3;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The limit is inclusive and is checked before the buffer is allocated. An empty file succeeds
// with no bytes; a short read fails.
bool ReadWhole(const char* path, uint64_t limit, std::vector<uint8_t>& bytes)
{
    CUniqueHandle file(
        ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE || !file)
        return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > limit)
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    if (bytes.empty())
        return true;
    DWORD read = 0;
    return ::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
           read == bytes.size();
}

} // namespace

std::string ImportPicture(const char* sourcePath, const std::string& folder, const std::string& pictureName)
{
    std::vector<uint8_t> bytes;
    if (!ReadWhole(sourcePath, kMaxImportBytes, bytes))
        return "";
    CGdiImage image;
    if (!image.LoadFromMemory(bytes.data(), bytes.size()) ||
        !image.CreateSquareThumbnail(kPictureSide, kPictureSide))
        return "";
    const std::string path = PicturePath(folder, pictureName);
    return image.Save(path.c_str(), kFormatPng) ? path : "";
}

std::string StoreReceivedPicture(const void* bytes, uint64_t size, const std::string& folder,
                                 const std::string& userName)
{
    if (bytes == nullptr || size < sizeof kPngSignature || !IsAcceptableSize(size) ||
        std::memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0)
        return "";
    CGdiImage image;
    // Decoded as a test; what gets written below is the received bytes, not this image.
    if (!image.LoadFromMemory(bytes, static_cast<size_t>(size)))
        return "";
    const std::string path = PicturePath(folder, userName);
    CUniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE || !file)
        return "";
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes, static_cast<DWORD>(size), &written, nullptr) || written != size)
        return "";
    return path;
}

bool KeepReceivedPicture(const char* stagedPath, const char* targetPath)
{
    std::vector<uint8_t> bytes;
    // ReadWhole's limit is inclusive, hence one byte less than the exclusive bound.
    bool good = ReadWhole(stagedPath, kMaxPictureBytes - 1, bytes) && bytes.size() >= sizeof kPngSignature &&
                std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
    if (good) {
        CGdiImage image;
        good = image.LoadFromMemory(bytes.data(), bytes.size());
    }
    // ReadWhole has closed its handle by now; since that handle does not share deletion, the move
    // would fail while it was open.
    good = good && ::MoveFileExA(stagedPath, targetPath, MOVEFILE_REPLACE_EXISTING);
    // A failed move ends here too: the staging file goes and the former picture stays.
    if (!good)
        ::DeleteFileA(stagedPath);
    return good;
}

bool FileByteSum(const char* path, uint32_t& sum)
{
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, kMaxImportBytes, bytes))
        return false;
    // Cannot overflow: 16777216 bytes of 255 add up to 4278190080, which still fits 32 bits.
    uint32_t total = 0;
    for (uint8_t b : bytes)
        total += b;
    sum = total;
    return true;
}

} // namespace display_pictures
