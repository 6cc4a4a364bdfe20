/*
 * Parses the renderer's command line into RenderOptions and provides the strict number and length
 * parsers it relies on. parseRenderOptions walks the arguments once. Each option consumes its
 * value through small lambdas that check the range and set error. Results go into a local copy
 * that is assigned to out only when everything succeeds, so any failure leaves out unchanged.
 * formatLength turns seconds back into the m:ss or h:mm:ss form that parseLength reads.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tv16::render
{
namespace
{
    // 1000 hours in seconds, 3,600,000: the largest --max-length accepted.
    constexpr double kLongestMaxLength = 1000.0 * 3600.0;

    bool parseInt64 (const juce::String& text, juce::int64& out)
    {
        const auto s = text.trim().toStdString();
        if (s.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        out = std::strtoll (s.c_str(), &end, 10);
        // All of the trimmed text must be consumed as a base-10 number, and an out-of-range value
        // sets errno, so both "12x" and "99999999999999999999" fail.
        return end == s.c_str() + s.size() && errno == 0;
    }
} // namespace

juce::String renderUsage()
{
    return "usage: torval16-render [MIDI_FILE] -o OUT.wav [--midi-out OUT.mid] [--sr 48000] [--block 256]\n"
           "                      [--bpm 120] [--bits 16|24|32] [--preset FILE_OR_NAME] [--param ID=VALUE]...\n"
           "                      [--tail SECONDS] [--max-length LENGTH] [--seed N] [--quiet]\n"
           "       torval16-render --list-params | --list-presets | --bench [--bench-seconds S] | --help\n"
           "\n"
           "Plays MIDI_FILE (a Standard MIDI File), or the built-in demo when none is given, through\n"
           "TORVAL-16 offline and writes a stereo WAV file (32-bit float unless --bits says otherwise).\n"
           "  -o, --output FILE    the WAV file to write; - writes it to standard output (the log then goes\n"
           "                       to standard error); a FIFO or a character device is written in order,\n"
           "                       a symlink's target is replaced and the link stays\n"
           "  --midi-out FILE      also write the notes the instrument played as a MIDI file (- for\n"
           "                       standard output)\n"
           "  --sr HZ              sample rate, 8000..192000 (default 48000)\n"
           "  --block N            block size in samples, 1..8192 (default 256)\n"
           "  --bpm BPM            tempo until the file's first tempo change, 20..999 (default 120)\n"
           "  --bits 16|24|32      sample format (default 32, float)\n"
           "  --preset X           a preset file, or a preset name from the preset folder or factory bank\n"
           "  --param ID=VALUE     set a parameter in its own units (repeatable; --list-params)\n"
           "  --tail SECONDS       time rendered after the last event, 0..60 (default 3)\n"
           "  --max-length LENGTH  refuse a render longer than this, as seconds (90), m:ss (1:30) or\n"
           "                       h:mm:ss (2:00:00), up to 1000 hours (default 1:00:00)\n"
           "  --seed N             seed of the instrument's random source, for repeatable output\n"
           "  --quiet              no chord log, no progress bar\n"
           "  --bench              measure the real-time factor of the demo and of a dense pattern\n"
           "\n"
           "The output is the same on every processor. TV16_INSTRUCTION_SET=sse2|avx2|avx512 in the\n"
           "environment picks the voices' instruction set (default: the best this processor has).\n";
}

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& out, juce::String& error)
{
    RenderOptions o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument as this option's value and moves i past it, so the outer loop
        // never reads that value as an option or a file.
        const auto value = [&] (juce::String& v) -> bool
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        const auto number = [&] (double lo, double hi, double& v) -> bool
        {
            juce::String text;
            if (! value (text))
                return false;
            // Bounds are inclusive: --sr 8000 and 192000 are accepted, 7999 is not.
            if (! parseStrictNumber (text, v) || v < lo || v > hi)
            {
                error = arg + " needs a number from " + juce::String (lo) + " to " + juce::String (hi) + ", got '" + text + "'";
                return false;
            }
            return true;
        };
        const auto integer = [&] (int lo, int hi, int& v) -> bool
        {
            juce::String text;
            if (! value (text))
                return false;
            juce::int64 x = 0;
            // The range is checked on the 64-bit value before the cast, so a huge number is
            // rejected rather than wrapped into range.
            if (! parseInt64 (text, x) || x < lo || x > hi)
            {
                error = arg + " needs a whole number from " + juce::String (lo) + " to " + juce::String (hi) + ", got '" + text + "'";
                return false;
            }
            v = static_cast<int> (x);
            return true;
        };

        if (arg == "-o" || arg == "--output")
        {
            if (! value (o.output))
                return false;
        }
        else if (arg == "--midi-out")
        {
            if (! value (o.midiOut))
                return false;
        }
        else if (arg == "--sr")
        {
            if (! number (8000.0, 192000.0, o.sampleRate))
                return false;
        }
        else if (arg == "--block")
        {
            if (! integer (1, 8192, o.blockSize))
                return false;
        }
        else if (arg == "--bpm")
        {
            if (! number (20.0, 999.0, o.bpm))
                return false;
            // Kept separately so that the default 120 can be told apart from an explicit --bpm
            // 120.
            o.bpmGiven = true;
        }
        else if (arg == "--bits")
        {
            if (! integer (16, 32, o.bits))
                return false;
            // The integer range only bounds the value; "20" passes the 16..32 check and is
            // rejected here.
            if (o.bits != 16 && o.bits != 24 && o.bits != 32)
            {
                error = "--bits needs 16, 24 or 32, got '" + args[i] + "'";
                return false;
            }
        }
        else if (arg == "--preset")
        {
            if (! value (o.preset))
                return false;
        }
        else if (arg == "--param")
        {
            juce::String p;
            if (! value (p))
                return false;
            // The only option that accumulates; every other repeated option keeps its last value.
            o.params.add (p);
        }
        else if (arg == "--tail")
        {
            if (! number (0.0, 60.0, o.tailSeconds))
                return false;
        }
        else if (arg == "--max-length")
        {
            juce::String text;
            if (! value (text))
                return false;
            // Zero is refused here even though parseLength accepts "0".
            if (! parseLength (text, o.maxLengthSeconds) || o.maxLengthSeconds <= 0.0 || o.maxLengthSeconds > kLongestMaxLength)
            {
                error = "--max-length needs a length above 0 and up to 1000:00:00, as seconds, m:ss or h:mm:ss, got '" + text + "'";
                return false;
            }
        }
        else if (arg == "--seed")
        {
            juce::String text;
            if (! value (text))
                return false;
            if (! parseInt64 (text, o.seed))
            {
                error = "--seed needs a whole number, got '" + text + "'";
                return false;
            }
            // Any 64-bit value is a valid seed, so only seedGiven tells whether one was given.
            o.seedGiven = true;
        }
        else if (arg == "--quiet" || arg == "-q")
            o.quiet = true;
        else if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--list-params")
            o.listParams = true;
        else if (arg == "--list-presets")
            o.listPresets = true;
        else if (arg == "--bench")
            o.bench = true;
        else if (arg == "--bench-seconds")
        {
            if (! number (0.5, 600.0, o.benchSeconds))
                return false;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            // Any other argument starting with - is refused; a lone - falls through to the
            // positional branch and is taken as the MIDI file.
            error = "unknown option '" + arg + "' (--help lists the options)";
            return false;
        }
        else if (o.midiFile.isEmpty())
            o.midiFile = arg;
        else
        {
            error = "more than one MIDI file given ('" + o.midiFile + "' and '" + arg + "')";
            return false;
        }
    }

    // Help, listing and benchmark runs write no WAV, so only a render needs -o.
    if (! (o.help || o.listParams || o.listPresets || o.bench))
    {
        if (o.output.isEmpty())
        {
            error = "no output file: give -o OUT.wav";
            return false;
        }
    }
    out = o;
    return true;
}
bool parseStrictNumber (const juce::String& text, double& out)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtod (s.c_str(), &end);
    // strtod must consume the whole trimmed text and give a finite value, so "1.5s", "inf", "nan"
    // and an overflowing "1e999" all fail.
    return end == s.c_str() + s.size() && std::isfinite (out);
}

bool parseLength (const juce::String& text, double& seconds)
{
    juce::StringArray parts;
    // Example: "1:30" splits into 1 and 30 and folds as 1 × 60 + 30 = 90; "2:00:00" gives (2 × 60
    // + 0) × 60 + 0 = 7200.
    parts.addTokens (text, ":", {});
    if (parts.size() < 1 || parts.size() > 3)
        return false;
    double total = 0.0;
    for (int i = 0; i < parts.size(); ++i)
    {
        double part = 0.0;
        const bool last = i == parts.size() - 1;
        // Only the seconds may have a fraction; minutes and seconds after a colon stay below 60.
        if (! parseStrictNumber (parts[i], part) || part < 0.0 || (! last && part != std::floor (part))
            || (i > 0 && part >= 60.0) || ! parts[i].containsOnly ("0123456789."))
            return false;
        // A part that gets here holds only digits and dots, so the signs, exponents and hex that
        // strtod would take are refused; only the first part may reach 60, as in "90:00".
        total = total * 60.0 + part;
    }
    seconds = total;
    return true;
}

juce::String formatLength (double seconds)
{
    // Rounds up to whole seconds and treats negatives as 0: 90.2 becomes 91 and shows 1:31, and -5
    // shows 0:00.
    const auto whole = static_cast<juce::int64> (std::ceil (std::max (0.0, seconds)));
    const auto minutesAndSeconds = juce::String ((whole / 60) % 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    if (whole < 3600)
        return minutesAndSeconds;
    // Example: 3725 s gives 1 hour, (3725 / 60) % 60 = 2 minutes and 5 seconds; "2:05" padded to
    // "02:05" yields 1:02:05.
    return juce::String (whole / 3600) + ":" + minutesAndSeconds.paddedLeft ('0', 5);
}

} // namespace tv16::render
