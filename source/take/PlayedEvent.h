#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tv16
{
// One thing the instrument played, as the audio thread hands it to the message thread: a note
// of its MIDI output or the name of a chord it published for the chord line.
struct PlayedEvent
{
    enum class Kind : uint8_t
    {
        noteOn,
        noteOff,
        chord
    };

    static constexpr size_t kNameCapacity = 48;  // the chord builder's names are shorter

    Kind kind = Kind::noteOn;
    uint8_t note = 0;
    uint8_t velocity = 0;          // as sent: 1..127 on a note-on, 0 on a note-off; a chord's
                                   // strike velocity, 0 when held notes were re-voiced
    int64_t sample = 0;            // absolute sample time of the processor's clock
    double sampleRate = 48000.0;
    double bpm = 120.0;            // host tempo (120 when the host reports none)
    double ppq = std::numeric_limits<double>::quiet_NaN();          // host position in quarter notes, NaN when unknown
    double barStartPpq = std::numeric_limits<double>::quiet_NaN();  // start of that bar, NaN when unknown
    char name[kNameCapacity] {};   // chord name, zero-terminated; empty for notes

    bool hasPosition() const noexcept { return ppq == ppq; }

    void setName (const char* text, size_t length) noexcept
    {
        const size_t n = length < kNameCapacity - 1 ? length : kNameCapacity - 1;
        std::memcpy (name, text, n);
        name[n] = '\0';
    }
};

static_assert (std::is_trivially_copyable_v<PlayedEvent>, "PlayedEvent crosses threads by copy");

// The host's clock at the start of a block: enough to give every event of the block its tempo
// and position. Copied into each event by the audio thread.
struct HostClock
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double ppq = std::numeric_limits<double>::quiet_NaN();          // at the block's first sample
    double barStartPpq = std::numeric_limits<double>::quiet_NaN();

    // The event at a sample offset of the block, with the position moved on by the tempo.
    PlayedEvent at (PlayedEvent::Kind kind, int64_t sample, int32_t offset, int note, int velocity) const noexcept
    {
        PlayedEvent e;
        e.kind = kind;
        e.note = static_cast<uint8_t> (note & 0x7f);
        e.velocity = static_cast<uint8_t> (velocity & 0x7f);
        e.sample = sample;
        e.sampleRate = sampleRate;
        e.bpm = bpm;
        e.ppq = ppq + static_cast<double> (offset) * bpm / (60.0 * sampleRate);
        e.barStartPpq = barStartPpq;
        return e;
    }
};
} // namespace tv16
