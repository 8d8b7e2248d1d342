// File transfer between two clients in one process over a connected P2P
// session (CLoopbackLink): sizes around the block size and several megabytes
// arrive byte for byte; reject, cancel and a dropped link end both sides; a
// receiver refuses what it must not take.
#include "p2p/P2PFileTransfer.h"
#include "p2p/tests/LoopbackSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x4243));

// GetTempPathA ends the path with a backslash, so a file name can be appended directly. If the
// call fails, the zeroed buffer gives an empty string.
std::string TempFolder()
{
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    return folder;
}

// A file that cannot be opened reads as an empty vector, the same as a file of size 0.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One side's owner: records the codes; a receiver accepts into its target
// (or rejects), and deletes the transfer at its end as the real owner does.
struct TOwner
{
    CLoopbackHost* host = nullptr;
    CP2PFileTransfer* transfer = nullptr;
    std::vector<int> codes;
    CP2PFileTransfer::TOffer offer{};
    std::string target;
    bool accept = true;
    uint32_t maximum = CP2PFileTransfer::kLargestFile;
    uint32_t bytesDoneAtEnd = 0;

    static void OnCode(void* context, int code, const void* data)
    {
        auto* self = static_cast<TOwner*>(context);
        self->codes.push_back(code);
        if (code == CP2PFileTransfer::kOffered) {
            // data is read as a TOffer for this code alone. It is copied so that the test can look
            // at the offer after the transfer is gone.
            self->offer = *static_cast<const CP2PFileTransfer::TOffer*>(data);
            if (self->accept)
                self->transfer->Accept(self->target.c_str());
            else
                self->transfer->Reject();
        } else if (code == CP2PFileTransfer::kFailed || code == CP2PFileTransfer::kCompleted) {
            // Read before the delete. The transfer is deleted inside its own call-back, so it must
            // not touch its members after reporting an end.
            self->bytesDoneAtEnd = self->transfer->GetBytesDone();
            delete self->transfer;
            // A null pointer lets the next 319 make a new transfer and makes the fixture's delete
            // do nothing.
            self->transfer = nullptr;
        }
    }
    // A message observer of the receiving session: a 319 makes the transfer.
    static void OnMessage(void* context, int32_t callId, const CVoipSignalingMessageV2& message)
    {
        auto* self = static_cast<TOwner*>(context);
        // One transfer at a time: a further 319 is ignored while one is running.
        if (message.m_Header.messageType != 319 || self->transfer != nullptr)
            return;
        self->transfer = new CP2PFileTransfer(*self->host, nullptr, &TOwner::OnCode, self);
        // The limit must be in place before OnRemoteStart, which is where an offer that is too
        // large is refused.
        self->transfer->SetMaximumSize(self->maximum);
        // May end the transfer at once and delete it through OnCode, so nothing may use the
        // pointer after this call.
        self->transfer->OnRemoteStart(callId, message);
    }
};

class P2PFileTransferPair : public ::testing::Test
{
protected:
    // Each test starts with a connected session. The first Pump delivers the 301, which makes the
    // session at bob; after Accept the second one carries the answer and brings the link up. The
    // hosts are declared before the link because the link stores references to them and sets their
    // link pointers.
    P2PFileTransferPair() : link(alice, bob)
    {
        a = new CP2PSession(alice, kWindow, 0x8007);
        a->Start(CP2PSession::kTypeDisplayPicture, "bob", "", nullptr, 2000);
        link.Pump();
        b = bob.Session(bob.lastInbound);
        b->Accept(2000);
        link.Pump();
        sender.host = &alice;
        receiver.host = &bob;
        b->AddMessageObserver(&TOwner::OnMessage, &receiver);
        // A test may let the session delete itself. The reference then yields null, where b would
        // dangle.
        bRef = b->GetRef();
        // The process id and the test name keep the files of parallel runs and of other tests
        // apart.
        const std::string base = TempFolder() + "brivora-ft-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        source = base + "-source.png";
        receiver.target = base + "-received.png";
    }
    ~P2PFileTransferPair() override
    {
        // The observer's context is the receiver member, which is destroyed before the host that
        // may still hold the session, so it has to be taken off first.
        if (CP2PSession* session = bRef.Get())
            session->RemoveMessageObserver(&TOwner::OnMessage, &receiver);
        DeleteFileA(source.c_str());
        DeleteFileA(receiver.target.c_str());
        // Done in the destructor body, while the hosts and sessions that the transfers use still
        // exist. After a normal end both pointers are null.
        delete sender.transfer;
        delete receiver.transfer;
    }
    std::vector<uint8_t> WriteSource(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        // Seeded with the size, so the same size gives the same bytes in each run.
        std::mt19937 generator{uint32_t(size)};
        for (uint8_t& byte : bytes)
            byte = uint8_t(generator());
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a transfer opens it.
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return bytes;
    }
    void Send(int32_t acceptTimeoutMs = -1)
    {
        sender.transfer = new CP2PFileTransfer(alice, nullptr, &TOwner::OnCode, &sender);
        sender.transfer->Start(a->m_callId, source.c_str(), acceptTimeoutMs);
    }

