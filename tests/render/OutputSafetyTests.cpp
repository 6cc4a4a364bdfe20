// Where torval16-render's outputs go: never over a file it did not make, streams written in
// order, long renders refused before they start, WAV headers other programs read cleanly.
#include "RenderToolHarness.h"

#include "WavOutput.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tv16::render::testing;

namespace
{
struct stat statOf (const juce::File& f, bool followLinks = true)
{
    struct stat st {};
    const auto path = f.getFullPathName().toRawUTF8();
    EXPECT_EQ (followLinks ? ::stat (path, &st) : ::lstat (path, &st), 0) << path;
    return st;
}

bool makeSymlink (const juce::String& target, const juce::File& link)
{
    return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

juce::String linkText (const juce::File& link)
{
    char text[4096] = {};
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text) - 1);
    return length < 0 ? juce::String() : juce::String::fromUTF8 (text, static_cast<int> (length));
}

// A listening Unix socket; stays bound until the folder is removed.
bool makeSocket (const juce::File& at)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = at.getFullPathName();
    if (fd < 0 || static_cast<size_t> (path.getNumBytesAsUTF8()) >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return bound;
}

// The number on the line a report from sox labels so ("Samples read:      240000").
juce::int64 soxNumber (const juce::String& report, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (label, false, false).trim().getLargeIntValue();
    return -1;
}

// One note held from the start for the longest time a MIDI delta can say: 0x0fffffff ticks at
// 96 ticks a beat and 120 BPM, 1398101.33 s, which with the 3 s tail is 388:21:45 of audio.
juce::MemoryBlock oneHugeDelta()
{
    const uint8_t bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 15,
        0x00, 0x90, 62, 100,                        // note on at once
        0xff, 0xff, 0xff, 0x7f, 0x80, 62, 0,        // note off after the largest delta
        0x00, 0xff, 0x2f, 0x00,                     // end of track
    };
    return { bytes, sizeof (bytes) };
}

// The 2.5 s render the tests below compare: three chords ending at 2 s, a 0.5 s tail, seed 1.
const juce::StringArray kSongArgs { "song.mid", "--seed", "1", "--tail", "0.5", "--quiet" };
constexpr int kSongFrames = 120000;

juce::StringArray songTo (const juce::String& output, const juce::StringArray& more = {})
{
    auto args = kSongArgs;
    args.addArray ({ "-o", output });
    args.addArray (more);
    return args;
}

class RenderOutputs : public RenderTool
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        writeMidiFile (file ("song.mid"), kThreeChords, { { 0.0, 120.0 } }, 4.0);
    }

    // The reference: the same render written to a plain new file.
    juce::MemoryBlock referenceWav()
    {
        const auto run = runTool (folder, songTo ("reference.wav"));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        auto bytes = bytesOf (file ("reference.wav"));
        file ("reference.wav").deleteFile();
        return bytes;
    }
};
} // namespace

