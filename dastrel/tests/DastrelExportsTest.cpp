// The library's boundary as the program sees it: the export table of the
// built file, the version, and the start/stop rules of the exports.
#include "dastrel/tests/DastrelHarness.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace dastrel_test;

namespace {

// The names of a PE file's export directory, read from the file itself.
std::vector<std::string> ExportNames(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto at = [&](std::size_t offset, std::size_t size) -> const char* {
        return offset + size <= bytes.size() ? bytes.data() + offset : nullptr;
    };
    std::vector<std::string> names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return names;
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64)));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return names;
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        at(dos->e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader,
           nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER)));
    if (!sections)
        return names;
    auto fileOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress &&
                rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return bytes.size();
    };
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        at(fileOffset(dir.VirtualAddress), sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (!dir.VirtualAddress || !exports)
        return names;
    const auto* nameRvas =
        reinterpret_cast<const DWORD*>(at(fileOffset(exports->AddressOfNames), exports->NumberOfNames * 4));
    for (DWORD i = 0; nameRvas && i < exports->NumberOfNames; ++i) {
        const std::size_t offset = fileOffset(nameRvas[i]);
        if (const char* name = at(offset, 1))
            names.emplace_back(name, strnlen(name, bytes.size() - offset));
    }
    names.push_back("(functions: " + std::to_string(exports->NumberOfFunctions) + ")");
    return names;
}

} // namespace

TEST(DastrelExports, ExactlyTheFourNamesAreExported)
{
    EXPECT_EQ((std::vector<std::string>{"_GetVersion", "_IsRunning", "_Start", "_Stop", "(functions: 4)"}),
              ExportNames(ModuleFolder() + "Dastrel.dll"));
}

TEST(DastrelExports, VersionOfTheShippedLibrary)
{
    ASSERT_TRUE(Dastrel().getVersion);
    int major = 0, minor = 0, build = 0;
    EXPECT_TRUE(Dastrel().getVersion(&major, &minor, &build));
    EXPECT_EQ(1, major);
    EXPECT_EQ(2, minor);
    EXPECT_EQ(6, build);
}

using DastrelLifecycle = DastrelTest;

TEST_F(DastrelLifecycle, StopAndIsRunningWithoutAWorker)
{
    EXPECT_FALSE(Dastrel().isRunning(0));
    EXPECT_FALSE(Dastrel().stop());
    EXPECT_EQ(0u, m_recorder.Size());
}

TEST_F(DastrelLifecycle, OneWorkerAtATimeAndAnotherRunAfterTheEnd)
{
    AddContact(L"Anna", {{PR_HOME_TELEPHONE_NUMBER_W, L"111"}});
    // The worker is held before its first read, so it surely still runs.
    TestMapiHoldStep(TestMapiStepContentsTable);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Dastrel().isRunning(0));
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    CRecorder other;
    EXPECT_FALSE(Dastrel().start(&other, &CRecorder::Callback));
    TestMapiReleaseHold();
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventContactsComplete, 1));
    StopAndWait();
    EXPECT_EQ(0u, other.Size()) << "the running worker keeps its call-back";

    // Ended and reaped: a second call does not wait, a stop does nothing.
    EXPECT_FALSE(Dastrel().isRunning(0));
    EXPECT_FALSE(Dastrel().stop());

    // A new run starts without a previous list: everyone arrives again.
    m_recorder.Clear();
    StartAndRead();
    EXPECT_EQ((std::vector<std::string>{"2 Anna 111/2", "6"}), m_recorder.Described());
    StopAndWait();
}

TEST_F(DastrelLifecycle, AStopAskedWhileARunEndsOnAnErrorDoesNotEndTheNextRun)
{
    // The store cannot be opened; the stop arrives while the worker cleans up.
    TestMapiFailStep(TestMapiStepOpenStore, 0, 1);
    TestMapiHoldStep(TestMapiStepOpenStore);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    EXPECT_TRUE(Dastrel().stop());
    TestMapiReleaseHold();
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventStopped, 1));
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ((std::vector<std::string>{"1 103 Unable to open the messagestore", "5"}),
              m_recorder.Described());

    m_recorder.Clear();
    StartAndRead();
    AddContact(L"Late");
    Refresh();
    EXPECT_EQ((std::vector<std::string>{"6", "2 Late", "6"}), m_recorder.Described());
    StopAndWait();
}

// A host may unload the library while its worker runs (right after _Start,
// say), though the program's own loader stops it first. The worker keeps the
// library loaded: it reads on, hears the folder's changes, and the library
// goes only once the worker has ended.
TEST_F(DastrelLifecycle, AHostUnloadingItWhileTheWorkerRunsLeavesItLoadedUntilTheEnd)
{
    // A module of its own: a copy under another name, which no other test holds.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string name = "DastrelUnloaded" + std::to_string(GetCurrentProcessId()) + ".dll";
    const std::string copy = std::string(temp) + name;
    ASSERT_TRUE(CopyFileA((ModuleFolder() + "Dastrel.dll").c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(nullptr, module);
    const auto start =
        reinterpret_cast<DastrelStartFn>(reinterpret_cast<void*>(GetProcAddress(module, "_Start")));
    const auto stop =
        reinterpret_cast<DastrelStopFn>(reinterpret_cast<void*>(GetProcAddress(module, "_Stop")));
    const auto isRunning =
        reinterpret_cast<DastrelIsRunningFn>(reinterpret_cast<void*>(GetProcAddress(module, "_IsRunning")));
    ASSERT_TRUE(start && stop && isRunning);

    AddContact(L"Anna", {{PR_HOME_TELEPHONE_NUMBER_W, L"111"}});
    TestMapiHoldStep(TestMapiStepContentsTable);
    ASSERT_TRUE(start(&m_recorder, &CRecorder::Callback));
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    FreeLibrary(module);
    EXPECT_EQ(module, GetModuleHandleA(name.c_str())) << "unloaded under its running worker";
    TestMapiReleaseHold();
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventContactsComplete, 1));
    // A change of the folder reaches the worker, whose library is still there.
    AddContact(L"Bert");
    Refresh();
    EXPECT_EQ((std::vector<std::string>{"2 Anna 111/2", "6", "2 Bert", "6"}), m_recorder.Described());

    // A host that comes back holds it again; the worker's end lets go of its own hold.
    ASSERT_EQ(module, LoadLibraryA(copy.c_str()));
    EXPECT_TRUE(stop());
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventStopped, 1));
    EXPECT_FALSE(isRunning(kWaitMs));
    FreeLibrary(module);
    EXPECT_EQ(nullptr, GetModuleHandleA(name.c_str())) << "the library stayed after its worker ended";
    DeleteFileA(copy.c_str());
}
