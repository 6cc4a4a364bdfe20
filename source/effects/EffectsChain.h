#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "voice/SoundParams.h"

namespace tv16
{

// Saturation, a mono-fed delay with feedback, the reverb and the master stage with its soft
// clipper, all in place on the output block.
class EffectsChain
{
public:
    EffectsChain();

    void prepare (double sampleRate, int maxBlockSize);

    // Saturation, delay and reverb followed by the master stage.
    void process (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& params, double hostBpm) noexcept;

    void applyEffects (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& params, double hostBpm) noexcept;
    static void applyMaster (juce::AudioBuffer<float>& buffer, int numSamples, float masterValue) noexcept;

    static float masterGain (float masterValue) noexcept;
    static float masterSample (float x, float gain) noexcept;
    static double delaySeconds (float delTime, bool synced, double hostBpm) noexcept;
    static float saturationDrive (float x) noexcept;
    static float saturationMakeUp (float x) noexcept;

    float currentDelaySamples() const noexcept { return delaySamples; }
    const juce::Reverb::Parameters& reverbParameters() const noexcept { return fxReverb.getParameters(); }

    float satSmooth = 0.0f;
    float mixSmooth = 0.0f;
    float fbSmooth = 0.0f;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> fxDelay { 192000 };
    juce::Reverb fxReverb;
    double sampleRate = 48000.0;
    float delaySamples = 1.0f;
};

} // namespace tv16
