#include "RenderBench.h"

#include "DemoPerformance.h"
#include "InstrumentSetup.h"
#include "OfflineRenderer.h"

#include "processor/TV16Processor.h"

#include <cstdio>

namespace tv16::render
{
namespace
{
    Performance shortened (Performance perf, double maxSeconds)
    {
        if (maxSeconds > 0.0 && perf.endSeconds > maxSeconds)
            perf.endSeconds = maxSeconds;
        return perf;
    }

    juce::String cpuName()
    {
        const auto info = juce::File ("/proc/cpuinfo").loadFileAsString();
        for (const auto& line : juce::StringArray::fromLines (info))
            if (line.startsWith ("model name"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::SystemStats::getCpuModel();
    }
} // namespace

void runRenderBench (double maxSeconds)
{
    struct Scenario
    {
        const char* name;
        Performance performance;
        double tail;
    };
    const Scenario scenarios[] = {
        { "demo", shortened (demoPerformance(), maxSeconds), maxSeconds > 0.0 ? 0.0 : 3.0 },
        { "dense 6 voices + fx", densePerformance (maxSeconds > 0.0 ? maxSeconds : 20.0), 0.0 },
    };
    const double rates[] = { 44100.0, 48000.0 };
    const int blocks[] = { 64, 256, 1024 };

    std::printf ("TORVAL-16 render speed (%s, %d cores; processor CPU time only)\n\n",
                 cpuName().toRawUTF8(), juce::SystemStats::getNumCpus());
    std::printf ("%-22s %8s %6s %9s %9s %11s %7s\n", "performance", "rate", "block", "audio s", "cpu s",
                 "x realtime", "load");
    for (const auto& scenario : scenarios)
        for (const double rate : rates)
            for (const int block : blocks)
            {
                TV16Processor processor;
                for (const auto& setting : scenario.performance.initialSettings)
                    setParameter (processor, setting);
                processor.random.setSeed (1);
                RenderSettings settings;
                settings.sampleRate = rate;
                settings.blockSize = block;
                settings.tailSeconds = scenario.tail;
                OfflineRenderer renderer (processor, settings);
                RenderListener silent;
                const auto stats = renderer.render (scenario.performance, silent);
                const double audio = static_cast<double> (stats.samples) / rate;
                const double cpu = std::max (stats.processCpuSeconds, 1.0e-9);
                std::printf ("%-22s %8.0f %6d %9.1f %9.3f %11.1f %6.1f%%\n", scenario.name, rate, block, audio, cpu,
                             audio / cpu, 100.0 * cpu / audio);
                std::fflush (stdout);
            }
}
} // namespace tv16::render
