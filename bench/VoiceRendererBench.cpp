// The sixteen bell voices rendered directly, with the vector renderer and with the per-sample
// reference renderer side by side in one run: 48 kHz, 512-sample blocks, sixteen held notes.
// "realtime_factor" is seconds of audio per second of CPU; the fast renderer's "speedup" is its
// real-time factor over the reference's from the same run (the machine is shared, so compare
// ratios, not times).

#include "BenchSupport.h"
#include "ProcessorTestAccess.h"
#include "synth/BellSound.h"
#include "synth/BellVoice.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelvane
{

namespace
{
using namespace bench;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

std::map<std::string, double>& referenceFactors()
{
    static std::map<std::string, double> factors;
    return factors;
}

/** A processor whose voices hold the given settings: one block through processBlock hands
        them over exactly as the host's blocks do. */
std::unique_ptr<ZelvaneAudioProcessor> makeVoicesReady (const ParameterValues& values)
{
    auto processor = makeProcessor (values);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    processor->processBlock (buffer, none);
    return processor;
}

void renderVoices (benchmark::State& state, const ParameterValues& values, bool reference,
                   double audioSeconds, const std::string& caseName)
{
    const auto numBlocks = (int) (audioSeconds * sampleRate) / blockSize;
    const auto renderedSeconds = numBlocks * blockSize / sampleRate;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::SynthesiserSound::Ptr sound (new BellSound());
    double renderSeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = makeVoicesReady (values);
        const auto voices = ProcessorTestAccess::bellVoices (*processor);

        for (size_t i = 0; i < voices.size(); ++i)
            voices[i]->getOwnRandomSource().setSeeds (20261217 + (juce::int64) i, 1 + (juce::int64) i);
        state.ResumeTiming();
        const auto started = threadCpuSeconds();

        for (int i = 0; i < numHeldNotes && i < (int) voices.size(); ++i)
            voices[(size_t) i]->startNote (heldNote (i), heldVelocity, sound.get(), 8192);

        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();

            for (auto* voice : voices)
            {
                if (reference)
                    voice->renderNextBlockReference (buffer, 0, blockSize);
                else
                    voice->renderNextBlock (buffer, 0, blockSize);
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        renderSeconds += threadCpuSeconds() - started;
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    const auto factor = renderedSeconds * (double) state.iterations() / renderSeconds;
    state.counters["realtime_factor"] = factor;

    if (reference)
        referenceFactors()[caseName] = factor;
    else if (const auto found = referenceFactors().find (caseName); found != referenceFactors().end())
        state.counters["speedup"] = factor / found->second;
}
}

// Reference first: its figures are in place when the fast renderer of the same case runs.
static void defaultReference (benchmark::State& state) { renderVoices (state, {}, true, 2.0, "default"); }
static void defaultFast (benchmark::State& state) { renderVoices (state, {}, false, 10.0, "default"); }
static void worstReference (benchmark::State& state) { renderVoices (state, worstCase, true, 1.0, "worst"); }
static void worstFast (benchmark::State& state) { renderVoices (state, worstCase, false, 10.0, "worst"); }

// The default settings with the drive at its full setting: at 48 kHz it runs at twice the rate.
const ParameterValues fullDrive { { "nonlinearEffects", 1.0f } };
static void fullDriveReference (benchmark::State& state) { renderVoices (state, fullDrive, true, 2.0, "drive"); }
static void fullDriveFast (benchmark::State& state) { renderVoices (state, fullDrive, false, 10.0, "drive"); }

BENCHMARK (defaultReference)->Name ("SixteenVoices/Default/Reference")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (defaultFast)->Name ("SixteenVoices/Default/Fast")->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (worstReference)->Name ("SixteenVoices/WorstCase/Reference")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (worstFast)->Name ("SixteenVoices/WorstCase/Fast")->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (fullDriveReference)->Name ("SixteenVoices/FullDrive/Reference")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (fullDriveFast)->Name ("SixteenVoices/FullDrive/Fast")->Unit (benchmark::kMillisecond)->MinTime (3.0);

} // namespace zelvane
