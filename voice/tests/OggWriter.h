/*
 * Builds the whole Ogg file in memory and writes it to disk in one go. Each packet is laid out as
 * a page, checksummed as a finished block and then appended; the header and comment pages go
 * first, because a Speex decoder expects them before the audio.
 */
#pragma once
// Test support (host build): a Speex stream in an Ogg file (RFC 3533 pages,
// one packet a page) as speexdec reads it, with the header packet made by
// libspeex itself.
#include <speex/speex.h>
#include <speex/speex_header.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ogg_writer {

// Bits go in highest first, from zero and with no final inversion, so a zlib-style CRC-32 gives a
// different value.
inline std::uint32_t Crc(const std::vector<std::uint8_t>& data)
{
    std::uint32_t crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The packet may have at most 65024 bytes (254 * 255 + 254), as the count of lacing values must
// fit one byte.
inline void AppendPage(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& packet,
                       std::uint8_t flags, std::int64_t granule, std::uint32_t sequence)
{
    std::vector<std::uint8_t> page = {'O', 'g', 'g', 'S', 0, flags};
    for (int i = 0; i < 8; ++i)
        page.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(granule) >> (8 * i)));
    const std::uint32_t serial = 0x42524956;
    // The zero holds the checksum's place: the CRC is taken with that field zero.
    for (std::uint32_t v : {serial, sequence, 0u})
        for (int i = 0; i < 4; ++i)
            page.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    std::vector<std::uint8_t> lacing;
    std::size_t left = packet.size();
    // A value below 255 ends the packet, so 300 bytes give 255, 45 and 510 give 255, 255, 0.
    while (left >= 255) {
        lacing.push_back(255);
        left -= 255;
    }
    lacing.push_back(static_cast<std::uint8_t>(left));
    page.push_back(static_cast<std::uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), packet.begin(), packet.end());
    const std::uint32_t crc = Crc(page);
    // The checksum sits after 4 + 1 + 1 + 8 + 4 + 4 = 22 bytes.
    for (int i = 0; i < 4; ++i)
        page[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    file.insert(file.end(), page.begin(), page.end());
}

inline void WriteSpeexFile(const std::string& path, int rate, bool wideband, int frameSamples,
                           const std::vector<std::vector<std::uint8_t>>& frames)
{
    SpeexHeader header;
    speex_init_header(&header, rate, 1, speex_lib_get_mode(wideband ? SPEEX_MODEID_WB : SPEEX_MODEID_NB));
    header.frames_per_packet = 1;
    int size = 0;
    char* packet = speex_header_to_packet(&header, &size);
    std::vector<std::uint8_t> file;
    AppendPage(file, std::vector<std::uint8_t>(packet, packet + size), 0x02, 0, 0);
    speex_header_free(packet);
    const char vendor[] = "brivora test";
    // Little-endian length without the terminator: 12, 0, 0, 0.
    std::vector<std::uint8_t> comments = {sizeof vendor - 1, 0, 0, 0};
    comments.insert(comments.end(), vendor, vendor + sizeof vendor - 1);
    comments.insert(comments.end(), {0, 0, 0, 0});
    AppendPage(file, comments, 0, 0, 1);
    std::uint32_t sequence = 2;
    std::int64_t granule = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Counts samples up to the end of this page's frame: 160, 320 and so on for 160-sample
        // frames.
        granule += frameSamples;
        AppendPage(file, frames[i], i + 1 == frames.size() ? 0x04 : 0, granule, sequence++);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

} // namespace ogg_writer
