#pragma once

// The tests' and benchmarks' way to the processor's private state, beside the editor's interface:
// the synthesiser with its voices (typed, and to be replaced by a test's own), the held-note and
// meter words (to set a case up), the reverb's settings.
//
//     for (int i = 0; i < ProcessorTestAccess::synth (processor).getNumVoices(); ++i) ...
//     ProcessorTestAccess::heldNoteMasks (processor)[0] = 0;

#include "processor/ZelvaneAudioProcessor.h"

#include <vector>

namespace zelvane
{

struct ProcessorTestAccess
{
    static BellSynthesiser& synth (ZelvaneAudioProcessor& processor) noexcept { return processor.synth; }
    static auto& heldNoteMasks (ZelvaneAudioProcessor& processor) noexcept { return processor.heldNoteMasks; }
    static auto& meterLevels (ZelvaneAudioProcessor& processor) noexcept { return processor.meterLevels; }
    static const juce::Reverb::Parameters& reverbParams (ZelvaneAudioProcessor& processor) noexcept
    {
        return processor.outputStage.getReverbParameters();
    }

    /** The bell voices the processor made, typed (empty after clearVoices). */
    static std::vector<BellVoice*> bellVoices (ZelvaneAudioProcessor& processor)
    {
        return processor.bellVoices;
    }

    /** Removes every voice, so that a test can give the synthesiser voices of its own. */
    static void clearVoices (ZelvaneAudioProcessor& processor)
    {
        processor.bellVoices.clear();
        processor.synth.clearVoices();
    }
};

} // namespace zelvane
