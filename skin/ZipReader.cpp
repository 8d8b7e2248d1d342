/*
 * Opens a zip archive through minizip, from a path or a block of memory, and finds and unpacks its
 * items by name. Both open calls close the previous archive and end in Finish, which walks the
 * directory against the limits and closes again if one is broken. Lookups walk the directory from
 * its start and move the single cursor inside m_zip, even in const methods; Extract reads the item
 * that Locate left current. Close releases the handle and the stream but keeps m_error and the
 * limits.
 */
#include "skin/ZipReader.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

// The memory reader behind OpenMemory: minizip reads through these
// call-backs, so an archive in a resource never touches a file.
struct CZipReader::MemoryStream
{
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    // Stays between 0 and size: reads stop at the end, and seeks beyond it are refused.
    uint64_t position = 0;
};

namespace {

// opaque is the MemoryStream set in OpenMemory; returning it makes it the stream argument of the
// other call-backs.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int mode)
{
    // read only
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return opaque;
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* s = static_cast<CZipReader::MemoryStream*>(stream);
    // A read near the end comes back short: with size 100 and position 90, a request for 20 bytes
    // copies 10 and returns 10.
    const uint64_t left = s->position < s->size ? s->size - s->position : 0;
    const uint64_t count = std::min<uint64_t>(size, left);
    if (count)
        std::memcpy(buffer, s->data + s->position, static_cast<size_t>(count));
    s->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream)
{
    return static_cast<CZipReader::MemoryStream*>(stream)->position;
}

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<CZipReader::MemoryStream*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->size;
        break;
    default:
        return -1;
    }
    // offsets are unsigned: anything past the end (a wrapped negative too) is refused
    if (base > s->size || offset > s->size - base)
        return -1;
    // The sum cannot wrap, as the check above holds it to size: with size 100 and position 40, an
    // offset of 60 lands on the end and 61 is refused.
    const uint64_t target = base + offset;
    s->position = target;
    return 0;
}

int ZCALLBACK MemoryClose(voidpf, voidpf)
{
    // The stream belongs to the reader, which deletes it after unzClose.
    return 0;
}

int ZCALLBACK MemoryError(voidpf, voidpf)
{
    return 0;
}

char Lower(char c)
{
    // Only ASCII letters are folded, whatever the locale; other bytes have to match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (Lower(*a) != Lower(*b))
            return false;
    }
    // True only if both strings ended together: "skin" against "skin.xml" stops with a terminator
    // against a dot.
    return *a == *b;
}

unzFile Zip(void* handle)
{
    return static_cast<unzFile>(handle);
}

// The current item's stored name and declared size.
bool CurrentItem(unzFile zip, char (&name)[512], unz_file_info64* info)
{
    // The null pointers with size 0 tell minizip to leave out the extra field and the comment.
    return unzGetCurrentFileInfo64(zip, info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK;
}

} // namespace

bool IsSafeSkinItemName(const char* name)
{
    if (!name || !*name)
        return false;
    const size_t length = std::strlen(name);
    if (length >= 260 || name[0] == '/' || name[0] == '\\')
        return false;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == ':')
            return false;
    }
    // every component between separators
    const char* start = name;
    // The terminator closes a component just as a separator does, so the last one is tested too:
    // "ui/.." is refused, while "a..b" and "..." pass.
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - start == 2 && start[0] == '.' && start[1] == '.')
                return false;
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    return true;
}

CZipReader::CZipReader() = default;

CZipReader::~CZipReader()
{
    Close();
}

void CZipReader::SetLimits(uint64_t itemLimit, uint64_t totalLimit)
{
    m_itemLimit = itemLimit;
    m_totalLimit = totalLimit;
}

bool CZipReader::OpenFile(const char* path)
{
    Close();
    if (!path || !*path) {
        m_error = "no archive path";
        return false;
    }
    m_zip = unzOpen64(path);
    if (!m_zip) {
        m_error.Format("\"%s\" is not a readable zip archive", path);
        return false;
    }
    // Kept for CopyFrom; if Finish refuses the archive, its Close empties the path again.
    m_path = path;
    return Finish(true);
}