    CLoopbackHost alice{"alice"};
    CLoopbackHost bob{"bob"};
    CLoopbackLink link;
    CP2PSession* a = nullptr;
    CP2PSession* b = nullptr;
    CP2PSessionRef bRef;
    TOwner sender;
    TOwner receiver;
    std::string source;
};

TEST_F(P2PFileTransferPair, FilesArriveByteForByte)
{
    ASSERT_EQ(a->GetState(), CP2PSession::kConnected);
    struct TRow
    {
        size_t size;
        uint32_t senderBytesDone; // 8192 per block sent
        size_t progressCodes;     // on the receiving side
    };
    // An empty file still takes one block. 8193 bytes need two, and the sender counts whole
    // blocks: 2 * 8192 = 16384. 3 MiB + 5 is 384 full blocks and one of 5 bytes, so 385. Progress
    // is reported for each block except the last, whose arrival completes the transfer.
    const TRow rows[] = {
        {0, 8192, 0},
        {8192, 8192, 0},
        {8193, 16384, 1},
        {16384, 16384, 1},
        {3 * 1024 * 1024 + 5, 385 * 8192, 384},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.size);
        sender.codes.clear();
        receiver.codes.clear();
        // Removes the file of the previous row, which could otherwise be mistaken for this one's
        // result.
        DeleteFileA(receiver.target.c_str());
        const std::vector<uint8_t> bytes = WriteSource(row.size);
        Send();
        // One call runs the whole transfer, since each delivery makes a side queue its next
        // message.
        link.Pump();
        ASSERT_EQ(sender.codes.back(), CP2PFileTransfer::kCompleted);
        ASSERT_EQ(receiver.codes.back(), CP2PFileTransfer::kCompleted);
        EXPECT_EQ(receiver.codes.front(), CP2PFileTransfer::kOffered);
        EXPECT_EQ(receiver.offer.fileSize, row.size);
        EXPECT_EQ(std::count(receiver.codes.begin(), receiver.codes.end(), CP2PFileTransfer::kProgress),
                  long(row.progressCodes));
        EXPECT_EQ(sender.bytesDoneAtEnd, row.senderBytesDone);
        EXPECT_TRUE(ReadAll(receiver.target) == bytes);
    }
    // The session carried it all and is still up.
    EXPECT_EQ(a->GetState(), CP2PSession::kConnected);
}

TEST_F(P2PFileTransferPair, RejectEndsBothSides)
{
    WriteSource(100);
    receiver.accept = false;
    Send();
    link.Pump();
    // The sender hears of the rejection as a single failure. The receiver, which rejected the
    // offer itself, gets the failure too and so deletes its transfer in the same way as at any
    // other end.
    EXPECT_EQ(sender.codes, std::vector<int>{CP2PFileTransfer::kFailed});
    EXPECT_EQ(receiver.codes, (std::vector<int>{CP2PFileTransfer::kOffered, CP2PFileTransfer::kFailed}));
    EXPECT_FALSE(Exists(receiver.target));
}

TEST_F(P2PFileTransferPair, CancelWhileSendingDropsThePartialFile)
{
    // 40000 bytes take five blocks, four full ones and 7232 bytes, so the transfer is still under
    // way after four deliveries.
    WriteSource(40000);
    Send();
    // Deliver the offer, the answer, the first block and its acknowledgement.
    link.Pump(4);
    ASSERT_NE(receiver.transfer, nullptr);
    // Copied now, because the transfer is gone by the time the file's absence is checked.
    const std::string partial = receiver.transfer->GetTemporaryPath().GetString();
    EXPECT_TRUE(Exists(partial));
    sender.transfer->Cancel();
    // Carries the cancel across; until then the receiver does not know of it and keeps its partial
    // file.
    link.Pump();
    EXPECT_EQ(sender.codes.back(), CP2PFileTransfer::kFailed);
    EXPECT_EQ(receiver.codes.back(), CP2PFileTransfer::kFailed);
    EXPECT_FALSE(Exists(partial));
    EXPECT_FALSE(Exists(receiver.target));
}

