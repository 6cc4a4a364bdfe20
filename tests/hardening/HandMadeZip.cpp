/*
 * Builds a ZIP archive from entries exactly as they are given, computing nothing from their
 * content, so crc, sizes, method and attributes say whatever each entry says. Each entry's local
 * header, name and stored bytes come first. A central directory follows that repeats each header
 * with the entry's offset and attributes. An end record points back at that directory.
 */
#include "HandMadeZip.h"

namespace tv16::test
{
namespace
{
// Writes the low 16 bits little-endian, as every ZIP field is laid out; any higher bits of v are
// dropped, so 0x12345 gives the bytes 45 23.
void put16 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back (static_cast<uint8_t> (v & 0xff));
    out.push_back (static_cast<uint8_t> ((v >> 8) & 0xff));
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    put16 (out, v & 0xffff);
    put16 (out, v >> 16);
}
} // namespace

HandMadeZipEntry HandMadeZipEntry::plain (std::string name, const std::string& content)
{
    HandMadeZipEntry e;
    e.name = std::move (name);
    e.stored.assign (content.begin(), content.end());
    // Both sizes are the byte count because the bytes are stored uncompressed; crc keeps its
    // default.
    e.claimedCompressedSize = e.claimedSize = static_cast<uint32_t> (content.size());
    return e;
}

std::vector<uint8_t> handMadeZip (const std::vector<HandMadeZipEntry>& entries)
{
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    // The fields the local header and the central directory entry share, from the flags to the
    // extra-field length; each caller writes what comes before and after them.
    auto header = [&out] (const HandMadeZipEntry& e) {
        put16 (out, 0x800);  // names in UTF-8
        put16 (out, e.method);
        put32 (out, 0);      // time and date
        put32 (out, e.crc);
        put32 (out, e.claimedCompressedSize);
        put32 (out, e.claimedSize);
        put16 (out, static_cast<uint32_t> (e.name.size()));
        put16 (out, 0);      // no extra field
    };

    for (const auto& e : entries)
    {
        // Where this entry's local header starts; its central directory entry points back here.
        offsets.push_back (static_cast<uint32_t> (out.size()));
        // Local file header signature, then the version needed to extract.
        put32 (out, 0x04034b50);
        put16 (out, 20);
        header (e);
        out.insert (out.end(), e.name.begin(), e.name.end());
        out.insert (out.end(), e.stored.begin(), e.stored.end());
    }

    // The central directory begins right after the last entry's bytes; its start and size both go
    // into the end record.
    const auto directoryStart = static_cast<uint32_t> (out.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        put32 (out, 0x02014b50);
        put16 (out, 0x031e);  // made on Unix, so the mode bits count
        put16 (out, 20);
        header (e);
        put16 (out, 0);       // no comment
        put16 (out, 0);       // disk
        put16 (out, 0);       // internal attributes
        put32 (out, e.externalAttributes);
        put32 (out, offsets[i]);
        out.insert (out.end(), e.name.begin(), e.name.end());
    }
    const auto directorySize = static_cast<uint32_t> (out.size()) - directoryStart;

    // End of central directory record: disk numbers 0, the entry count for this disk and in all,
    // the directory's size and offset, and an empty archive comment.
    put32 (out, 0x06054b50);
    put16 (out, 0);
    put16 (out, 0);
    put16 (out, static_cast<uint32_t> (entries.size()));
    put16 (out, static_cast<uint32_t> (entries.size()));
    put32 (out, directorySize);
    put32 (out, directoryStart);
    put16 (out, 0);
    return out;
}

} // namespace tv16::test
