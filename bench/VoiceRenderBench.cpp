// Rendering cost of the bell voices through the whole processor: ten seconds of audio at 48 kHz
// in 512-sample blocks with sixteen held notes. The "realtime_factor" counter is seconds of audio per second of CPU.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

namespace zelvane
{

namespace
{
using namespace bench;

constexpr double audioSeconds = 10.0;
// Integer division drops the partial block: 480000 samples / 512 gives 937 blocks, so each
// iteration renders 479,744 samples, about 9.995 s.
constexpr int numBlocks = (int) (audioSeconds * sampleRate) / blockSize;

void renderTenSeconds (benchmark::State& state, const ParameterValues& values)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto noteOns = heldNoteOns();
    juce::MidiBuffer empty;

    int voicesAtEnd = 0;

    for (auto _ : state)
    {
        // Building and preparing the processor stays out of the timing; each iteration starts from
        // fresh voices.
        state.PauseTiming();
        auto processor = makeProcessor (values);
        // processBlock takes its MIDI buffer by non-const reference, so each iteration hands it
        // its own copy of the note-ons.
        auto midi = noteOns;
        state.ResumeTiming();

        // All sixteen note-ons arrive at sample 0 of the first block; the remaining 936 blocks
        // carry no input.
        processor->processBlock (buffer, midi);

        for (int block = 1; block < numBlocks; ++block)
        {
            // Cleared before each block, because processBlock may leave events in the buffer.
            empty.clear();
            processor->processBlock (buffer, empty);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        // Only the last iteration's count survives into the counter.
        state.PauseTiming();
        std::vector<int> notes;
        std::vector<double> frequencies;
        processor->getActiveNotes (notes, frequencies);
        voicesAtEnd = (int) notes.size();
        processor.reset();
        state.ResumeTiming();
    }

    // A rate counter divides by the measured time: 9.995 s of audio per iteration at 100 ms per
    // iteration reads as about 100.
    state.counters["realtime_factor"] = benchmark::Counter (numBlocks * blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    state.counters["voices_at_end"] = voicesAtEnd;
}

void defaultSettings (benchmark::State& state) { renderTenSeconds (state, {}); }
void worstSettings (benchmark::State& state) { renderTenSeconds (state, worstCase); }
}

BENCHMARK (defaultSettings)->Name ("SixteenHeldNotes/Default")->Unit (benchmark::kMillisecond)->MinTime (5.0);
BENCHMARK (worstSettings)->Name ("SixteenHeldNotes/WorstCase")->Unit (benchmark::kMillisecond)->MinTime (5.0);

} // namespace zelvane
