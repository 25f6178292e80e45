#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "synth/BellVoice.h"

namespace zelvane
{

/** The framework's synthesiser with one change: MIDI All Sound Off (controller 120) silences
    the voices of its channel within a few milliseconds, as the MIDI standard asks, instead of
    releasing them like All Notes Off. All Notes Off and the pedals keep the framework's handling. */
class BellSynthesiser : public juce::Synthesiser
{
public:
    /** Fades out every voice playing on the channel (every voice for a channel of 0 or less). */
    void allSoundOff (int midiChannel)
    {
        const juce::ScopedLock sl (lock);

        for (auto* voice : voices)
        {
            if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            {
                // The note is over for the synthesiser too: a later note-off or pedal change
                // finds it released, and the fade ends it whatever its release.
                voice->stopNote (1.0f, false);

                if (auto* bell = dynamic_cast<BellVoice*> (voice))
                    bell->fadeOutNow();
            }
        }
    }

protected:
    void handleMidiEvent (const juce::MidiMessage& message) override
    {
        if (message.isAllSoundOff())
            allSoundOff (message.getChannel());
        else
            juce::Synthesiser::handleMidiEvent (message);
    }
};

} // namespace zelvane
