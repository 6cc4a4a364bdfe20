#include "processor/TV16Processor.h"

#include "editor/TV16Editor.h"
#include "engine/ChordBuilder.h"
#include "engine/StrumPlate.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Stable and allocation-free (std::stable_sort takes a heap buffer): events sharing a sample keep
// the order they were scheduled in, so a plate note's off still comes before the next cell's on.
// Both lists arrive nearly sorted.
template <typename Iterator, typename Less>
void insertionSort (Iterator first, Iterator last, Less less)
{
    for (auto i = first; i != last; ++i)
        for (auto j = i; j != first && less (*j, *(j - 1)); --j)
            std::iter_swap (j, j - 1);
}

// A block without note events while no voice sounds: none will sound in it, so the voice bus is
// only the noise clock and the bus stages, and a chorus with nothing left in it turns the
// constant zero into one constant pair. The samples are those the per-sample loop would give.
bool renderWithoutVoices (tv16::VoiceEngine& voices, tv16::Chorus& chorus, float* left, float* right, int n) noexcept
{
    if (left == nullptr || ! voices.allVoicesSilent())
        return false;

    if (voices.renderSilentBlock (left, n) && chorus.canPassSilence())
    {
        float l = 0.0f, r = 0.0f;
        chorus.passSilence (n, left[0], l, r);
        std::fill (left, left + n, l);
        if (right != nullptr)
            std::fill (right, right + n, r);
        return true;
    }

    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        chorus.process (left[i], l, r);
        left[i] = l;
        if (right != nullptr)
            right[i] = r;
    }
    return true;
}
} // namespace

struct TV16Processor::ParamRefs
{
    std::atomic<float>* values[tv16::pid::numParameters] {};
    std::atomic<float>* sound[std::size (tv16::kSoundParamFields)] {};
};

// The random source seeds itself from the system's entropy (its default constructor): the
// framework's one process-wide generator is not safe to draw from while a host builds
// instances on several threads at once.
TV16Processor::TV16Processor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createLayout())
{
    refs = std::make_unique<ParamRefs>();
    // The atomics in the order of the fixed identifier strings, so lookups compare pointers first.
    for (int i = 0; i < tv16::pid::numParameters; ++i)
    {
        refs->values[i] = parameters.getRawParameterValue (tv16::pid::kAllIds[i]);
        jassert (refs->values[i] != nullptr);
    }
    for (size_t i = 0; i < std::size (tv16::kSoundParamFields); ++i)
        refs->sound[i] = parameters.getRawParameterValue (tv16::kSoundParamFields[i].id);

    std::fill (std::begin (modifierNote), std::end (modifierNote), -1);
    for (auto& m : latchedMods)
        m.store (0);

    scheduled.reserve (512);
    heldChords.reserve (32);
    arpNotes.reserve (128);

    voices.setLiveParameters (parameters.getRawParameterValue (tv16::pid::range),
                              parameters.getRawParameterValue (tv16::pid::porta));

    installFactoryBank();
    startCapture();
}

TV16Processor::~TV16Processor()
{
    stopCapture();
    cancelPendingUpdate();
}

float TV16Processor::param (const char* id) const noexcept
{
    for (int i = 0; i < tv16::pid::numParameters; ++i)
        if (tv16::pid::kAllIds[i] == id)
            return refs->values[i]->load (std::memory_order_relaxed);
    for (int i = 0; i < tv16::pid::numParameters; ++i)
        if (std::strcmp (tv16::pid::kAllIds[i], id) == 0)
            return refs->values[i]->load (std::memory_order_relaxed);
    jassertfalse;
    return 0.0f;
}

bool TV16Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void TV16Processor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    voices.catchUpNoise(); // with the filter of the rate the silence was passed at
    voices.prepare (newSampleRate);
    chorus.prepare (newSampleRate);
    effects.prepare (newSampleRate, std::max (1, maximumExpectedSamplesPerBlock));

    for (auto& h : heldChords)
        std::vector<int32_t>().swap (h.notes);
    heldChords.clear();
    scheduled.clear();
    sampleClock = 0;
    std::fill (std::begin (modifierNote), std::end (modifierNote), -1);
}

void TV16Processor::releaseResources() {}

void TV16Processor::schedule (int64_t time, int32_t note, bool on, int32_t key, int32_t velocity)
{
    scheduled.push_back ({ time, note, on, key, velocity });
}

