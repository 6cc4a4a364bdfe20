/*
 * String identifiers for the 49 host parameters. kAllIds lists each one once in host order, and
 * kKeptIds lists the 16 performance settings that preset loading leaves alone. Parameter creation
 * and every read or write go through these constants, so renaming one changes the identifier the
 * host stores.
 */
#pragma once

// Parameter identifiers, in host order. Everything that reads or writes a parameter uses these.
namespace tv16::pid
{
inline constexpr const char* lfoRate = "lfo_rate";
inline constexpr const char* lfoDelay = "lfo_delay";
inline constexpr const char* range = "range";
inline constexpr const char* dcoLfo = "dco_lfo";
inline constexpr const char* dcoPwm = "dco_pwm";
inline constexpr const char* pwmSrc = "pwm_src";
inline constexpr const char* wavePulse = "wave_pulse";
inline constexpr const char* waveSaw = "wave_saw";
inline constexpr const char* dcoSub = "dco_sub";
inline constexpr const char* dcoNoise = "dco_noise";
inline constexpr const char* hpf = "hpf";
inline constexpr const char* vcfFreq = "vcf_freq";
inline constexpr const char* vcfRes = "vcf_res";
inline constexpr const char* vcfEnv = "vcf_env";
inline constexpr const char* vcfPol = "vcf_pol";
inline constexpr const char* vcfLfo = "vcf_lfo";
inline constexpr const char* vcfKybd = "vcf_kybd";
inline constexpr const char* vcaMode = "vca_mode";
inline constexpr const char* vcaLevel = "vca_level";
inline constexpr const char* envA = "env_a";
inline constexpr const char* envD = "env_d";
inline constexpr const char* envS = "env_s";
inline constexpr const char* envR = "env_r";
inline constexpr const char* porta = "porta";
inline constexpr const char* chorus = "chorus";
// keyRoot and keyScale are read by settingsNow and detectKey, and applyDetectedKey writes them
// back when a new key is detected.
inline constexpr const char* keyRoot = "key_root";
inline constexpr const char* keyScale = "key_scale";
// Key mode on, with mono off, is what routeMidi treats as chord mode; otherwise notes pass through
// unchanged.
inline constexpr const char* keyOn = "key_on";
inline constexpr const char* keyHost = "key_host";
// The arp, strum and sync parameters set the arpeggio step length and strum spacing; strum is also
// an index into kStrumQ and kArpQ.
inline constexpr const char* arp = "arp";
inline constexpr const char* transpose = "transpose";
inline constexpr const char* spread = "spread";
inline constexpr const char* invert = "invert";
inline constexpr const char* strum = "strum";
inline constexpr const char* smooth = "smooth";
inline constexpr const char* mono = "mono";
inline constexpr const char* sync = "sync";
// modOct moves the plate and modifier key windows in 12-semitone steps.
inline constexpr const char* modOct = "mod_oct";
// Index 1 makes revoiceHeldChords re-strike chords instead of changing only the notes that differ.
inline constexpr const char* extMode = "ext_mode";
// plateHold switches modifier keys from momentary to latched per root pitch class.
inline constexpr const char* plateHold = "plate_hold";
inline constexpr const char* plateMode = "plate_mode";
inline constexpr const char* satch = "satch";
inline constexpr const char* delTime = "del_time";
inline constexpr const char* delFb = "del_fb";
inline constexpr const char* delMix = "del_mix";
inline constexpr const char* revTime = "rev_time";
inline constexpr const char* revSize = "rev_size";
inline constexpr const char* revMix = "rev_mix";
inline constexpr const char* master = "master";

// Must equal the entries in kAllIds and the parameters created in createLayout, which are 49 each.
inline constexpr int numParameters = 49;

// Every parameter once, in the host's order.
inline constexpr const char* kAllIds[numParameters] = {
    lfoRate, lfoDelay, range, dcoLfo, dcoPwm, pwmSrc, wavePulse, waveSaw, dcoSub, dcoNoise,
    hpf, vcfFreq, vcfRes, vcfEnv, vcfPol, vcfLfo, vcfKybd, vcaMode, vcaLevel, envA,
    envD, envS, envR, porta, chorus, keyRoot, keyScale, keyOn, keyHost, arp,
    transpose, spread, invert, strum, smooth, mono, sync, modOct, extMode, plateHold,
    plateMode, satch, delTime, delFb, delMix, revTime, revSize, revMix, master,
};

// Performance settings that loading a preset leaves as they are.
inline constexpr const char* kKeptIds[16] = {
    keyRoot, keyScale, keyOn, keyHost, arp, transpose, spread, invert,
    strum, smooth, sync, modOct, extMode, plateHold, plateMode, mono,
};
} // namespace tv16::pid
