#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "effects/RoomReverb.h"
#include "voice/SoundParams.h"

#include <vector>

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

    // Returns true when every output sample is +0 (the master stage then has nothing to do).
    bool applyEffects (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& params, double hostBpm) noexcept;
    static void applyMaster (juce::AudioBuffer<float>& buffer, int numSamples, float masterValue) noexcept;

    static float masterGain (float masterValue) noexcept;
    static float masterSample (float x, float gain) noexcept;
    static double delaySeconds (float delTime, bool synced, double hostBpm) noexcept;

    // How long the delay and the reverb ring after the input stops, until they have fallen
    // 60 dB: the host's tail length. A synced delay counts at the slowest tempo.
    static double tailSeconds (const SoundParams& params) noexcept;
    static float saturationDrive (float x) noexcept;
    static float saturationMakeUp (float x) noexcept;

    float currentDelaySamples() const noexcept { return delaySamples; }
    const juce::Reverb::Parameters& reverbParameters() const noexcept { return fxReverb.getParameters(); }

    // Nothing left ringing: the delay memory and the reverb are all zero, so silence in gives
    // silence out.
    bool isSilent() const noexcept;

    float satSmooth = 0.0f;
    float mixSmooth = 0.0f;
    float fbSmooth = 0.0f;

private:
    // The delay memory: the framework's linear-interpolating delay line for one channel
    // (192000 samples at most), with its read and write positions, which always move together,
    // kept as one. A value pushed at sample t is read back at t + delay.
    static constexpr int kDelayCapacity = 192000 + 1;
    void setDelay (float newDelay) noexcept;
    void clearDelay() noexcept;
    bool smoothersSettled (float satTarget, float mixTarget, float fbTarget, float step) const noexcept;
    void updateSaturationCurve() noexcept;
    void runDelay (float* left, float* right, int begin, int end, float satTarget, float mixTarget, float fbTarget,
                   float step) noexcept;
    void runSettledDelay (float* left, float* right, int numSamples, float satTarget, float mixTarget, float fbTarget,
                          float step) noexcept;
    void stepSmoothers (float satTarget, float mixTarget, float fbTarget, float step) noexcept;
    void passSilence (float* left, float* right, int numSamples, float satTarget, float mixTarget, float fbTarget, float step) noexcept;

    std::vector<float> delayMemory = std::vector<float> (kDelayCapacity, 0.0f);
    int delayPos = 0;
    int delayInt = 1;
    float delayFrac = 0.0f;
    int64_t delayZeroRun = kDelayCapacity;  // pushes in a row that were exactly zero

    RoomReverb fxReverb;
    double sampleRate = 48000.0;
    float delaySamples = 1.0f;

    float lastSatX = -1.0f;  // drive and make-up of the last saturation amount seen
    float lastDrive = 1.0f;
    float lastMakeUp = 1.0f;
};

} // namespace tv16
