// Runs torval16-render as a user does, in a private folder of its own, and reads what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <sys/wait.h>
#include <vector>

namespace tv16::render::testing
{
struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;
};

inline juce::String quoted (const juce::String& arg)
{
    return "'" + arg.replace ("'", "'\\''") + "'";
}

// The tool's command line, quoted for a shell.
inline juce::String toolCommand (const juce::StringArray& args)
{
    juce::String command = quoted (TV16_RENDER_BIN);
    for (const auto& a : args)
        command << " " << quoted (a);
    return command;
}

// Runs a bash script in a folder and collects what it prints (HOME is the test's private one,
// inherited); the exit code is the script's.
inline ToolRun runScript (const juce::File& folder, const juce::String& script)
{
    const auto outFile = folder.getChildFile ("stdout.txt"), errFile = folder.getChildFile ("stderr.txt");
    const auto command = "cd " + quoted (folder.getFullPathName()) + " && bash -c " + quoted (script) + " >"
                       + quoted (outFile.getFullPathName()) + " 2>" + quoted (errFile.getFullPathName());
    const int status = std::system (command.toRawUTF8());
    ToolRun run;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
    outFile.deleteFile();
    errFile.deleteFile();
    return run;
}

// A command line the tool must refuse, and what its complaint says.
struct Refusal
{
    const char* what;
    juce::StringArray args;
    const char* message;
};

// Refused as a user should see it: exit code 2, one line on standard error naming the problem
// and nothing on standard output.
inline void expectRefused (const ToolRun& run, const char* message)
{
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.contains (message)) << run.err;
    EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
}

// Runs the tool in a folder.
inline ToolRun runTool (const juce::File& folder, const juce::StringArray& args)
{
    return runScript (folder, toolCommand (args));
}

// A key pressed from one beat to another.
struct Press
{
    int note;
    double from, to;
};

// A type 1 file, 480 ticks per quarter note: a tempo track and a track of presses.
inline void writeMidiFile (const juce::File& file, const std::vector<Press>& presses,
                    const std::vector<std::pair<double, double>>& tempoChanges = { { 0.0, 120.0 } },
                    double endBeat = -1.0)
{
    constexpr double tpq = 480.0;
    juce::MidiMessageSequence tempo, notes;
    for (const auto& [beat, bpm] : tempoChanges)
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (static_cast<int> (60.0e6 / bpm)), beat * tpq);
    for (const auto& p : presses)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, p.note, static_cast<juce::uint8> (100)), p.from * tpq);
        notes.addEvent (juce::MidiMessage::noteOff (1, p.note), p.to * tpq);
    }
    if (endBeat >= 0.0)
        notes.addEvent (juce::MidiMessage::endOfTrack(), endBeat * tpq);
    notes.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (static_cast<int> (tpq));
    midi.addTrack (tempo);
    midi.addTrack (notes);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (midi.writeTo (out, 1));
}

inline std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}

inline juce::AudioBuffer<float> samplesOf (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("tv16-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Files in the folder other than the ones a test put there itself.
    juce::StringArray filesIn() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder;
};

// Dm (62), Gm (67), then F with the "7" modifier (50) held: Fmaj7. 120 BPM, a beat is 0.5 s.
inline const std::vector<Press> kThreeChords = { { 62, 0.0, 1.0 }, { 67, 1.0, 2.0 }, { 50, 2.0, 3.0 }, { 65, 2.0, 3.0 } };
} // namespace tv16::render::testing
