// Factory archives made to escape: absolute paths, "..", backslashes, symbolic links, sizes that
// lie, truncated and huge entries, or any bytes at all, unpacked into a preset folder inside a
// private folder. Nothing may appear outside the preset folder, the file beside it stays as it
// was, no link is made, and the marker is written whether or not the unpacking succeeded.
#include "FuzzSupport.h"
#include "HandMadeZip.h"

#include "state/PresetLibrary.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <sys/stat.h>

namespace
{
using namespace tv16::fuzz;
using tv16::test::HandMadeZipEntry;

// Names that try to leave the folder, followed by whatever bytes the fuzzer spells (not
// necessarily UTF-8).
std::string hostileName (FuzzedDataProvider& in, const juce::File& root)
{
    const auto outside = root.getChildFile ("outside").getFullPathName().toStdString();
    std::string backslashed = outside;
    std::replace (backslashed.begin(), backslashed.end(), '/', '\\');
    const std::string patterns[] = {
        "../outside/escaped.tv16preset",
        "..\\outside\\escaped.tv16preset",
        "Torval Factory/../../outside/escaped.tv16preset",
        "Torval Factory\\..\\..\\outside\\escaped.tv16preset",
        outside + "/absolute.tv16preset",
        backslashed + "\\absolute.tv16preset",
        "/../outside/rooted.tv16preset",
        "./Torval Factory/./Init.tv16preset",
        "Torval Factory/",
        "106 Factory/Deep/Er/../../../../outside/x",
        "..",
        "",
        "Torval Factory/Init.tv16preset",
    };
    std::string name = in.ConsumeBool() ? patterns[in.ConsumeIntegralInRange<size_t> (0, std::size (patterns) - 1)]
                                        : std::string();
    return name + in.ConsumeRandomLengthString (48);
}

std::vector<uint8_t> buildArchive (FuzzedDataProvider& in, const juce::File& root)
{
    std::vector<HandMadeZipEntry> entries;
    for (int count = in.ConsumeIntegralInRange (1, 6); count > 0; --count)
    {
        HandMadeZipEntry e;
        e.name = hostileName (in, root);
        auto content = in.ConsumeBytes<uint8_t> (in.ConsumeIntegralInRange<size_t> (0, 512));
        if (in.ConsumeBool())
        {
            // Deflated; a run of zeros makes a small entry unpack to something large.
            if (in.ConsumeBool())
                content.resize (content.size() + static_cast<size_t> (in.ConsumeIntegralInRange (0, 1 << 18)), 0);
            juce::MemoryOutputStream packed;
            {
                juce::GZIPCompressorOutputStream deflate (packed, 6, juce::GZIPCompressorOutputStream::windowBitsRaw);
                deflate.write (content.data(), content.size());
            }
            const auto* bytes = static_cast<const uint8_t*> (packed.getData());
            e.stored.assign (bytes, bytes + packed.getDataSize());
            e.method = 8;
        }
        else
            e.stored = content;
        e.claimedCompressedSize = static_cast<uint32_t> (e.stored.size());
        e.claimedSize = static_cast<uint32_t> (content.size());
        // Sizes that lie: huge, or longer than what follows (a truncated entry).
        switch (in.ConsumeIntegralInRange (0, 5))
        {
            case 0: e.claimedSize = 0xffffffffu; break;
            case 1: e.claimedCompressedSize += in.ConsumeIntegralInRange<uint32_t> (1, 1u << 20); break;
            case 2: e.claimedCompressedSize = 0xffffffffu; break;
            default: break;
        }
        e.crc = in.ConsumeIntegral<uint32_t>();
        if (in.ConsumeIntegralInRange (0, 7) == 0)
            e.externalAttributes = 0120777u << 16;  // a symbolic link
        entries.push_back (std::move (e));
    }

    auto archive = tv16::test::handMadeZip (entries);
    if (in.ConsumeIntegralInRange (0, 3) == 0)  // cut off somewhere
        archive.resize (in.ConsumeIntegralInRange<size_t> (0, archive.size()));
    return archive;
}

bool isLink (const juce::File& f)
{
    struct stat info {};
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const auto root = sandbox().getChildFile ("unpack");
    root.deleteRecursively();
    const auto folder = root.getChildFile ("presets");
    const auto canary = root.getChildFile ("outside/canary.txt");
    require (canary.getParentDirectory().createDirectory().wasOk(), "the test folder can be made");
    require (canary.replaceWithText ("left alone"), "the canary can be written");

    FuzzedDataProvider in (data, size);
    const auto archive = in.ConsumeBool() ? buildArchive (in, root) : in.ConsumeRemainingBytes<uint8_t>();
    tv16InstallFactoryBank (folder, archive.data(), archive.size());

    require (folder.getChildFile (kTv16FactoryMarker).existsAsFile(), "the marker is written whatever happened");
    require (canary.loadFileAsString() == "left alone", "the file beside the preset folder stays as it was");
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        require (! isLink (f), "no link is ever made");
        require (f == canary || f == canary.getParentDirectory() || f == folder || f.isAChildOf (folder),
                 "nothing is written outside the preset folder");
    }
    root.deleteRecursively();
    return 0;
}
