// torval16-render as a user runs it: MIDI files in, WAV and MIDI files out, clear refusals.
#include "RenderToolHarness.h"

#include <cmath>
#include <set>

using namespace tv16::render::testing;

namespace
{
// One note-on as read back from a file: its time after the file's tempo map has been applied, and
// its note number.
struct NoteOn
{
    double seconds;
    int note;
};

// Note-ons of a MIDI file in seconds, through the file's own tempo map.
std::vector<NoteOn> noteOnsOf (const juce::File& file, int* unmatchedOns = nullptr)
{
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    // Both checks use EXPECT so that a missing or unreadable file fails the test and returns an
    // empty list rather than aborting the caller.
    EXPECT_TRUE (in.openedOk());
    EXPECT_TRUE (midi.readFrom (in));
    // Timestamps must be converted before the loop reads them; otherwise they are ticks, and every
    // time compared against seconds below would be off by the tick rate.
    midi.convertTimestampTicksToSeconds();
    std::vector<NoteOn> ons;
    // A count of note-ons per note number that no note-off has closed yet, shared across all
    // tracks. In JUCE, a note-on with velocity 0 fails isNoteOn and passes isNoteOff, so it closes
    // a note here.
    int open[128] = {};
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
        {
            if (e->message.isNoteOn())
            {
                ons.push_back ({ e->message.getTimeStamp(), e->message.getNoteNumber() });
                // Two overlapping presses of the same note give a count of 2, and each needs its
                // own note-off to come back to 0.
                ++open[e->message.getNoteNumber()];
            }
            else if (e->message.isNoteOff() && open[e->message.getNoteNumber()] > 0)
                --open[e->message.getNoteNumber()];
        }
    // The caller's count is only written when asked for, and it is reset to 0 first, so a starting
    // value of -1 shows whether it was filled at all.
    if (unmatchedOns != nullptr)
    {
        *unmatchedOns = 0;
        for (const int n : open)
            *unmatchedOns += n;
    }
    // The tracks are read one after another, so the combined list is sorted by time. std::sort is
    // not stable, so notes starting at the same moment come out in no fixed order.
    std::sort (ons.begin(), ons.end(), [] (const NoteOn& a, const NoteOn& b) { return a.seconds < b.seconds; });
    return ons;
}

// Notes whose start lies in the half-open window [from, to). A note at exactly 0.5 s falls in the
// window from 0.5, not the one ending there. The set drops repeated notes and their order, so a
// chord compares as its pitches alone.
std::set<int> notesStartedBetween (const std::vector<NoteOn>& ons, double from, double to)
{
    std::set<int> notes;
    for (const auto& n : ons)
        if (n.seconds >= from && n.seconds < to)
            notes.insert (n.note);
    return notes;
}

} // namespace

TEST_F (RenderTool, SameSeedRendersTheSameBytesAndAnotherSeedDoesNot)
{
    // With the end of track at beat 4 at 120 BPM, the song is 2 s long before the tail.
    writeMidiFile (file ("song.mid"), kThreeChords, { { 0.0, 120.0 } }, 4.0);
    const juce::StringArray common { "song.mid", "--param", "sync=0", "--tail", "0.5", "--quiet" };

    auto args = common;
    args.addArray ({ "-o", "a.wav", "--seed", "7" });
    ASSERT_EQ (runTool (folder, args).exitCode, 0);
    // args goes back to the common list before each run, so the three renders differ only in their
    // output name and seed.
    args = common;
    args.addArray ({ "-o", "b.wav", "--seed", "7" });
    ASSERT_EQ (runTool (folder, args).exitCode, 0);
    args = common;
    args.addArray ({ "-o", "c.wav", "--seed", "8" });
    ASSERT_EQ (runTool (folder, args).exitCode, 0);

    // More than 44 bytes means the file holds audio past a plain WAV header, so the equality test
    // below does not pass on two empty files.
    EXPECT_GT (file ("a.wav").getSize(), 44);
    EXPECT_TRUE (bytesOf (file ("a.wav")) == bytesOf (file ("b.wav")));
    EXPECT_FALSE (bytesOf (file ("a.wav")) == bytesOf (file ("c.wav")));
}