TEST_F (RenderOutputs, OutputsThatWouldDestroyAnotherFileAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE (makeSymlink ("song.mid", file ("song-link.mid")));
    ASSERT_EQ (::link (file ("song.mid").getFullPathName().toRawUTF8(), file ("song-hard.mid").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (makeSymlink ("out.wav", file ("out-link.wav")));  // to a file not yet there
    ASSERT_TRUE (file ("takes").createDirectory());
    ASSERT_TRUE (makeSocket (file ("daemon.sock")));

    const Refusal cases[] = {
        { "the WAV written over the song", { "song.mid", "-o", "song.mid" }, "it is the MIDI file being read" },
        { "the song by another spelling", { "song.mid", "-o", "./takes/../song.mid" }, "it is the MIDI file being read" },
        { "the song through a symlink", { "song.mid", "-o", "song-link.mid" }, "it is the MIDI file being read" },
        { "the song through a hard link", { "song.mid", "-o", "song-hard.mid" }, "it is the MIDI file being read" },
        { "the played notes written over the song", { "song.mid", "-o", "out.wav", "--midi-out", "song.mid" },
          "it is the MIDI file being read" },
        { "the played notes over the song through a hard link", { "song-link.mid", "-o", "out.wav", "--midi-out", "song-hard.mid" },
          "it is the MIDI file being read" },
        { "both outputs to one file", { "song.mid", "-o", "out.wav", "--midi-out", "out.wav" }, "name the same file" },
        { "both outputs to one file through a symlink", { "song.mid", "-o", "out.wav", "--midi-out", "out-link.wav" },
          "name the same file" },
        { "both outputs to standard output", { "song.mid", "-o", "-", "--midi-out", "-" }, "name the same file" },
        { "the WAV into a folder", { "song.mid", "-o", "takes" }, "it is a directory" },
        { "the WAV into a socket", { "song.mid", "-o", "daemon.sock" }, "it is a socket" },
        { "the played notes into a socket", { "song.mid", "-o", "out.wav", "--midi-out", "daemon.sock" }, "it is a socket" },
        { "a folder name with a slash", { "song.mid", "-o", "new/" }, "names a folder" },
    };

    const auto before = filesIn();
    const auto song = bytesOf (file ("song.mid"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (runTool (folder, c.args), c.message);
        EXPECT_EQ (filesIn(), before);
        EXPECT_TRUE (bytesOf (file ("song.mid")) == song);
        EXPECT_EQ (linkText (file ("song-link.mid")), "song.mid");
        EXPECT_TRUE (S_ISSOCK (statOf (file ("daemon.sock")).st_mode));
    }
}

TEST_F (RenderOutputs, ASymlinkedOutputReplacesItsTargetAndTheLinkStays)
{
    ASSERT_TRUE (file ("takes").createDirectory());
    file ("takes/take1.wav").replaceWithText ("last night's take");
    // A second name for the old take: a file replaced as a whole leaves it as it was.
    ASSERT_EQ (::link (file ("takes/take1.wav").getFullPathName().toRawUTF8(), file ("kept.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (makeSymlink ("takes/take1.wav", file ("latest.wav")));
    ASSERT_TRUE (makeSymlink ("takes/take1.mid", file ("latest.mid")));  // its target does not exist yet

    const auto run = runTool (folder, songTo ("latest.wav", { "--midi-out", "latest.mid" }));
    ASSERT_EQ (run.exitCode, 0) << run.err;

    EXPECT_TRUE (S_ISLNK (statOf (file ("latest.wav"), false).st_mode));
    EXPECT_TRUE (S_ISLNK (statOf (file ("latest.mid"), false).st_mode));
    EXPECT_EQ (linkText (file ("latest.wav")), "takes/take1.wav");
    EXPECT_EQ (linkText (file ("latest.mid")), "takes/take1.mid");
    auto reader = readWav (file ("takes/take1.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, kSongFrames);
    EXPECT_GT (file ("takes/take1.mid").getSize(), 0);
    EXPECT_EQ (file ("kept.wav").loadFileAsString(), "last night's take");

    // Nothing else was made, in either folder.
    EXPECT_EQ (filesIn(), juce::StringArray ({ "kept.wav", "latest.mid", "latest.wav", "song.mid", "takes" }));
    EXPECT_EQ (file ("takes").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 2);
}

TEST_F (RenderOutputs, TheWavOnStandardOutputPipesIntoAnotherProgram)
{
    const auto reference = referenceWav();

    // The chord log goes to standard error, so the pipe carries the WAV alone.
    auto args = songTo ("-");
    args.removeString ("--quiet");
    const auto run = runScript (folder, "set -o pipefail; " + toolCommand (args)
                                            + " 2>log.txt | tee piped.wav | sox -t wav - -n stat");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (bytesOf (file ("piped.wav")) == reference);
    EXPECT_TRUE (file ("log.txt").loadFileAsString().contains ("Gm"));
    EXPECT_FALSE (run.err.containsIgnoreCase ("warn")) << run.err;
    EXPECT_EQ (soxNumber (run.err, "Samples read:"), 2 * kSongFrames) << run.err;
}

TEST_F (RenderOutputs, ThePlayedNotesOnStandardOutputAreAMidiFile)
{
    const auto run = runScript (folder, "set -o pipefail; " + toolCommand (songTo ("out.wav", { "--midi-out", "-" }))
                                            + " | cat >notes.mid");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::MidiFile midi;
    juce::FileInputStream in (file ("notes.mid"));
    ASSERT_TRUE (midi.readFrom (in));
    int notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            notes += e->message.isNoteOn() ? 1 : 0;
    EXPECT_GE (notes, 12);  // three chords of four or more notes
}

TEST_F (RenderOutputs, AFifoIsWrittenInOrderForTheProgramReadingIt)
{
    const auto reference = referenceWav();
    ASSERT_EQ (::mkfifo (file ("live.wav").getFullPathName().toRawUTF8(), 0600), 0);

    // The reader gives up after a minute, so a tool that never opens the FIFO fails the test
    // instead of hanging it.
    const auto run = runScript (folder, "timeout 60 cat live.wav >heard.wav & reader=$!; "
                                        + toolCommand (songTo ("live.wav")) + "; status=$?; wait $reader; exit $status");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (bytesOf (file ("heard.wav")) == reference);
    EXPECT_TRUE (S_ISFIFO (statOf (file ("live.wav"), false).st_mode));
}

TEST_F (RenderOutputs, ADeviceIsWrittenAndNeverReplaced)
{
    struct Case
    {
        const char* device;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { "/dev/null", 0, "" },
        { "/dev/full", 2, "torval16-render: cannot write '/dev/full': no space left on device" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device);
        const juce::File device (c.device);
        const auto before = statOf (device, false);
        ASSERT_TRUE (S_ISCHR (before.st_mode));

        const auto run = runTool (folder, songTo (c.device));
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ (run.err.trimEnd(), c.message) << run.err;

        const auto after = statOf (device, false);
        EXPECT_TRUE (S_ISCHR (after.st_mode));
        EXPECT_EQ (after.st_rdev, before.st_rdev);
        EXPECT_EQ (after.st_ino, before.st_ino);
        EXPECT_TRUE (juce::File ("/dev").findChildFiles (juce::File::findFiles, false, "." + device.getFileName() + ".*").isEmpty());
    }
}

TEST_F (RenderOutputs, AFileThatCannotBeFinishedLeavesTheOldOneAsItWas)
{
    file ("take.wav").replaceWithText ("the take before");
    // A size limit of 100 kB: the write that crosses it fails with "file too large" halfway through
    // the render (the signal that would otherwise end the tool is ignored).
    const auto run = runScript (folder, "trap '' XFSZ; ulimit -f 100; " + toolCommand (songTo ("take.wav")));
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.contains ("file too large")) << run.err;
    EXPECT_EQ (file ("take.wav").loadFileAsString(), "the take before");
    EXPECT_EQ (filesIn(), juce::StringArray ({ "song.mid", "take.wav" }));
}

TEST_F (RenderOutputs, ARenderLongerThanTheLimitIsRefusedBeforeItStarts)
{
    const auto huge = oneHugeDelta();
    file ("forever.mid").replaceWithData (huge.getData(), huge.getSize());

    const juce::StringArray song { "song.mid", "--tail", "0.5", "-o", "out.wav" };  // 2.5 s
    const auto songWith = [&song] (const char* limit)
    {
        auto args = song;
        args.addArray ({ "--max-length", limit });
        return args;
    };
    // A refusal costs the tool a tenth of a second; a render that started would take days. Two
    // seconds of CPU end such a tool, and the test fails.
    const auto runLimited = [this] (juce::StringArray args)
    {
        args.add ("--quiet");
        return runScript (folder, "ulimit -t 2; " + toolCommand (args));
    };

    const Refusal refusals[] = {
        { "a file asking for sixteen days", { "forever.mid", "-o", "out.wav" },
          "forever.mid asks for 388:21:45 of audio (h:mm:ss), more than --max-length 1:00:00" },
        { "sixteen days to standard output", { "forever.mid", "-o", "-" }, "asks for 388:21:45" },
        { "a raised limit still below it", { "forever.mid", "-o", "out.wav", "--max-length", "300:00:00" },
          "more than --max-length 300:00:00" },
        { "a song longer than a limit in seconds", songWith ("2"),
          "song.mid asks for 0:03 of audio (h:mm:ss), more than --max-length 0:02" },
        { "a limit of nothing", songWith ("0"), "--max-length needs" },
        { "a limit with 75 minutes", songWith ("1:75:00"), "--max-length needs" },
        { "a limit in another notation", songWith ("1e3"), "--max-length needs" },
        { "a limit past 1000 hours", songWith ("1000:00:01"), "--max-length needs" },
    };
    for (const auto& c : refusals)
    {
        SCOPED_TRACE (c.what);
        expectRefused (runLimited (c.args), c.message);
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // Within the limit the render goes ahead.
    for (const char* limit : { "2.5", "0:03" })
    {
        SCOPED_TRACE (limit);
        const auto run = runLimited (songWith (limit));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
        EXPECT_TRUE (file ("out.wav").existsAsFile());
        file ("out.wav").deleteFile();
    }
}

TEST_F (RenderOutputs, EveryWavFormatReadsWithoutAWarningInSox)
{
    struct Case
    {
        const char* bits;
        const char* encoding;
    };
    const Case cases[] = {
        { "16", "16-bit Signed Integer PCM" },
        { "24", "24-bit Signed Integer PCM" },
        { "32", "32-bit Floating Point PCM" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        ASSERT_EQ (runTool (folder, songTo ("out.wav", { "--bits", c.bits, "--sr", "44100" })).exitCode, 0);
        const auto info = runScript (folder, "soxi out.wav && sox out.wav -n stat");
        ASSERT_EQ (info.exitCode, 0) << info.err;
        EXPECT_TRUE (info.out.contains ("Channels       : 2")) << info.out;
        EXPECT_TRUE (info.out.contains ("Sample Rate    : 44100")) << info.out;
        EXPECT_TRUE (info.out.contains ("= 110250 samples")) << info.out;
        EXPECT_TRUE (info.out.contains (c.encoding)) << info.out;
        EXPECT_EQ (soxNumber (info.err, "Samples read:"), 220500) << info.err;
        EXPECT_FALSE (info.err.containsIgnoreCase ("warn")) << info.err;
    }
}

TEST_F (RenderOutputs, AWavPastFourGigabytesIsAnRf64FileOfTheRightLength)
{
    // Three hours at 96 kHz, 32-bit float: 8.3 GB. Only the header is written; the rest of the
    // file is a hole that takes no space. (Debian's sox does not read RF64; the framework's
    // reader, which shares no code with the tool's header, does.)
    constexpr juce::int64 frames = 3LL * 3600 * 96000;
    const auto header = tv16::render::wavHeader (96000.0, 32, frames);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (header.data()), 4), "RF64");
    {
        juce::FileOutputStream out (file ("long.wav"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.write (header.data(), header.size()));
    }
    ASSERT_EQ (::truncate (file ("long.wav").getFullPathName().toRawUTF8(),
                           static_cast<off_t> (header.size()) + frames * 8), 0);

    auto reader = readWav (file ("long.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ (reader->sampleRate, 96000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_TRUE (reader->usesFloatingPointData);
}