bool CZipReader::OpenMemory(const void* block, size_t size)
{
    Close();
    if (!block || size == 0) {
        m_error = "empty archive block";
        return false;
    }
    // Owned by the reader and needed for as long as m_zip is open, since each read goes through
    // it.
    m_stream = new MemoryStream;
    m_stream->data = static_cast<const unsigned char*>(block);
    m_stream->size = size;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    functions.opaque = m_stream;
    // minizip copies the function table, so the local one may go out of scope.
    m_zip = unzOpen2_64("", &functions);
    if (!m_zip) {
        m_error = "the archive block is not a zip archive";
        // There is no handle to close at this point, so the stream is freed directly.
        delete m_stream;
        m_stream = nullptr;
        return false;
    }
    // Set only after a successful open; CopyFrom prefers the block to the path when it reopens the
    // source.
    m_block = block;
    m_blockSize = size;
    return Finish(true);
}

// Checks the directory against the limits before anything is read from it.
bool CZipReader::Finish(bool)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(Zip(m_zip), &global) != UNZ_OK) {
        m_error = "the archive directory cannot be read";
        Close();
        return false;
    }
    if (global.number_entry > kMaxItems) {
        m_error.Format("the archive holds %I64u items (at most %d)",
                       static_cast<unsigned long long>(global.number_entry), static_cast<int>(kMaxItems));
        Close();
        return false;
    }
    uint64_t total = 0;
    size_t seen = 0;
    for (int status = unzGoToFirstFile(Zip(m_zip)); status == UNZ_OK; status = unzGoToNextFile(Zip(m_zip))) {
        char name[512];
        unz_file_info64 info{};
        if (!CurrentItem(Zip(m_zip), name, &info)) {
            m_error = "an item of the archive directory cannot be read";
            Close();
            return false;
        }
        // Counted here as well, so that the bound holds for the items the walk really yields and
        // not just for the number the directory states.
        if (++seen > kMaxItems) {
            m_error = "the archive holds too many items";
            Close();
            return false;
        }
        if (info.uncompressed_size > m_itemLimit) {
            m_error.Format("item \"%s\" declares %I64u bytes (at most %I64u)", name,
                           static_cast<unsigned long long>(info.uncompressed_size),
                           static_cast<unsigned long long>(m_itemLimit));
            Close();
            return false;
        }
        total += info.uncompressed_size;
        // Tested after each item: with the default limits four items of 16 MiB add up to exactly
        // 64 MiB and pass, and one further byte is refused.
        if (total > m_totalLimit) {
            m_error.Format("the archive's items add up to more than %I64u bytes",
                           static_cast<unsigned long long>(m_totalLimit));
            Close();
            return false;
        }
    }
    m_error.Empty();
    return true;
}

bool CZipReader::CopyFrom(const CZipReader& other)
{
    // Without this test, Close would drop the very source that is to be reopened.
    if (&other == this)
        return IsOpen();
    Close();
    if (!other.IsOpen()) {
        m_error = "the other archive is not open";
        return false;
    }
    // Taken over before the open, because Finish checks the directory against them.
    m_itemLimit = other.m_itemLimit;
    m_totalLimit = other.m_totalLimit;
    if (other.m_block)
        return OpenMemory(other.m_block, other.m_blockSize);
    if (!other.m_path.IsEmpty())
        return OpenFile(other.m_path);
    m_error = "the other archive has no source";
    return false;
}

void CZipReader::Close()
{
    // The handle goes first, as it still refers to the stream. A second Close does nothing, since
    // the pointers are null by then.
    if (m_zip)
        unzClose(Zip(m_zip));
    m_zip = nullptr;
    delete m_stream;
    m_stream = nullptr;
    m_path.Empty();
    m_block = nullptr;
    m_blockSize = 0;
}

// Walks the directory in archive order and takes the first match, so of two items with the same
// name the earlier counts. It leaves the cursor on that item, which Extract depends on. Separators
// are compared as stored: "ui/a.bmp" does not find "ui\a.bmp".
bool CZipReader::Locate(const char* name, uint64_t* size) const
{
    if (!m_zip || !name || !IsSafeSkinItemName(name))
        return false;
    for (int status = unzGoToFirstFile(Zip(m_zip)); status == UNZ_OK; status = unzGoToNextFile(Zip(m_zip))) {
        char stored[512];
        unz_file_info64 info{};
        if (!CurrentItem(Zip(m_zip), stored, &info))
            return false;
        if (IsSafeSkinItemName(stored) && EqualNoCase(stored, name)) {
            *size = info.uncompressed_size;
            return true;
        }
    }
    return false;
}

