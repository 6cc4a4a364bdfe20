// The host's audio callback driven by the fuzzer: any sample rate the instrument may meet,
// 1 to 3 channels, blocks of 0 to 4096 samples, random parameter values between blocks, raw MIDI
// bytes at any position (also past the block's end), panel keys and plate presses. Every block's
// output is finite and within ±1.2 and its MIDI output holds valid notes inside the block.
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tv16::fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tv16::fuzz;
    FuzzedDataProvider in (data, size);
    TV16Processor processor;  // a fresh one per input, so that a finding replays on its own

    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const double rate = rates[in.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)];
    const int channels = in.ConsumeIntegralInRange (1, 3);
    constexpr int kMaxBlock = 4096;
    processor.setRateAndBufferSizeDetails (rate, kMaxBlock);
    processor.prepareToPlay (rate, kMaxBlock);

    juce::AudioBuffer<float> buffer (channels, kMaxBlock);
    juce::MidiBuffer midi;
    const auto& params = processor.getParameters();

    const int blocks = in.ConsumeIntegralInRange (1, 12);
    for (int b = 0; b < blocks && in.remaining_bytes() > 0; ++b)
    {
        const int n = in.ConsumeIntegralInRange (0, kMaxBlock);

        for (int k = in.ConsumeIntegralInRange (0, 6); k > 0; --k)
        {
            auto* parameter = params[in.ConsumeIntegralInRange (0, params.size() - 1)];
            parameter->setValueNotifyingHost (in.ConsumeProbability<float>());
        }

        for (int e = in.ConsumeIntegralInRange (0, 64); e > 0 && in.remaining_bytes() > 0; --e)
        {
            const int kind = in.ConsumeIntegralInRange (0, 15);
            if (kind == 0)
                processor.platePress (in.ConsumeIntegralInRange (-3, 14));
            else if (kind == 1)
            {
                const int note = in.ConsumeIntegralInRange (0, 127);
                if (in.ConsumeBool())
                    processor.keyboardState.noteOn (1 + in.ConsumeIntegralInRange (0, 15), note, in.ConsumeProbability<float>());
                else
                    processor.keyboardState.noteOff (1 + in.ConsumeIntegralInRange (0, 15), note, 0.0f);
            }
            else
            {
                juce::uint8 bytes[3] = { in.ConsumeIntegral<juce::uint8>(), in.ConsumeIntegral<juce::uint8>(),
                                         in.ConsumeIntegral<juce::uint8>() };
                // Mostly complete messages with a status byte, sometimes anything at all.
                if (kind > 4)
                    bytes[0] |= 0x80;
                const int length = in.ConsumeIntegralInRange (1, 3);
                const int position = in.ConsumeIntegralInRange (0, n + 64);
                midi.addEvent (bytes, length, position);
            }
        }

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        processor.processBlock (view, midi);
        requireBlockSound (view, n, midi);
        midi.clear();
    }
    requireParametersSound (processor);
    return 0;
}
