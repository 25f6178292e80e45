// Rendering cost of the bell voices through the whole processor: ten seconds of audio at 48 kHz
// with sixteen held notes. The "realtime_factor" counter is seconds of audio per second of CPU.

#include "processor/ZelvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;
    constexpr double audioSeconds = 10.0;
    constexpr int numBlocks = (int) (audioSeconds * sampleRate) / blockSize;
    constexpr int numHeldNotes = 16;

    using ParameterValues = std::vector<std::pair<const char*, float>>;

    /** Everything that multiplies the per-sample work: four unison slots in three layers, each
        partial with shimmer and bloom, and the air filter on every voice. */
    const ParameterValues worstCase {
        { "unisonCount", 4.0f }, { "octaveBlendSub", 1.0f }, { "octaveBlendOct", 1.0f },
        { "shimmer", 1.0f }, { "bloomAmount", 1.0f }, { "bloomSpeed", 1.0f },
        { "airAbsorption", 1.0f }, { "bodyTime", 5000.0f }, { "humSustain", 100.0f }
    };

    std::unique_ptr<ZelvaneAudioProcessor> makeProcessor (const ParameterValues& values)
    {
        auto processor = std::make_unique<ZelvaneAudioProcessor>();

        for (const auto& [id, value] : values)
        {
            auto* parameter = processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    void renderTenSeconds (benchmark::State& state, const ParameterValues& values)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer noteOns, empty;

        for (int i = 0; i < numHeldNotes; ++i)
            noteOns.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * i, 0.8f), 0);

        int voicesAtEnd = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto processor = makeProcessor (values);
            auto midi = noteOns;
            state.ResumeTiming();

            processor->processBlock (buffer, midi);

            for (int block = 1; block < numBlocks; ++block)
            {
                empty.clear();
                processor->processBlock (buffer, empty);
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));

            state.PauseTiming();
            std::vector<int> notes;
            std::vector<double> frequencies;
            processor->getActiveNotes (notes, frequencies);
            voicesAtEnd = (int) notes.size();
            processor.reset();
            state.ResumeTiming();
        }

        state.counters["realtime_factor"] = benchmark::Counter (audioSeconds * (double) state.iterations(),
                                                                benchmark::Counter::kIsRate);
        state.counters["voices_at_end"] = voicesAtEnd;
    }

    void defaultSettings (benchmark::State& state)  { renderTenSeconds (state, {}); }
    void worstSettings (benchmark::State& state)    { renderTenSeconds (state, worstCase); }
}

BENCHMARK (defaultSettings)->Name ("SixteenHeldNotes/Default")->Unit (benchmark::kMillisecond)->MinTime (5.0);
BENCHMARK (worstSettings)->Name ("SixteenHeldNotes/WorstCase")->Unit (benchmark::kMillisecond)->MinTime (5.0);