TEST_F(P2PFileTransferPair, ADroppedLinkEndsBothSides)
{
    WriteSource(40000);
    Send();
    link.Pump(4);
    link.Drop();
    // Nothing arrives any more: each session's supervision ends it.
    EXPECT_TRUE(alice.Fire(IP2PSessionHost::kTimerSession, uintptr_t(a->m_callId), CP2PSession::kTimerLink));
    // Each side needs its own timer, as no message can cross. A true result also shows that the
    // session had set the timer.
    EXPECT_TRUE(bob.Fire(IP2PSessionHost::kTimerSession, uintptr_t(b->m_callId), CP2PSession::kTimerLink));
    EXPECT_EQ(sender.codes.back(), CP2PFileTransfer::kFailed);
    EXPECT_EQ(receiver.codes.back(), CP2PFileTransfer::kFailed);
    EXPECT_EQ(sender.transfer, nullptr);
    EXPECT_EQ(receiver.transfer, nullptr);
    // The sessions go on to their deletion without the deleted transfers.
    EXPECT_TRUE(
        alice.Fire(IP2PSessionHost::kTimerSession, uintptr_t(a->m_callId), CP2PSession::kTimerDelete));
    EXPECT_TRUE(bob.Fire(IP2PSessionHost::kTimerSession, uintptr_t(b->m_callId), CP2PSession::kTimerDelete));
    // Null shows that the session is really deleted, and the fixture's destructor then leaves its
    // observer alone.
    EXPECT_EQ(bRef.Get(), nullptr);
    EXPECT_EQ(alice.UsedSlots() + bob.UsedSlots(), 0);
}

TEST_F(P2PFileTransferPair, AnOfferAboveTheAllowanceIsRefused)
{
    // A display picture must stay under 51,200 bytes.
    receiver.maximum = CP2PFileTransfer::kDisplayPictureMaximum;
    // The limit is exclusive: 51200 is refused and 51199 passes.
    WriteSource(51200);
    Send();
    link.Pump();
    // No kOffered comes first: the offer is refused before the owner is asked.
    EXPECT_EQ(receiver.codes, std::vector<int>{CP2PFileTransfer::kFailed});
    EXPECT_EQ(sender.codes, std::vector<int>{CP2PFileTransfer::kFailed});
    EXPECT_FALSE(Exists(receiver.target));

    // Both owners deleted their transfers on the failure, so the same pair can run a second one
    // once the codes are cleared.
    sender.codes.clear();
    receiver.codes.clear();
    WriteSource(51199);
    Send();
    link.Pump();
    EXPECT_EQ(receiver.codes.back(), CP2PFileTransfer::kCompleted);
    EXPECT_EQ(ReadAll(receiver.target).size(), 51199u);
}

TEST_F(P2PFileTransferPair, TheAcceptTimeoutCancels)
{
    WriteSource(10);
    link.Drop(); // the offer never arrives
    // A timeout that is given sets a timer under the transfer's address, which the test fires by
    // hand instead of waiting 3000 ms.
    Send(3000);
    ASSERT_NE(sender.transfer, nullptr);
    EXPECT_TRUE(
        alice.Fire(IP2PSessionHost::kTimerFileTransfer, reinterpret_cast<uintptr_t>(sender.transfer), 0));
    EXPECT_EQ(sender.codes, std::vector<int>{CP2PFileTransfer::kFailed});
    // The 321 is found here although the link is down, because the host records a message before
    // handing it to the link.
    EXPECT_EQ(alice.sent.back().type, 321);
}

TEST_F(P2PFileTransferPair, ADeletedTransferLeavesNoTimerOrObserverBehind)
{
    WriteSource(10);
    link.Drop();
    Send(3000);
    // Kept as a number for the timer key; it is not dereferenced after the delete.
    CP2PFileTransfer* transfer = sender.transfer;
    delete transfer;
    sender.transfer = nullptr;
    EXPECT_FALSE(
        alice.IsTimerSet(IP2PSessionHost::kTimerFileTransfer, reinterpret_cast<uintptr_t>(transfer), 0));
    // The session changes state without calling the deleted transfer.
    a->End(1);
    // The state did change, so an observer left on the session would have been called with a
    // dangling pointer. The empty code list shows that no report came.
    EXPECT_EQ(a->GetState(), CP2PSession::kClosing);
    EXPECT_TRUE(sender.codes.empty());
}

// --- the receiver's own checks, with messages built as a peer may send them ----------

CVoipSignalingMessageV2 Offer(const char* name, int32_t size, int32_t id = 77)
{
    CVoipSignalingMessageV2 m;
    m.m_Header.messageType = 319;
    // True marks the id as given by the side that offers the file. Later messages from that side
    // carry the same pair, and each element needs its present mark besides its value.
    m.m_FileIdV2 = IECallId{true, id};
    m.SetPresent(EIe::FileIdV2);
    m.m_FilenameV1.text = name;
    m.SetPresent(EIe::FilenameV1);
    m.m_FileSizeV1.value = size;
    m.SetPresent(EIe::FileSizeV1);
    return m;
}

