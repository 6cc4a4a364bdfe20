#include "DemoPerformance.h"

#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace tv16::render
{
namespace
{
    // Keys with "mod_oct" at C2: the strum plate on 36..47, the modifiers on 48..59.
    constexpr int plateKey (int cell) { return 36 + cell; }
    namespace modKey
    {
        constexpr int seven = 50, nine = 52, maj = 53, sus2 = 54, min = 55, sus4 = 57;
    }

    // Chord keys in D minor.
    constexpr int D = 62, Eb = 63, F = 65, G = 67, A = 69, Bb = 70, C = 72, lowC = 60;

    class Score
    {
    public:
        explicit Score (double bpmToUse) : bpm (bpmToUse) { perf.tempo = TempoMap (bpm); }

        double at (double beat) const { return beat * 60.0 / bpm; }

        // A key held from one beat to another.
        void key (int note, double from, double to, int velocity = 96)
        {
            perf.midi.push_back ({ at (from), juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity)) });
            perf.midi.push_back ({ at (to), juce::MidiMessage::noteOff (1, note) });
        }

        void set (double beat, const char* id, float value) { perf.automation.push_back ({ at (beat), { id, value } }); }

        void ramp (const char* id, double from, double to, float fromValue, float toValue, int steps)
        {
            for (int i = 0; i <= steps; ++i)
            {
                const double f = static_cast<double> (i) / steps;
                set (from + (to - from) * f, id, static_cast<float> (std::lround (fromValue + (toValue - fromValue) * f)));
            }
        }

        void mark (double beat, const juce::String& text) { perf.markers.push_back ({ at (beat), text }); }
        void initially (const char* id, float value) { perf.initialSettings.push_back ({ id, value }); }

        Performance finish (const juce::String& title, double endBeat)
        {
            sortByTime (perf.midi);
            std::stable_sort (perf.automation.begin(), perf.automation.end(),
                              [] (const TimedParameter& a, const TimedParameter& b) { return a.seconds < b.seconds; });
            perf.title = title;
            perf.endSeconds = at (endBeat);
            return std::move (perf);
        }

    private:
        double bpm;
        Performance perf;
    };
} // namespace

