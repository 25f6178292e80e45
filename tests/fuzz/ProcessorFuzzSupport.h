#pragma once

// A processor shared by the fuzz inputs of one run, brought back to the same starting point
// before every input so that each input's outcome depends on that input alone.

#include "FuzzSupport.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <memory>

namespace zelvane
{

class FuzzedProcessor
{
public:
    /** Builds the processor (and so the factory presets in the scratch HOME) and prepares it. */
    FuzzedProcessor();

    /** The one processor of this fuzzing run, built on first use and kept for the whole run. */
    static FuzzedProcessor& shared()
    {
        static FuzzedProcessor instance;
        return instance;
    }

    /** Back to the freshly constructed state: parameters, tuning, preset name, silent voices. */
    void reset();

    /** The state block as the host would store it now. */
    juce::MemoryBlock saveState();

    /** Checks what must hold whatever input came in: a well-formed state block that restores to
        itself, real frequencies for every note, and finite audio for a struck note. */
    void checkInvariants (int noteToStrike);

    ZelvaneAudioProcessor& get() { return *processor; }

private:
    std::unique_ptr<ZelvaneAudioProcessor> processor;
    juce::MemoryBlock initialState;
    juce::AudioBuffer<float> buffer { 2, 64 };
};

} // namespace zelvane
