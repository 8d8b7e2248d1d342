#pragma once
// Display pictures on disk: the own pictures (96 x 96 PNG files made from
// whatever image the user imports) and the contacts' pictures received from
// other clients. File names come from user names and picture names, which
// other people choose: only names of the registration's character set are
// used as they stand; any other (a path, a device name, dots only) becomes a
// hash, so no name can leave its folder. Received pictures are bounded and
// must decode before they are kept.
// GUI thread (GDI+ through CGdiImage). Windows only, but for the name rule.
#include <cstdint>
#include <string>

namespace display_pictures {

constexpr int kPictureSide = 96;
// A picture of this size or more is neither sent nor accepted.
constexpr uint64_t kMaxPictureBytes = 51200;
// The largest file the import decodes.
constexpr uint64_t kMaxImportBytes = 16u * 1024 * 1024;

bool IsAcceptableSize(uint64_t bytes);

// A file title that stays in its folder: '*' becomes '@' as it always has;
// a name of the registration's characters (not dots only, not a device name
// of Windows) stays, any other becomes "x" and 16 hexadecimal digits of its
// MD5. Portable.
std::string SafeFileTitle(const std::string& name);

// "<folder>\<safe title>.png"
std::string PicturePath(const std::string& folder, const std::string& name);

// Loads the image (any format GDI+ reads, at most kMaxImportBytes), takes
// its centred square, scales it to 96 x 96 and saves it as PNG under the
// picture name in the folder; the path written, or "" on failure.
std::string ImportPicture(const char* sourcePath, const std::string& folder, const std::string& pictureName);

// A contact's picture as it came from the peer: kept as "<folder>\<user>.png"
// only when smaller than the limit and a PNG that decodes. The path, or "".
std::string StoreReceivedPicture(const void* bytes, uint64_t size, const std::string& folder,
                                 const std::string& userName);

// A contact's picture as it arrived in the staging file: moved over the
// target only when smaller than the limit and a PNG that decodes; the staging
// file is gone afterwards either way.
bool KeepReceivedPicture(const char* stagedPath, const char* targetPath);

// The 32-bit sum of every byte of the file (each unsigned); false when unreadable.
bool FileByteSum(const char* path, uint32_t& sum);

} // namespace display_pictures
