#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zelvane
{

/** The one sound of the bell synthesiser: every note on every channel is a bell. */
class BellSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

} // namespace zelvane
