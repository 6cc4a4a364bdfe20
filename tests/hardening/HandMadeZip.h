#pragma once

// Writes ZIP archives byte by byte, so that an archive can say things a well-behaved writer
// never would: names that are not UTF-8 or try to leave the folder, sizes that lie, links.
#include <cstdint>
#include <string>
#include <vector>

namespace tv16::test
{

struct HandMadeZipEntry
{
    std::string name;                  // raw bytes, written as they are
    std::vector<uint8_t> stored;       // the bytes as they sit in the archive
    uint16_t method = 0;               // 0 stored, 8 deflated
    uint32_t crc = 0;
    uint32_t claimedCompressedSize = 0;
    uint32_t claimedSize = 0;
    uint32_t externalAttributes = 0;   // (0120777 << 16) makes a symbolic link

    // An entry holding the given bytes uncompressed, with sizes that tell the truth.
    static HandMadeZipEntry plain (std::string name, const std::string& content);
};

std::vector<uint8_t> handMadeZip (const std::vector<HandMadeZipEntry>& entries);

} // namespace tv16::test
