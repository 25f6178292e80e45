// A scale from a file, a preset or a state block can hold any finite cents, so the tuning
// table can hold frequencies of zero or infinity. A voice struck on such a note must still
// render finite audio.

#include "synth/BellSound.h"
#include "synth/BellVoice.h"
#include "tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelvane
{

namespace
{
struct ExtremeScale
{
    const char* what;
    ScaleIntervals cents;
};

const std::vector<ExtremeScale> extremeScales {
    { "period of 1e300 cents: high notes at infinity, low notes at zero", { 0.0, 1.0e300 } },
    { "period of 1e6 cents", { 0.0, 500.0, 1.0e6 } },
    { "period of a millionth of a cent", { 0.0, 1.0e-6 } },
    { "degrees far below zero", { 0.0, -1.0e5, 1200.0 } },
};

bool rendersFinite (TuningEngine& engine, int note)
{
    juce::Synthesiser synth;
    auto* voice = new BellVoice (&engine);
    synth.addVoice (voice);
    synth.addSound (new BellSound());
    synth.setCurrentPlaybackSampleRate (48000.0);
    voice->prepare (48000.0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);

    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
        midi.clear();

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;
    }

    return true;
}
} // namespace

TEST (ExtremeTuning, VoicesOnNotesOfZeroOrInfiniteFrequencyRenderFiniteAudio)
{
    for (const auto& scale : extremeScales)
    {
        TuningEngine engine;
        engine.setScale (scale.cents, "Extreme");

        for (const int note : { 0, 59, 60, 61, 127 })
        {
            SCOPED_TRACE (std::string (scale.what) + ", note " + std::to_string (note)
                          + " at " + std::to_string (engine.getFrequencyForNote (note)) + " Hz");
            EXPECT_TRUE (rendersFinite (engine, note));
        }
    }
}

} // namespace zelvane
