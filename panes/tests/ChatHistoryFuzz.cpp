// The chat history writer on arbitrary history files: a file it can read
// keeps every row it had, the new text is added after them and the result
// reads again; a file it cannot read is put aside whole and a new one made;
// a second writer reading the result changes none of the rows it finds.
// The files live in memory (/dev/shm where there is one): the writer flushes
// every file to the disk, and a disk's flush per input would make the run
// measure the disk.

#include "panes/ChatHistory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path g_folder;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a value becomes once written: a lenient reader lets through controls
// (raw or as references) that XML has no form for; the writer leaves them out.
std::string Written(const std::string& value)
{
    std::string out;
    for (const char c : value)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\r' || c == '\n')
            out += c;
    return out;
}

bool SameRow(const chat_history::TRow& written, const chat_history::TRow& read)
{
    return written.date == Written(read.date) && written.time == Written(read.time) &&
           written.historyId == read.historyId && written.from == Written(read.from) &&
           written.to == Written(read.to) && written.text == Written(read.text);
}

std::unique_ptr<CChatHistory> MakeWriter()
{
    auto writer = std::make_unique<CChatHistory>([](const CString&, CString& folder) {
        folder = g_folder.string().c_str();
        return true;
    });
    writer->SetKeepHistory(true);
    return writer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path memory("/dev/shm");
    g_folder = (fs::is_directory(memory) ? memory : fs::temp_directory_path()) /
               ("fuzz-chat-history-" + std::to_string(getpid()));
    fs::create_directories(g_folder);
    // A folder left in memory would hold its memory until the machine restarts.
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fs::remove_all(g_folder);
    fs::create_directories(g_folder);
    const fs::path file = g_folder / "ChatHistory_bob.xml";
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary) << input;

    std::string user;
    std::vector<chat_history::TRow> before, after, again;
    const bool readable = chat_history::ReadRows(input, user, before);

    std::unique_ptr<CChatHistory> writer = MakeWriter();
    int id = -1;
    if (!writer->AddMessage(id, "alice", "bob", "A <&>", "B \"'\r\n", "text \x01<]]>&"))
        abort();
    if (!chat_history::ReadRows(Read(file), user, after))
        abort();
    if (!readable) {
        if (after.size() != 1 || Read(g_folder / "ChatHistory_bob.xml.damaged-1") != input)
            abort();
    } else {
        if (after.size() != before.size() + 1)
            abort();
        // The new row is the last of its conversation; the rest keep their order.
        size_t j = 0;
        bool seenNew = false;
        for (const chat_history::TRow& row : after) {
            if (!seenNew && row.historyId == id && row.text == "text <]]>&" &&
                (j == before.size() || before[j].historyId != id)) {
                seenNew = true;
                continue;
            }
            if (j >= before.size() || !SameRow(row, before[j]))
                abort();
            ++j;
        }
        if (!seenNew)
            abort();
    }
    // Another writer reads the result as it is.
    std::unique_ptr<CChatHistory> second = MakeWriter();
    int otherId = -1;
    if (!second->AddMessage(otherId, "alice", "bob", "C", "D", "more") ||
        !chat_history::ReadRows(Read(file), user, again) || again.size() != after.size() + 1)
        abort();
    return 0;
}
