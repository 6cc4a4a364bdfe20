/*
 * Picks the SSE2, AVX2 or AVX-512 voice kernel through forInstructionSet, and steps the envelopes
 * of the lanes whose bits a kernel passes in; the kernel stores its envelope values to the lanes
 * before the call and loads them again after it.
 */
#include "voice/VoiceLaneKernel.h"

#include "voice/Voice.h"

#include <cmath>

namespace tv16
{

VoiceLaneKernel voiceLaneKernel (VoiceInstructionSet set) noexcept
{
    return forInstructionSet<VoiceLaneKernel> (set, renderVoiceLanesSse2, renderVoiceLanesAvx2, renderVoiceLanesAvx512);
}

void stepEnvelopes (VoiceLaneState& s, uint32_t voiceBits) noexcept
{
    constexpr double kStepSeconds = 1.0 / 240.0; // envelope rates assume 240 steps per second

    for (int i = 0; i < VoiceLaneState::kLanes; ++i)
    {
        if ((voiceBits & (1u << i)) == 0)
            continue;

        double& env = s.env[i];
        double& stage = s.stage[i];
        switch ((int) stage)
        {
            case Voice::sustainStage:
                env = s.sustain[i];
                break;
            case Voice::attack:
                env += s.attackInc[i];
                if (env >= 1.0)
                {
                    env = 1.0;
                    stage = Voice::decay;
                }
                break;
            case Voice::decay:
                // Each step multiplies env + decayK by exp (-1 / (240 decayTau)), so env heads for
                // -decayK; with decayK above 0 it reaches the sustain level in a finite number of
                // steps and is clamped there.
                env = (env + s.decayK[i]) * std::exp (-kStepSeconds / s.decayTau[i]) - s.decayK[i];
                if (env <= s.sustain[i])
                {
                    env = s.sustain[i];
                    stage = Voice::sustainStage;
                }
                break;
            case Voice::release:
                env = (env + s.releaseK[i]) * std::exp (-kStepSeconds / s.releaseTau[i]) - s.releaseK[i];
                // In GATE mode the stage stays release, and the kernel's gate smoothing ends the
                // voice once it has faded.
                if (env <= 0.0005)
                {
                    env = 0.0;
                    if (s.gateMode[i] == 0.0)
                    {
                        // the voice ends here: silent from this sample on
                        stage = Voice::idle;
                        s.vcaCtrl[i] = 0.0;
                    }
                }
                break;
            // Idle and any other stage value keep the envelope at zero.
            default:
                env = 0.0;
                break;
        }
    }
}

} // namespace tv16