// Mode switches ("key_on", "mono") forget the performance but let release tails ring.
void TV16Processor::resetPerformance()
{
    for (auto& h : heldChords)
        std::vector<int32_t>().swap (h.notes);
    heldChords.clear();
    scheduled.clear();
    modChordActive = false;
    modChordReleaseTime = -1;
    heldMods.store (0);
    std::fill (std::begin (modifierNote), std::end (modifierNote), -1);
    voices.clearNoteRefCounts();
    plateSounding = -1;
    voices.releaseHeldVoices();
}

void TV16Processor::readSoundParams (tv16::SoundParams& p) const noexcept
{
    for (size_t i = 0; i < std::size (tv16::kSoundParamFields); ++i)
        p.*(tv16::kSoundParamFields[i].member) = refs->sound[i]->load (std::memory_order_relaxed);
}

void TV16Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    namespace pid = tv16::pid;
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // 1. Denormals flushed for the whole block; the previous mode comes back on return (25).
    const juce::ScopedNoDenormals noDenormals;

    // 2. Output starts silent.
    buffer.clear();

    // 3. Panel keyboard notes join the incoming MIDI.
    keyboardState.processNextMidiBuffer (midi, 0, n, true);

    // 4. Host tempo.
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* playHead = getPlayHead())
            position = playHead->getPosition();
        if (position)
        {
            // A host that reports a broken tempo is treated as one that reports none.
            const double bpm = position->getBpm().orFallback (120.0);
            hostBpm = std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
        }
        readCaptureClock (position ? &*position : nullptr);
    }

    // 5. Mode switches of this block.
    const bool monoOn = switchOn (pid::mono);
    const bool keyModeOn = switchOn (pid::keyOn);
    const bool plateHoldOn = switchOn (pid::plateHold);
    const bool arpNow = switchOn (pid::arp) && keyModeOn && ! monoOn;

    // 6. Latch mode changed: held chords follow.
    if (plateHoldOn != lastPlateHold)
    {
        lastPlateHold = plateHoldOn;
        revoicePending.store (true);
        displaySerial.fetch_add (1);
    }

    // 7. Arpeggiator started or stopped.
    if (arpNow != lastArpActive)
    {
        lastArpActive = arpNow;
        arpActive = arpNow;
        if (arpNow)
            startArp();
        else
            stopArp();
    }

    // 8. Plate layout follows the plate mode and the key.
    {
        const int pm = intParam (pid::plateMode), kr = intParam (pid::keyRoot), ks = intParam (pid::keyScale);
        if (pm != lastPlateMode || kr != lastKeyRoot || ks != lastKeyScale)
        {
            lastPlateMode = pm;
            lastKeyRoot = kr;
            lastKeyScale = ks;
            const auto settings = settingsNow();
            {
                const juce::SpinLock::ScopedLockType lock (displayLock);
                tv16::plateNotes (displayChord, settings, switchOn (pid::plateMode), plateTable);
            }
            displaySerial.fetch_add (1);
        }
    }

    // 9. Key mode switched.
    if (keyModeOn != lastKeyOn)
    {
        lastKeyOn = keyModeOn;
        resetPerformance();
        displaySerial.fetch_add (1);
    }

    // 10. Mono switched.
    if (monoOn != lastMono)
    {
        lastMono = monoOn;
        voices.clearMonoStack();
        resetPerformance();
    }

    // 11. A modifier preview has run its time.
    if (modChordReleaseTime >= 0 && modChordReleaseTime < sampleClock + n)
    {
        if (modChordActive)
        {
            releaseChordFor (modChordKey);
            modChordActive = false;
        }
        modChordReleaseTime = -1;
    }

    // 12. Route the incoming MIDI.
    routeMidi (midi, n, monoOn, keyModeOn, plateHoldOn);

    // 13. Held chords follow modifier and latch changes.
    if (revoicePending.exchange (false))
        revoiceHeldChords();

    // 14. Strum-plate presses.
    drainPlateQueue();

    // 15. Arpeggiator steps.
    runArp (n);

    // 16. Due events into this block's list. With no samples to play nothing is taken, so
    //     overdue entries (note-offs among them) wait for the next real block.
    // Left unset: only the first numEvents entries are read, and setting all 128 every block
    // costs more than a silent block does.
    union EventList
    {
        EventList() noexcept {}
        Ev at[kMaxEvents];
    } eventList;
    Ev* const events = eventList.at;
    int numEvents = 0;
    if (n > 0)
    {
        insertionSort (scheduled.begin(), scheduled.end(), [] (const Sched& a, const Sched& b) { return a.time < b.time; });
        size_t taken = 0;
        while (taken < scheduled.size() && scheduled[taken].time < sampleClock + n && numEvents < kMaxEvents)
        {
            const auto& s = scheduled[taken++];
            const auto offset = static_cast<int32_t> (juce::jlimit<int64_t> (0, n - 1, s.time - sampleClock));
            events[numEvents++] = { offset, s.note, s.on, s.key, s.velocity };
        }
        scheduled.erase (scheduled.begin(), scheduled.begin() + static_cast<std::ptrdiff_t> (taken));
        insertionSort (events, events + numEvents, [] (const Ev& a, const Ev& b) { return a.offset < b.offset; });
    }

    // 17. Block-rate sound coefficients.
    tv16::SoundParams sound;
    readSoundParams (sound);
    voices.updateVoiceParams (sound, hostBpm);
    chorus.setMode (static_cast<int> (sound.chorus));

    // 18. Render, applying each event at its sample.
    auto& midiOut = blockMidiOut;
    midiOut.clear();
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    int nextEvent = 0;
    const int firstToRender = numEvents == 0 && renderWithoutVoices (voices, chorus, left, right, n) ? n : 0;
    for (int i = firstToRender; i < n;)
    {
        while (nextEvent < numEvents && events[nextEvent].offset <= i)
        {
            const auto& e = events[nextEvent++];
            if (e.key == kTagMono)
            {
                if (e.on)
                    voices.monoNoteOn (e.note, e.velocity, e.offset, midiOut);
                else
                    voices.monoNoteOff (e.note, e.offset, midiOut);
            }
            else if (e.on)
                voices.polyNoteOn (e.note, e.velocity, e.offset, midiOut);
            else
                voices.polyNoteOff (e.note, e.offset, midiOut);
        }

        // The samples up to the next event, in runs the voices render together.
        const int end = nextEvent < numEvents ? std::max (i + 1, static_cast<int> (events[nextEvent].offset)) : n;
        while (i < end)
        {
            float spare[64];
            const int length = left != nullptr ? end - i : std::min (end - i, 64);
            float* dry = left != nullptr ? left + i : spare;
            voices.renderVoices (dry, length);
            chorus.process (dry, right != nullptr ? right + i : nullptr, length);
            i += length;
        }
    }

    // 19. The MIDI output is the notes we played, never the incoming MIDI.
    midi.clear();
    midi.ensureSize (static_cast<size_t> (midiOut.size()) * 9);  // allocates only the first time
    for (const auto& entry : midiOut)
    {
        const auto note = static_cast<juce::uint8> (entry.note & 0x7f);
        const juce::uint8 bytes[3] = {
            static_cast<juce::uint8> (entry.on ? 0x90 : 0x80), note,
            static_cast<juce::uint8> (entry.on ? juce::jlimit (1, 127, static_cast<int> (entry.velocity)) : 0)
        };
        midi.addEvent (bytes, 3, entry.offset);
    }
    captureBlock (midiOut, n);

    // 20. The key histogram fades.
    decayKeyHistogram (n);

    // 21. Key detection.
    if (switchOn (pid::keyHost))
        detectKey();

    // 22. The clock moves on.
    sampleClock += n;

    // 23. Voices that have finished are no longer shown as held.
    voices.clearIdleVoiceNotes();

    // 24. Effects and the master stage.
    if (n > 0 && numChannels > 0)
        effects.process (buffer, n, sound, hostBpm);

    // 25. The floating-point mode is restored by noDenormals.
}

// Two seconds covers a voice's release and the chorus; echoes and reverb may ring far longer.
double TV16Processor::getTailLengthSeconds() const
{
    tv16::SoundParams sound;
    readSoundParams (sound);
    return std::max (2.0, tv16::EffectsChain::tailSeconds (sound));
}

void TV16Processor::handleAsyncUpdate()
{
    applyDetectedKey();
    handleProgramRequest();
}

juce::AudioProcessorEditor* TV16Processor::createEditor()
{
    return new TV16Editor (*this);
}