Performance demoPerformance (double bpm)
{
    namespace p = tv16::pid;
    Score s (bpm);

    // A warm poly patch: saw and pulse through the chorus, some delay and room.
    s.initially (p::waveSaw, 1);
    s.initially (p::wavePulse, 1);
    s.initially (p::dcoPwm, 38);
    s.initially (p::dcoSub, 24);
    s.initially (p::hpf, 1);
    s.initially (p::vcfFreq, 62);
    s.initially (p::vcfRes, 22);
    s.initially (p::vcfEnv, 42);
    s.initially (p::vcfKybd, 80);
    s.initially (p::envA, 6);
    s.initially (p::envD, 72);
    s.initially (p::envS, 66);
    s.initially (p::envR, 58);
    s.initially (p::lfoRate, 42);
    s.initially (p::chorus, 2);
    s.initially (p::delTime, 89);  // a dotted eighth when synced
    s.initially (p::delFb, 38);
    s.initially (p::delMix, 0);
    s.initially (p::revTime, 80);
    s.initially (p::revSize, 72);
    s.initially (p::revMix, 34);
    s.initially (p::vcaLevel, 118);
    s.initially (p::master, 120);
    // The performance starts from the instrument's defaults: D minor, modifiers on C2.
    s.initially (p::keyRoot, 2);
    s.initially (p::keyScale, 1);
    s.initially (p::keyOn, 1);
    s.initially (p::keyHost, 0);
    s.initially (p::arp, 0);
    s.initially (p::modOct, 1);
    s.initially (p::extMode, 0);
    s.initially (p::plateHold, 0);
    s.initially (p::plateMode, 0);
    s.initially (p::mono, 0);
    s.initially (p::transpose, 0);
    s.initially (p::smooth, 0);
    s.initially (p::spread, 2);
    s.initially (p::invert, 1);
    s.initially (p::sync, 0);
    s.initially (p::strum, 4);

    // Bars 1-2: free strums, 60 ms a string. i - VI - VII - V7 with held modifiers.
    s.mark (0, "free strums (Sync off): Dm adding 9, Bbmaj7 (7), Csus4 resolving to C (SUS4), A7 (MAJ+7)");
    s.key (D, 0, 2, 92);
    s.key (modKey::nine, 1, 2, 80);   // 9 added to the sounding chord
    s.key (modKey::seven, 2, 4, 80);  // pressed with the key: the chord comes with its 7th
    s.key (Bb, 2, 4, 88);
    s.key (modKey::sus4, 4, 5, 80);
    s.key (C, 4, 6, 90);              // SUS4 let go: the suspension resolves
    s.key (modKey::maj, 6, 8, 80);
    s.key (modKey::seven, 6, 8, 80);
    s.key (A, 6, 8, 100);

    // Bars 3-4: synced strums, the voicing opening up and turning over.
    s.mark (8, "synced strums (1/16T): spread and inversion changes, delay in; MIN turns Bb into Bbm");
    s.set (8, p::sync, 1);
    s.set (8, p::strum, 5);
    s.set (8, p::delMix, 24);
    s.set (8, p::spread, 3);
    s.set (8, p::invert, 0);
    s.key (modKey::seven, 8, 10, 80);
    s.key (D, 8, 10, 96);
    s.set (10, p::invert, 2);
    s.key (modKey::nine, 10, 12, 80);
    s.key (G, 10, 12, 90);
    s.set (12, p::spread, 4);
    s.set (12, p::invert, -1);
    s.key (Bb, 12, 14, 94);
    s.set (14, p::spread, 2);
    s.set (14, p::invert, 1);
    s.key (modKey::min, 14, 16, 80);
    s.key (Bb, 14, 16, 84);

    // Bars 5-6: the arpeggiator in sixteenths while the filter opens.
    s.mark (16, "arpeggiator (1/16 steps): Dm79, Fmaj7, Cadd9, A (MAJ); the filter opens");
    s.set (16, p::arp, 1);
    s.set (16, p::strum, 3);
    s.ramp (p::vcfFreq, 16, 24, 58, 84, 16);
    s.key (modKey::seven, 16, 18, 80);
    s.key (modKey::nine, 16, 18, 80);
    s.key (D, 16, 18, 100);
    s.key (modKey::seven, 18, 20, 80);
    s.key (F, 18, 20, 96);
    s.key (modKey::nine, 20, 22, 80);
    s.key (C, 20, 22, 96);
    s.key (modKey::maj, 22, 24, 80);
    s.key (A, 22, 24, 100);

    // Bars 7-8: runs on the strum plate over held chords.
    s.mark (24, "strum-plate runs: up and down the chord plate over Dm, then the scale plate over Bb");
    s.set (24, p::arp, 0);
    s.set (24, p::strum, 4);
    s.set (24, p::vcfFreq, 66);
    s.key (D, 24, 28, 84);
    const double sixteenth = 0.25;
    const int chordRun[] = { 0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3 };
    for (int i = 0; i < 12; ++i)
    {
        const double on = 24.5 + i * sixteenth;
        s.key (plateKey (chordRun[i]), on, on + sixteenth + 0.02, 110);
    }
    s.set (28, p::plateMode, 1);
    s.key (Bb, 28, 32, 84);
    const int scaleRun[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 9, 7 };
    for (int i = 0; i < 14; ++i)
    {
        const double on = 28.25 + i * sixteenth;
        s.key (plateKey (scaleRun[i]), on, on + sixteenth + 0.02, 110);
    }

    // Bars 9-10: Hold on. Modifier keys now latch on the root they are pressed over.
    s.mark (32, "latched modifiers (Hold): 7 and 9 latched on D, SUS4 and 7 on G, then played back");
    s.set (32, p::plateMode, 0);
    s.key (D, 32, 34, 90);
    s.set (32.1, p::plateHold, 1);  // while a chord sounds, so no preview is heard
    s.key (modKey::seven, 33, 33.2, 80);
    s.key (modKey::nine, 33.5, 33.7, 80);
    s.key (G, 34, 36, 88);
    s.key (modKey::sus4, 35, 35.2, 80);
    s.key (modKey::seven, 35.5, 35.7, 80);
    s.key (D, 36, 37, 92);
    s.key (G, 37, 38, 88);
    s.key (D, 38, 39, 92);
    s.key (G, 39, 40, 88);

    // Bars 11-13: Follow Host Key on. B and F# are keys of D major; in D minor they still give
    // Bb and F. The detector hears them and moves the key while Bbsus2 is held, so letting go of
    // SUS2 leaves Bm, and the piece ends in D major: F#m, G, Em7, A7, Dadd9.
    s.mark (40, "Follow Host Key on: keys B and F# (heard as Bbsus2, Fsus2) lead key detection to D major; then Bm, F#m, G, Em7, A7, Dadd9");
    s.set (40, p::plateHold, 0);
    s.set (40, p::keyHost, 1);
    s.set (40, p::strum, 5);
    const int B = 71, Fs = 66, E = 64;
    s.key (modKey::sus2, 40, 40.5, 80);
    s.key (B, 40, 40.75, 90);
    s.key (modKey::sus2, 40.75, 41.25, 80);
    s.key (Fs, 40.75, 41.5, 86);
    s.key (modKey::sus2, 41.5, 42.75, 80);
    s.key (B, 41.5, 43, 92);
    s.key (Fs, 43, 44, 88);
    s.key (G, 44, 45, 92);
    s.key (modKey::seven, 45, 46, 80);
    s.key (E, 45, 46, 88);
    s.key (modKey::seven, 46, 48, 80);
    s.key (A, 46, 48, 96);
    s.key (modKey::nine, 48, 52, 80);
    s.key (D, 48, 52, 100);

    return s.finish ("demo performance", 52);
}

Performance densePerformance (double seconds, double bpm)
{
    namespace p = tv16::pid;
    Score s (bpm);
    s.initially (p::waveSaw, 1);
    s.initially (p::wavePulse, 1);
    s.initially (p::dcoSub, 40);
    s.initially (p::dcoNoise, 10);
    s.initially (p::dcoLfo, 8);
    s.initially (p::vcfLfo, 10);
    s.initially (p::envR, 80);
    s.initially (p::chorus, 2);
    s.initially (p::satch, 40);
    s.initially (p::delMix, 50);
    s.initially (p::delFb, 60);
    s.initially (p::revMix, 60);
    s.initially (p::spread, 5);  // six notes from every triad
    s.initially (p::sync, 1);
    s.initially (p::strum, 1);

    // A new six-note chord every eighth note, always overlapping the last.
    const int keys[] = { D, Bb, C, A, G, F, Eb, lowC };
    const double beats = seconds * bpm / 60.0;
    int i = 0;
    for (double b = 0.0; b < beats; b += 0.5, ++i)
        s.key (keys[i % 8], b, b + 0.6, 100);
    return s.finish ("dense six-voice pattern", beats);
}
} // namespace tv16::render
