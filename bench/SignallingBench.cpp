// Encoding and decoding of typical signalling messages, in messages per
// second: a log-on request and a contact-list answer, each as the kernel does
// it (encode for the server with head room, enciphered; decode strictly with
// the received-message rules). Every encoding and decoding is checked: a
// failure stops the benchmark with an error instead of timing a refusal.

#include "signalling/VoipSignalingMessageV2.h"
#include "signalling/tests/SampleMessages.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<std::uint8_t> EncodedFlagsOn(CVoipSignalingMessageV2& m)
{
    if (!m.Encode(kSigModeToServer, 12, true))
        return {};
    return std::vector<std::uint8_t>(m.GetBuffer() + 12, m.GetBuffer() + m.GetBufferLength());
}

void Encode(benchmark::State& state, CVoipSignalingMessageV2& m)
{
    for (auto _ : state) {
        if (!m.Encode(kSigModeToServer, 12, true)) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(m.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.GetBufferLength()));
}

void Decode(benchmark::State& state, CVoipSignalingMessageV2& source)
{
    const std::vector<std::uint8_t> bytes = EncodedFlagsOn(source);
    if (bytes.empty()) {
        state.SkipWithError("sample does not encode");
        return;
    }
    CVoipSignalingMessageV2 m;
    for (auto _ : state) {
        if (!m.Decode(kSigModeReceived, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true)) {
            state.SkipWithError("sample does not decode");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_EncodeLogonRequest(benchmark::State& state)
{
    CVoipSignalingMessageV2 m;
    sigsample::BuildLogonRequest(m);
    Encode(state, m);
}

void BM_DecodeLogonRequest(benchmark::State& state)
{
    CVoipSignalingMessageV2 m;
    sigsample::BuildLogonRequest(m);
    Decode(state, m);
}

// Build and encode, as a request is made afresh each time it is sent.
void BM_BuildAndEncodeLogonRequest(benchmark::State& state)
{
    for (auto _ : state) {
        CVoipSignalingMessageV2 m;
        sigsample::BuildLogonRequest(m);
        if (!m.Encode(kSigModeToServer, 12, true)) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(m.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeContactList(benchmark::State& state)
{
    CVoipSignalingMessageV2 m;
    m.m_Header.messageType = 107;
    sigsample::BuildContactList(m, static_cast<int>(state.range(0)));
    Encode(state, m);
}

void BM_DecodeContactList(benchmark::State& state)
{
    CVoipSignalingMessageV2 m;
    sigsample::BuildContactList(m, static_cast<int>(state.range(0)));
    Decode(state, m);
}

// Into a message made for each one: nothing of an earlier decoding to read over.
void BM_DecodeContactListIntoNewMessage(benchmark::State& state)
{
    CVoipSignalingMessageV2 source;
    sigsample::BuildContactList(source, static_cast<int>(state.range(0)));
    const std::vector<std::uint8_t> bytes = EncodedFlagsOn(source);
    for (auto _ : state) {
        CVoipSignalingMessageV2 m;
        if (!m.Decode(kSigModeReceived, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true)) {
            state.SkipWithError("sample does not decode");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_EncodeLogonRequest);
BENCHMARK(BM_DecodeLogonRequest);
BENCHMARK(BM_BuildAndEncodeLogonRequest);
BENCHMARK(BM_EncodeContactList)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_DecodeContactList)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_DecodeContactListIntoNewMessage)->Arg(10)->Arg(200);

BENCHMARK_MAIN();
