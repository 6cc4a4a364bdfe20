// What the instrument played goes, note by note and chord by chord, from the audio thread to the
// take recorder on the message thread.
#include "processor/TV16Processor.h"

#include "processor/ParameterIds.h"

#include <cmath>
#include <limits>

namespace
{
class CaptureTimer : public juce::Timer
{
public:
    explicit CaptureTimer (TV16Processor& p) : processor (p) { startTimer (kIntervalMs); }
    ~CaptureTimer() override { stopTimer(); }

    // Often enough that the ring never fills while playing, rarely enough to cost nothing.
    static constexpr int kIntervalMs = 40;

private:
    void timerCallback() override { processor.drainCapture(); }
    TV16Processor& processor;
};
} // namespace

void TV16Processor::startCapture()
{
    captureTimer = std::make_unique<CaptureTimer> (*this);
}

void TV16Processor::stopCapture()
{
    captureTimer.reset();
}

void TV16Processor::readCaptureClock (const juce::AudioPlayHead::PositionInfo* position) noexcept
{
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    captureClock.sampleRate = sampleRate;
    captureClock.bpm = hostBpm;
    captureClock.ppq = unknown;
    captureClock.barStartPpq = unknown;

    // A position means something only while the transport runs; a stopped host repeats one.
    if (position == nullptr || ! position->getIsPlaying())
        return;
    if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite (*ppq))
    {
        captureClock.ppq = *ppq;
        if (const auto bar = position->getPpqPositionOfLastBarStart(); bar && std::isfinite (*bar) && *bar <= *ppq)
            captureClock.barStartPpq = *bar;
    }
}

void TV16Processor::captureBlock (const tv16::MidiOutList& midiOut, int numSamples) noexcept
{
    // Exactly what went to the MIDI output, with the velocity as sent.
    for (const auto& entry : midiOut)
    {
        const auto kind = entry.on ? tv16::PlayedEvent::Kind::noteOn : tv16::PlayedEvent::Kind::noteOff;
        const int velocity = entry.on ? juce::jlimit (1, 127, static_cast<int> (entry.velocity)) : 0;
        captureRing.push (captureClock.at (kind, sampleClock + entry.offset, entry.offset, entry.note, velocity));
    }
    capturedUpTo.store (sampleClock + std::max (0, numSamples), std::memory_order_release);
}

void TV16Processor::drainCapture()
{
    tv16::PlayedEvent e;
    while (captureRing.pop (e))
        recorder.add (e);
}

tv16::Take TV16Processor::currentTake()
{
    drainCapture();
    return recorder.currentTake (capturedUpTo.load (std::memory_order_acquire));
}

void TV16Processor::clearTake()
{
    drainCapture();
    recorder.clearTake();
}

std::string TV16Processor::takeKeyName() const
{
    return tv16::keyNameForFile (static_cast<int> (param (tv16::pid::keyRoot)), static_cast<int> (param (tv16::pid::keyScale)));
}
