#pragma once

// Settings and set-up shared by the benchmarks.

#include "processor/ZelvaneAudioProcessor.h"

#include <memory>
#include <utility>
#include <vector>

namespace zelvane
{

namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numHeldNotes = 16;
constexpr float heldVelocity = 0.8f;

/** The i-th of the held notes: a chord of minor thirds from E2 up, one note per voice. */
constexpr int heldNote (int i) noexcept { return 40 + 3 * i; }

using ParameterValues = std::vector<std::pair<const char*, float>>;

/** Everything that multiplies the per-sample work: four unison slots in three layers, each
        partial with shimmer and bloom, and the air filter on every voice; long decays keep every
        partial sounding. */
inline const ParameterValues worstCase {
    { "unisonCount", 4.0f }, { "octaveBlendSub", 1.0f }, { "octaveBlendOct", 1.0f }, { "shimmer", 1.0f }, { "bloomAmount", 1.0f }, { "bloomSpeed", 1.0f }, { "airAbsorption", 1.0f }, { "bodyTime", 5000.0f }, { "humSustain", 100.0f }
};

/** Note-ons of all the held notes at the start of a block. */
inline juce::MidiBuffer heldNoteOns()
{
    juce::MidiBuffer noteOns;

    for (int i = 0; i < numHeldNotes; ++i)
        noteOns.addEvent (juce::MidiMessage::noteOn (1, heldNote (i), heldVelocity), 0);

    return noteOns;
}

/** A processor with the given raw parameter values, prepared at 48 kHz. */
inline std::unique_ptr<ZelvaneAudioProcessor> makeProcessor (const ParameterValues& values)
{
    auto processor = std::make_unique<ZelvaneAudioProcessor>();

    for (const auto& [id, value] : values)
    {
        auto* parameter = processor->getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}
}

} // namespace zelvane
