#include "state/ExternalParameterWrites.h"

namespace tv16
{
namespace
{
// Set while this thread rewrites the state: its own writes are not outside writes.
thread_local int rewriteDepth = 0;
} // namespace

ExternalParameterWrites::ExternalParameterWrites (juce::AudioProcessor& p)
    : processor (p)
{
    const auto& parameters = processor.getParameters();
    numSlots = parameters.size();
    slots = std::make_unique<Slot[]> (static_cast<size_t> (numSlots));
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

ExternalParameterWrites::~ExternalParameterWrites()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

// Any thread, the audio thread included (host automation arrives there): atomics only.
void ExternalParameterWrites::parameterValueChanged (int parameterIndex, float newValue)
{
    if (rewriteDepth > 0 || parameterIndex < 0 || parameterIndex >= numSlots)
        return;
    auto& slot = slots[static_cast<size_t> (parameterIndex)];
    slot.value.store (newValue, std::memory_order_relaxed);
    slot.writes.fetch_add (1, std::memory_order_release);
}

ExternalParameterWrites::Rewrite::Rewrite (ExternalParameterWrites& o, std::vector<int> indices)
    : owner (o), passedOn (std::move (indices))
{
    ++rewriteDepth;
    seen.reserve (passedOn.size());
    for (auto index : passedOn)
        seen.push_back (owner.slots[static_cast<size_t> (index)].writes.load (std::memory_order_acquire));
}

ExternalParameterWrites::Rewrite::~Rewrite()
{
    // A write racing with the one given back shows up as another count: look again until none
    // arrives. Writers that never stop (automation every block) win the next round anyway.
    const auto& parameters = owner.processor.getParameters();
    for (int round = 0; round < 8; ++round)
    {
        bool gaveBack = false;
        for (size_t k = 0; k < passedOn.size(); ++k)
        {
            const auto& slot = owner.slots[static_cast<size_t> (passedOn[k])];
            const auto writes = slot.writes.load (std::memory_order_acquire);
            if (writes == seen[k])
                continue;
            seen[k] = writes;
            const auto value = slot.value.load (std::memory_order_relaxed);
            auto* parameter = parameters[passedOn[k]];
            if (parameter->getValue() != value)
                parameter->setValueNotifyingHost (value);
            gaveBack = true;
        }
        if (! gaveBack)
            break;
    }
    --rewriteDepth;
}
} // namespace tv16