bool CZipReader::GetItemSize(const char* name, uint64_t* size) const
{
    uint64_t found = 0;
    if (!Locate(name, &found))
        return false;
    *size = found;
    return true;
}

bool CZipReader::Extract(const char* name, void* buffer, uint64_t* size) const
{
    uint64_t declared = 0;
    if (!buffer || !size || !Locate(name, &declared)) {
        m_error.Format("no item \"%s\"", name ? name : "");
        return false;
    }
    // Compared with the declared size before the item is opened, so a refusal leaves the buffer
    // untouched.
    if (*size < declared) {
        m_error.Format("item \"%s\" is larger than its buffer", name);
        return false;
    }
    if (unzOpenCurrentFile(Zip(m_zip)) != UNZ_OK) {
        m_error.Format("item \"%s\" cannot be opened", name);
        return false;
    }
    char* out = static_cast<char*>(buffer);
    uint64_t done = 0;
    bool failed = false;
    while (done < declared) {
        // At most 1 MiB per call, which fits both the unsigned length and the int result: an item
        // of 2.5 MiB takes at least three reads.
        const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(declared - done, 1u << 20));
        const int got = unzReadCurrentFile(Zip(m_zip), out + done, chunk);
        // 0 means the data ended before the declared size, and a negative value is an error from
        // minizip.
        if (got <= 0) {
            failed = true;
            break;
        }
        done += static_cast<uint64_t>(got);
    }
    // nothing beyond the declared size, and the checksum of what came out
    if (!failed) {
        char extra;
        if (unzReadCurrentFile(Zip(m_zip), &extra, 1) != 0)
            failed = true;
    }
    // minizip reports the checksum here, and only for an item read to its end. Called after a
    // failed read too, or the item would stay open.
    const int closed = unzCloseCurrentFile(Zip(m_zip));
    if (failed || done != declared || closed != UNZ_OK) {
        m_error.Format("item \"%s\" did not come out whole (%I64u of %I64u bytes%s)", name,
                       static_cast<unsigned long long>(done), static_cast<unsigned long long>(declared),
                       closed == UNZ_CRCERROR ? ", bad checksum" : "");
        return false;
    }
    *size = declared;
    m_error.Empty();
    return true;
}

// Looks the item up twice, first for the size of the vector and then in Extract, which sets the
// cursor anew.
bool CZipReader::ReadItem(const char* name, std::vector<char>* out) const
{
    out->clear();
    uint64_t size = 0;
    if (!GetItemSize(name, &size)) {
        m_error.Format("no item \"%s\"", name ? name : "");
        return false;
    }
    out->resize(static_cast<size_t>(size));
    if (!Extract(name, out->data(), &size)) {
        out->clear();
        return false;
    }
    return true;
}

bool CZipReader::FindItemFolder(const char* name, CString* folder) const
{
    if (!m_zip || !name)
        return false;
    for (int status = unzGoToFirstFile(Zip(m_zip)); status == UNZ_OK; status = unzGoToNextFile(Zip(m_zip))) {
        char stored[512];
        unz_file_info64 info{};
        if (!CurrentItem(Zip(m_zip), stored, &info))
            return false;
        if (!IsSafeSkinItemName(stored))
            continue;
        const char* slash = std::strrchr(stored, '/');
        const char* backslash = std::strrchr(stored, '\\');
        // The later of the two separators ends the folder, since stored names may use either or
        // mix them.
        const char* last = std::max(slash, backslash);
        // For "ui/main/skin.xml" this is the text from index 8, so the folder becomes the first 8
        // characters, "ui/main/". The comparison covers the file name alone; a name with a folder
        // in it matches nothing.
        const char* file = last ? last + 1 : stored;
        if (EqualNoCase(file, name)) {
            *folder = CString(stored, static_cast<int>(file - stored));
            return true;
        }
    }
    return false;
}

std::vector<CString> CZipReader::ItemNames() const
{
    std::vector<CString> names;
    if (!m_zip)
        return names;
    for (int status = unzGoToFirstFile(Zip(m_zip)); status == UNZ_OK; status = unzGoToNextFile(Zip(m_zip))) {
        char stored[512];
        unz_file_info64 info{};
        // An unreadable entry ends the list; the names found so far are still returned.
        if (!CurrentItem(Zip(m_zip), stored, &info))
            break;
        if (IsSafeSkinItemName(stored))
            names.emplace_back(stored);
    }
    return names;
}
