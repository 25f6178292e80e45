// Costs outside the per-sample rendering: a note start with every layer on, a rebuild of the
// tuning engine's frequency table, one tick of the editor's timer, a processor's construction
// (with its preset tree already installed) and a save and restore of the plug-in state.

#include "BenchSupport.h"
#include "ProcessorTestAccess.h"
#include "editor/EditorTimerScripts.h"
#include "synth/BellSound.h"
#include "synth/BellVoice.h"
#include "tuning/TuningEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace zelvane
{

namespace
{
using namespace bench;

/** A note start on a free voice: sixteen per iteration, and between iterations the voices
        are faded out and rendered to their end with the timing paused. */
void noteStart (benchmark::State& state)
{
    auto processor = makeProcessor (worstCase);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    processor->processBlock (buffer, none);

    const auto voices = ProcessorTestAccess::bellVoices (*processor);

    juce::SynthesiserSound::Ptr sound (new BellSound());
    int note = 40;

    for (auto _ : state)
    {
        for (auto* voice : voices)
        {
            voice->startNote (note, heldVelocity, sound.get(), 8192);
            note = note == 90 ? 40 : note + 1;
        }

        state.PauseTiming();
        for (auto* voice : voices)
        {
            voice->fadeOutNow();
            voice->renderNextBlock (buffer, 0, blockSize); // the fade ends well within a block
        }
        state.ResumeTiming();
    }

    state.counters["per_note"] = benchmark::Counter ((double) state.iterations() * (double) voices.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** A note start on a voice that still sounds, as when the synthesiser steals it: the old
        note's fade is rendered ahead before the new note is set up. */
void noteStartStealing (benchmark::State& state)
{
    auto processor = makeProcessor (worstCase);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    processor->processBlock (buffer, none);

    auto* voice = ProcessorTestAccess::bellVoices (*processor).front();
    juce::SynthesiserSound::Ptr sound (new BellSound());
    int note = 40;

    for (auto _ : state)
    {
        voice->startNote (note, heldVelocity, sound.get(), 8192);
        note = note == 90 ? 40 : note + 1;
    }
}

void frequencyTableRebuild (benchmark::State& state)
{
    TuningEngine engine;

    for (auto _ : state)
        engine.rebuildFrequencyTable();
}

/** The editor timer's scripts with sixteen notes sounding, two ticks per iteration: one that
        finds all sixteen newly held (sixteen note-on calls besides the meters and the held
        notes) and one that finds nothing changed. */
void editorTimerTicks (benchmark::State& state)
{
    auto processor = makeProcessor ({});
    juce::AudioBuffer<float> buffer (2, blockSize);
    auto noteOns = heldNoteOns();
    processor->processBlock (buffer, noteOns);

    for (auto _ : state)
    {
        PageReport lastSent {};
        auto changed = makeTimerScripts (*processor, lastSent);
        auto steady = makeTimerScripts (*processor, lastSent);
        benchmark::DoNotOptimize (changed.size() + steady.size());
    }

    state.counters["ticks"] = benchmark::Counter ((double) state.iterations() * 2.0, benchmark::Counter::kIsRate);
}

void processorConstruction (benchmark::State& state)
{
    makeProcessor ({}); // installs the factory presets once

    for (auto _ : state)
    {
        ZelvaneAudioProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
}

void stateSaveAndRestore (benchmark::State& state)
{
    auto processor = makeProcessor (worstCase);

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }
}
}

BENCHMARK (noteStart)->Name ("NoteStart/WorstCase")->Unit (benchmark::kMicrosecond);
BENCHMARK (noteStartStealing)->Name ("NoteStart/WorstCaseStealing")->Unit (benchmark::kMicrosecond);
BENCHMARK (frequencyTableRebuild)->Name ("Tuning/FrequencyTableRebuild")->Unit (benchmark::kMicrosecond);
BENCHMARK (editorTimerTicks)->Name ("Editor/TimerTicks/ChangedAndSteady")->Unit (benchmark::kMicrosecond);
BENCHMARK (processorConstruction)->Name ("Processor/ConstructionWithPresetTree")->Unit (benchmark::kMillisecond);
BENCHMARK (stateSaveAndRestore)->Name ("Processor/StateSaveAndRestore")->Unit (benchmark::kMicrosecond);

} // namespace zelvane
