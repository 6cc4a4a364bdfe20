#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tv16
{
// Notices parameter writes made by other threads (host automation, the panel, the audio
// thread's host changes) while one thread rewrites the whole state. A state rewrite has to pass
// the framework every parameter's value, including the ones it means to leave alone; a value it
// read beforehand must never overwrite one another thread set meanwhile. The rewriting thread
// opens a Rewrite; when it closes, every parameter that was written from elsewhere inside it
// gets that newest value back.
class ExternalParameterWrites : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ExternalParameterWrites (juce::AudioProcessor& processor);
    ~ExternalParameterWrites() override;

    class Rewrite
    {
    public:
        // Parameters whose values the rewrite passes on unchanged (by index); only these are
        // given back an outside write, since the others take the document's value on purpose.
        Rewrite (ExternalParameterWrites& owner, std::vector<int> passedOn);
        ~Rewrite();

    private:
        ExternalParameterWrites& owner;
        std::vector<int> passedOn;
        std::vector<uint32_t> seen;

        JUCE_DECLARE_NON_COPYABLE (Rewrite)
    };

private:
    struct Slot
    {
        std::atomic<uint32_t> writes { 0 };
        std::atomic<float> value { 0.0f };
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    std::unique_ptr<Slot[]> slots;
    int numSlots = 0;
};
} // namespace tv16