TEST_F(P2PFileTransferPair, OfferedNamesMustBePlainFileNames)
{
    struct TRow
    {
        const char* name;
        bool plain;
    };
    // Refused are path separators, a drive colon, wildcards, control characters, an empty name, a
    // final dot or space, which Windows strips, and device names in either case with or without an
    // extension. "console" and "comx" pass because they merely begin like CON and COM1.
    const TRow rows[] = {
        {"picture.png", true},
        {"my picture (2).jpg", true},
        {"..", false},
        {"..\\..\\evil.exe", false},
        {"a/b.png", false},
        {"C:evil.png", false},
        {"\\\\server\\x", false},
        {"CON", false},
        {"nul.txt", false},
        {"com1.png", false},
        {"LPT9", false},
        {"", false},
        {"name.", false},
        {"name ", false},
        {"a\tb", false},
        {"pic?.png", false},
        {"console.png", true},
        {"comx.png", true},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(CP2PFileTransfer::IsPlainFileName(row.name), row.plain) << row.name;

    // Refused on arrival: a reject answer goes back and nothing is written.
    TOwner owner;
    owner.host = &bob;
    owner.target = receiver.target;
    owner.transfer = new CP2PFileTransfer(bob, nullptr, &TOwner::OnCode, &owner);
    // Setting up the session already sent messages, so the count is compared with this one.
    const size_t sent = bob.sent.size();
    // Called directly, without the link, so the outcome is there on return. The refusal also
    // deletes owner.transfer through OnCode.
    owner.transfer->OnRemoteStart(b->m_callId, Offer("..\\evil.png", 10));
    EXPECT_EQ(owner.codes, std::vector<int>{CP2PFileTransfer::kFailed});
    ASSERT_EQ(bob.sent.size(), sent + 1);
    // A refused offer is answered with 320, while ending a transfer that has begun sends 321.
    EXPECT_EQ(bob.sent.back().type, 320);
}

TEST_F(P2PFileTransferPair, MoreBytesThanOfferedEndTheTransfer)
{
    TOwner owner;
    owner.host = &bob;
    owner.target = receiver.target;
    owner.transfer = new CP2PFileTransfer(bob, nullptr, &TOwner::OnCode, &owner);
    b->RemoveMessageObserver(&TOwner::OnMessage, &receiver);
    owner.transfer->OnRemoteStart(b->m_callId, Offer("small.png", 100));
    ASSERT_EQ(owner.codes, std::vector<int>{CP2PFileTransfer::kOffered});
    // Taken while the transfer exists; the failure further down deletes it.
    const std::string partial = owner.transfer->GetTemporaryPath().GetString();

    struct TFrame
    {
        int32_t type;
        bool direction;
        int32_t id;
        size_t size;
    };
    // Ignored: the own direction, another transfer, a 322 without data.
    for (const TFrame& f :
         {TFrame{322, false, 77, 10}, TFrame{322, true, 78, 10}, TFrame{322, true, 77, 0}}) {
        CVoipSignalingMessageV2 m;
        m.m_Header.messageType = f.type;
        m.m_FileIdV2 = IECallId{f.direction, f.id};
        m.SetPresent(EIe::FileIdV2);
        // With size 0 the data element is left out altogether, rather than sent with length 0.
        if (f.size != 0) {
            std::vector<uint8_t> data(f.size, 0x55);
            m.m_BinaryDataV1.SetData(data.data(), uint16_t(data.size()));
            m.SetPresent(EIe::BinaryDataV1);
        }
        // The session expects its host's lock to be held during a message, as in the host's own
        // Receive.
        bob.Lock();
        b->OnMessage(m);
        bob.Unlock();
    }
    EXPECT_EQ(owner.codes, std::vector<int>{CP2PFileTransfer::kOffered});
    // None of the three frames counted: the offer still stands and no byte was taken.
    EXPECT_EQ(owner.transfer->GetBytesDone(), 0u);

    // 101 bytes for an offer of 100.
    CVoipSignalingMessageV2 big;
    big.m_Header.messageType = 322;
    big.m_FileIdV2 = IECallId{true, 77};
    big.SetPresent(EIe::FileIdV2);
    std::vector<uint8_t> data(101, 0x66);
    big.m_BinaryDataV1.SetData(data.data(), uint16_t(data.size()));
    big.SetPresent(EIe::BinaryDataV1);
    bob.Lock();
    b->OnMessage(big);
    bob.Unlock();
    // One byte too many ends the transfer at once. The peer is told with a 321, and neither the
    // partial file nor the target remains.
    EXPECT_EQ(owner.codes.back(), CP2PFileTransfer::kFailed);
    EXPECT_EQ(bob.sent.back().type, 321);
    EXPECT_FALSE(Exists(partial));
    EXPECT_FALSE(Exists(receiver.target));
}

} // namespace
