#pragma once

namespace tv16
{
    // Raw values of the sound parameters, read once per block from the parameter tree.
    // Defaults are those of a fresh instance.
    struct SoundParams
    {
        float lfoRate = 40.0f;    // "lfo_rate"
        float lfoDelay = 0.0f;    // "lfo_delay"
        float range = 1.0f;       // "range"
        float dcoLfo = 0.0f;      // "dco_lfo"
        float dcoPwm = 40.0f;     // "dco_pwm"
        float pwmSrc = 1.0f;      // "pwm_src"
        float wavePulse = 0.0f;   // "wave_pulse"
        float waveSaw = 1.0f;     // "wave_saw"
        float dcoSub = 0.0f;      // "dco_sub"
        float dcoNoise = 0.0f;    // "dco_noise"
        float hpf = 1.0f;         // "hpf"
        float vcfFreq = 90.0f;    // "vcf_freq"
        float vcfRes = 20.0f;     // "vcf_res"
        float vcfEnv = 40.0f;     // "vcf_env"
        float vcfPol = 0.0f;      // "vcf_pol"
        float vcfLfo = 0.0f;      // "vcf_lfo"
        float vcfKybd = 64.0f;    // "vcf_kybd"
        float vcaMode = 0.0f;     // "vca_mode"
        float vcaLevel = 100.0f;  // "vca_level"
        float envA = 10.0f;       // "env_a"
        float envD = 60.0f;       // "env_d"
        float envS = 90.0f;       // "env_s"
        float envR = 40.0f;       // "env_r"
        float porta = 0.0f;       // "porta"
        float chorus = 1.0f;      // "chorus"
        float master = 100.0f;    // "master"
        float sync = 1.0f;        // "sync"
        float satch = 0.0f;       // "satch"
        float delTime = 50.0f;    // "del_time"
        float delFb = 40.0f;      // "del_fb"
        float delMix = 0.0f;      // "del_mix"
        float revTime = 50.0f;    // "rev_time"
        float revSize = 60.0f;    // "rev_size"
        float revMix = 0.0f;      // "rev_mix"
    };

    // Parameter identifier of each field, so the processor can fill the record in one loop.
    struct SoundParamField
    {
        const char* id;
        float SoundParams::*member;
    };

    inline constexpr SoundParamField kSoundParamFields[] = {
        { "lfo_rate", &SoundParams::lfoRate },     { "lfo_delay", &SoundParams::lfoDelay },
        { "range", &SoundParams::range },          { "dco_lfo", &SoundParams::dcoLfo },
        { "dco_pwm", &SoundParams::dcoPwm },       { "pwm_src", &SoundParams::pwmSrc },
        { "wave_pulse", &SoundParams::wavePulse }, { "wave_saw", &SoundParams::waveSaw },
        { "dco_sub", &SoundParams::dcoSub },       { "dco_noise", &SoundParams::dcoNoise },
        { "hpf", &SoundParams::hpf },              { "vcf_freq", &SoundParams::vcfFreq },
        { "vcf_res", &SoundParams::vcfRes },       { "vcf_env", &SoundParams::vcfEnv },
        { "vcf_pol", &SoundParams::vcfPol },       { "vcf_lfo", &SoundParams::vcfLfo },
        { "vcf_kybd", &SoundParams::vcfKybd },     { "vca_mode", &SoundParams::vcaMode },
        { "vca_level", &SoundParams::vcaLevel },   { "env_a", &SoundParams::envA },
        { "env_d", &SoundParams::envD },           { "env_s", &SoundParams::envS },
        { "env_r", &SoundParams::envR },           { "porta", &SoundParams::porta },
        { "chorus", &SoundParams::chorus },        { "master", &SoundParams::master },
        { "sync", &SoundParams::sync },            { "satch", &SoundParams::satch },
        { "del_time", &SoundParams::delTime },     { "del_fb", &SoundParams::delFb },
        { "del_mix", &SoundParams::delMix },       { "rev_time", &SoundParams::revTime },
        { "rev_size", &SoundParams::revSize },     { "rev_mix", &SoundParams::revMix },
    };
} // namespace tv16