TEST_F (RenderTool, WavReadsBackWithTheRequestedRateLengthAndFormat)
{
    writeMidiFile (file ("song.mid"), kThreeChords, { { 0.0, 120.0 } }, 4.0);  // ends at 2.0 s
    struct Case
    {
        const char* rate;
        const char* bits;
        const char* block;
        double sampleRate;
        unsigned int bitsPerSample;
        bool floating;
    };
    const Case cases[] = {
        { "48000", "32", "256", 48000.0, 32, true },
        { "44100", "16", "64", 44100.0, 16, false },
        { "96000", "24", "1000", 96000.0, 24, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto run = runTool (folder, { "song.mid", "-o", "out.wav", "--sr", c.rate, "--bits", c.bits,
                                            "--block", c.block, "--tail", "0.5", "--seed", "1" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        auto reader = readWav (file ("out.wav"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, c.floating);
        // The render is 2 s of song plus the 0.5 s tail: 120000 frames at 48000 Hz, 110250 at
        // 44100 Hz and 240000 at 96000 Hz.
        EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (2.5 * c.sampleRate));
        const auto audio = samplesOf (*reader);
        // The two-argument getMagnitude looks at every channel; a peak above 0.01 rules out a
        // silent render.
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f);
        // There is no --quiet here, so the chord log reaches standard output and must name the
        // second chord.
        EXPECT_TRUE (run.out.contains ("Gm")) << run.out;
    }
}

TEST_F (RenderTool, MidiOutputHoldsTheChordsOfTheKeysPlayed)
{
    writeMidiFile (file ("song.mid"), kThreeChords, { { 0.0, 120.0 } }, 4.0);
    const auto run = runTool (folder, { "song.mid", "-o", "out.wav", "--midi-out", "out.mid", "--seed", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The log names octaves as the panel does (its modifier octave "C2" starts at note 48).
    EXPECT_TRUE (run.out.contains ("D3 F3 A3 A4")) << run.out;

    // This starts at -1 so the check below fails if noteOnsOf never wrote it.
    int hanging = -1;
    const auto ons = noteOnsOf (file ("out.mid"), &hanging);
    // Synced strums at 120 BPM stay within a beat; D minor, default spread and inversion.
    EXPECT_EQ (notesStartedBetween (ons, 0.0, 0.5), (std::set<int> { 62, 65, 69, 81 }));
    EXPECT_EQ (notesStartedBetween (ons, 0.5, 1.0), (std::set<int> { 67, 70, 74, 86 }));
    EXPECT_EQ (notesStartedBetween (ons, 1.0, 1.5), (std::set<int> { 65, 69, 72, 76, 84 }));
    EXPECT_EQ (hanging, 0);
}

TEST_F (RenderTool, ParametersTakeTheirOwnUnitsAndLabels)
{
    // One press of D (62) over the first beat; with no end beat given, the file ends with its last
    // note.
    writeMidiFile (file ("song.mid"), { { 62, 0.0, 1.0 } });
    struct Case
    {
        juce::StringArray params;
        std::set<int> chord;
    };
    const Case cases[] = {
        { { "key_scale=0" }, { 62, 66, 69, 81 } },                      // D major
        { { "key_scale=MAJOR", "transpose=-12" }, { 50, 54, 57, 69 } },  // a label, a negative integer
        { { "key_root=0", "spread=0", "invert=0" }, { 62, 65, 68 } },    // C minor: D dim, close voicing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.params.joinIntoString (" "));
        juce::StringArray args { "song.mid", "-o", "out.wav", "--midi-out", "out.mid", "--quiet" };
        for (const auto& p : c.params)
            args.addArray ({ "--param", p });
        const auto run = runTool (folder, args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // Only the first half second is compared, which is the chord the single press played.
        EXPECT_EQ (notesStartedBetween (noteOnsOf (file ("out.mid")), 0.0, 0.5), c.chord);
    }
}

TEST_F (RenderTool, TempoChangesInTheFileReachTheInstrument)
{
    // A chord held for 8 beats under the arpeggiator, one step a beat: 120 BPM for four beats
    // (2 s), then 60 BPM.
    writeMidiFile (file ("song.mid"), { { 62, 0.0, 8.0 } }, { { 0.0, 120.0 }, { 4.0, 60.0 } });
    const auto run = runTool (folder, { "song.mid", "-o", "out.wav", "--midi-out", "out.mid", "--quiet",
                                        "--param", "arp=1", "--param", "strum=9", "--tail", "0" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto ons = noteOnsOf (file ("out.mid"));
    std::vector<double> times;
    for (const auto& n : ons)
        times.push_back (n.seconds);
    // At least six steps are needed to span both tempos.
    ASSERT_GE (times.size(), 6u);
    EXPECT_NEAR (times.back(), 5.0, 0.01);  // 2 s at 120 BPM, then 4 more beats at 60 BPM ending at 6 s
    for (size_t i = 1; i < times.size(); ++i)
    {
        // Steps up to 2 s (with 1 ms of rounding allowed) are half a second apart, and later ones
        // a second apart. The times 0, 0.5, 1, 1.5, 2, 3, 4, 5 give 0.5 for the step that lands on
        // 2 and 1.0 for the one that lands on 3.
        const double expected = times[i] <= 2.0 + 1.0e-3 ? 0.5 : 1.0;
        EXPECT_NEAR (times[i] - times[i - 1], expected, 0.01) << "step " << i << " at " << times[i];
    }
}

TEST_F (RenderTool, PresetsLoadByFileAndByFactoryName)
{
    writeMidiFile (file ("song.mid"), kThreeChords);
    // The factory bank was installed into the (private) documents folder by the first run.
    ASSERT_EQ (runTool (folder, { "song.mid", "-o", "plain.wav", "--seed", "3", "--quiet" }).exitCode, 0);
    // The harness gives each test its own HOME, so this documents folder is the private one that
    // the first run filled.
    const auto presetFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                .getChildFile ("TORVAL-16 Presets/Torval Factory/Bell Pad.tv16preset");
    ASSERT_TRUE (presetFile.existsAsFile());

    // The name is given in lower case and the log shows it as stored, so the lookup ignores case.
    // This run has no --quiet, which the byte comparison below shows leaves the audio unchanged.
    const auto byName = runTool (folder, { "song.mid", "-o", "name.wav", "--seed", "3", "--preset", "bell pad" });
    ASSERT_EQ (byName.exitCode, 0) << byName.err;
    EXPECT_TRUE (byName.out.contains ("preset Bell Pad")) << byName.out;
    ASSERT_EQ (runTool (folder, { "song.mid", "-o", "file.wav", "--seed", "3", "--quiet", "--preset",
                                  presetFile.getFullPathName() }).exitCode, 0);

    // All three renders use seed 3, so a difference can only come from the preset.
    EXPECT_TRUE (bytesOf (file ("name.wav")) == bytesOf (file ("file.wav")));
    EXPECT_FALSE (bytesOf (file ("name.wav")) == bytesOf (file ("plain.wav")));
}

TEST_F (RenderTool, BadInputIsRefusedWithOneLineAndNoOutput)
{
    writeMidiFile (file ("song.mid"), kThreeChords);
    file ("garbage.mid").replaceWithText ("this is not a MIDI file");
    {
        // A header promising a track that is cut short.
        juce::MemoryOutputStream truncated;
        const auto whole = bytesOf (file ("song.mid"));
        // Cutting off the last 10 bytes leaves the notes track shorter than its header's length
        // says.
        truncated.write (whole.getData(), whole.getSize() - 10);
        file ("truncated.mid").replaceWithData (truncated.getData(), truncated.getDataSize());
    }
    {
        // SMPTE timing at 25 frames per second with no ticks in a frame.
        auto bytes = bytesOf (file ("song.mid"));
        // Bytes 12 and 13 of the header are the division field: 4 bytes of "MThd", 4 of length, 2
        // of format, then 2 of track count.
        static_cast<juce::uint8*> (bytes.getData())[12] = 0xe7;
        static_cast<juce::uint8*> (bytes.getData())[13] = 0x00;
        file ("no-ticks.mid").replaceWithData (bytes.getData(), bytes.getSize());
    }
    ASSERT_TRUE (file ("folder.mid").createDirectory());
    ASSERT_TRUE (file ("existing").createDirectory());

    const Refusal cases[] = {
        { "missing MIDI file", { "nothere.mid", "-o", "out.wav" }, "no such file" },
        { "MIDI file that is a folder", { "folder.mid", "-o", "out.wav" }, "is a directory" },
        { "not a MIDI file", { "garbage.mid", "-o", "out.wav" }, "not a valid Standard MIDI File" },
        { "truncated MIDI file", { "truncated.mid", "-o", "out.wav" }, "not a valid Standard MIDI File" },
        { "SMPTE MIDI file without ticks", { "no-ticks.mid", "-o", "out.wav" }, "not a valid Standard MIDI File" },
        { "unknown parameter", { "song.mid", "-o", "out.wav", "--param", "cutoff=3" }, "unknown parameter 'cutoff'" },
        { "value above the range", { "song.mid", "-o", "out.wav", "--param", "vcf_freq=128" }, "out of range" },
        { "value far above the range", { "song.mid", "-o", "out.wav", "--param", "vcf_freq=1e300" }, "value 1e+300 is out of range" },
        { "value below the range", { "song.mid", "-o", "out.wav", "--param", "transpose=-13" }, "out of range" },
        { "value between steps", { "song.mid", "-o", "out.wav", "--param", "spread=2.5" }, "not a whole step" },
        { "value that is no number", { "song.mid", "-o", "out.wav", "--param", "vcf_res=loud" }, "is not a number" },
        { "unknown preset", { "song.mid", "-o", "out.wav", "--preset", "No Such Sound" }, "unknown preset 'No Such Sound'" },
        { "output in a missing folder", { "song.mid", "-o", "gone/out.wav" }, "does not exist" },
        { "output that is a folder", { "song.mid", "-o", "existing" }, "is a directory" },
        { "MIDI output in a missing folder", { "song.mid", "-o", "out.wav", "--midi-out", "gone/out.mid" }, "does not exist" },
        { "demo with a bad parameter", { "-o", "out.wav", "--param", "master=500" }, "out of range" },
        { "unsupported bit depth", { "song.mid", "-o", "out.wav", "--bits", "20" }, "--bits" },
        { "no output named", { "song.mid" }, "-o OUT.wav" },
    };

    // runScript deletes its own stdout and stderr files before it returns, so this listing changes
    // only if the tool itself left something behind.
    const auto before = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (runTool (folder, c.args), c.message);
        EXPECT_EQ (filesIn(), before);
    }
}

TEST_F (RenderTool, DemoPlaysThroughAndIsHeardAllTheWay)
{
    const auto run = runTool (folder, { "-o", "demo.wav", "--midi-out", "demo.mid", "--seed", "5" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // There is no --quiet, yet standard error stays empty: the log goes to standard output and the
    // demo raises no warnings.
    EXPECT_TRUE (run.err.isEmpty()) << run.err;

    auto reader = readWav (file ("demo.wav"));
    ASSERT_NE (reader, nullptr);
    const double seconds = static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
    EXPECT_GT (seconds, 25.0);
    EXPECT_LT (seconds, 40.0);

    // No second of the performance (the tail aside) is silent, and nothing clips hard.
    const auto audio = samplesOf (*reader);
    const int second = static_cast<int> (reader->sampleRate);
    // The windows are one second long, and the last three seconds are skipped as tail. With 30 s
    // of audio, seconds 0 to 26 are checked. Only channel 0 is measured.
    for (int start = 0; start + second <= audio.getNumSamples() - 3 * second; start += second)
        EXPECT_GT (audio.getRMSLevel (0, start, second), 0.01f) << "second " << start / second;
    // This overload measures the peak over all channels, so no sample of either channel may reach
    // full scale.
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);

    // It shows what it plays: modifiers, latches, and the key that detection found.
    for (const auto* expected : { "Dmadd9", "Csus4", "A7", "A#m", "Dm79", "Gsus47", "key -> D MAJOR (key detection)",
                                  "Dadd9" })
        EXPECT_TRUE (run.out.contains (expected)) << expected;

    int hanging = -1;
    // hanging counts the note-ons left without a note-off; the demo must close every note it
    // starts.
    EXPECT_GT (noteOnsOf (file ("demo.mid"), &hanging).size(), 100u);
    EXPECT_EQ (hanging, 0);
}
