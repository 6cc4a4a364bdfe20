/*
 * Builds PlayedEvent values by hand from a fixed sample rate, tempo and bar length, so tests can
 * place notes, releases and chords at exact samples. Each event's beat position is worked out
 * linearly from ppqAtZero, and its bar start is derived from that beat position. When ppqAtZero is
 * NaN, the NaN flows into both fields, which is how a test stands for a host with no position.
 */
#pragma once

// Played events written by hand, as the audio thread would hand them over.
#include "take/PlayedEvent.h"

#include <cstring>
#include <limits>

namespace tv16::test
{
struct Clock
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double ppqAtZero = std::numeric_limits<double>::quiet_NaN();  // host position at sample 0
    double barLength = 4.0;

    // At 120 BPM and 48 kHz, 48000 samples add 2 beats, so sample 24000 is ppqAtZero + 1.
    double ppqAt (int64_t sample) const { return ppqAtZero + static_cast<double> (sample) / sampleRate * bpm / 60.0; }

    PlayedEvent event (PlayedEvent::Kind kind, int64_t sample, int note, int velocity) const
    {
        PlayedEvent e;
        e.kind = kind;
        e.sample = sample;
        e.note = static_cast<uint8_t> (note);
        e.velocity = static_cast<uint8_t> (velocity);
        e.sampleRate = sampleRate;
        e.bpm = bpm;
        e.ppq = ppqAt (sample);
        // `e.ppq == e.ppq` is false only for NaN, so a missing position leaves the bar start NaN.
        // Otherwise the beat is truncated to a multiple of barLength, for example 17.65 / 4
        // truncates to 4, giving 16.
        e.barStartPpq = e.ppq == e.ppq ? static_cast<double> (static_cast<int64_t> (e.ppq / barLength)) * barLength : e.ppq;
        return e;
    }
    PlayedEvent on (int64_t sample, int note, int velocity = 100) const { return event (PlayedEvent::Kind::noteOn, sample, note, velocity); }
    PlayedEvent off (int64_t sample, int note) const { return event (PlayedEvent::Kind::noteOff, sample, note, 0); }
    // A chord struck with a velocity, or re-voiced (velocity 0).
    PlayedEvent chord (int64_t sample, const char* name, int velocity = 100) const
    {
        auto e = event (PlayedEvent::Kind::chord, sample, 0, velocity);
        e.setName (name, std::strlen (name));
        return e;
    }
    // The cast truncates toward zero, so 4.0 s at 48 kHz is exactly 192000.
    int64_t seconds (double s) const { return static_cast<int64_t> (s * sampleRate); }
};
} // namespace tv16::test
