#pragma once

// One voice of the bell synthesiser: a struck bell made of sine partials in up to four
// detuned unison slots and three layers (main, sub-octave, octave), plus a short
// band-passed strike click. The voice ties the note start (BellNote), its output stage (VoiceOutputStage)
// and the two renderers (BellFastRenderer, renderBellNoteReference) to the synthesiser.
//
//     auto* voice = new BellVoice (&engine);      // pitch source; 12-TET from 440 Hz without it
//     voice->prepare (sampleRate);
//     synth.addVoice (voice);                     // then setParameters (settings) before every block

#include <juce_audio_basics/juce_audio_basics.h>

#include "synth/BellFastRenderer.h"
#include "synth/BellNote.h"
#include "synth/BellRandom.h"
#include "synth/BellSettings.h"
#include "synth/VoiceOutputStage.h"

#include <array>

namespace zelvane
{

class TuningEngine;

class BellVoice : public juce::SynthesiserVoice
{
public:
    /** A voice tuned by the plug-in's tuning engine, which must outlive it; without one (null) it
        plays 12-TET from A4 = 440 Hz. */
    explicit BellVoice (TuningEngine* tuningEngine = nullptr);
    ~BellVoice() override;

    bool canPlaySound (juce::SynthesiserSound* sound) override;

    /** Builds the partials, decay stages and strike click of a new note; a sounding voice starts over. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;

    /** Starts the release: a tail shaped by damping, or a 50 ms fade without tail-off. */
    void stopNote (float velocity, bool allowTailOff) override;

    /** Fades the note out within a few milliseconds and ends it, whatever its release
        (MIDI All Sound Off). A later stopNote does not slow the fade. */
    void fadeOutNow() noexcept;

    /** Bends the sounding note to the wheel (over a few milliseconds) and stores the wheel
        position as the note's bend in the tuning engine, where the editor reads it. */
    void pitchWheelMoved (int newPitchWheelValue) override;

    void controllerMoved (int controllerNumber, int newControllerValue) override;

    using juce::SynthesiserVoice::renderNextBlock;

    /** Adds the note into the buffer and frees the voice when the note has ended. The partials
        are rendered many at a time; the result follows renderNextBlockReference. */
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    /** The same note rendered one sample and one partial at a time with the C library's sine and
        power. This is the renderer that defines the sound; the fast one is measured against it. */
    void renderNextBlockReference (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);

    /** Sets the voice's sample rate and readies the strike filters for it. Not while rendering. */
    void prepare (double newSampleRate);

    /** Takes the sound settings; the unison count is held to 1..4. Called before every block. */
    void setParameters (const BellSettings& newSettings) noexcept;

    /** Where note starts take their random draws from: the voice's own source unless a test hands
        in another. The source must outlive the voice's notes. */
    void setRandomSource (BellRandomSource& source) noexcept { randomSource = &source; }

    /** The voice's own source, which the audio thread draws from without a lock. */
    BellVoiceRandom& getOwnRandomSource() noexcept { return ownRandom; }

    /** True from startNote to the note's end (the synthesiser may already have freed the voice
        for a new note while a stolen one fades out). */
    bool isSounding() const noexcept { return noteActive; }

    /** The sounding (or last) note's partials, envelopes and pitch, for reading. */
    const BellNote& getNoteState() const noexcept { return noteState; }

    /** The voice's output stage: click, onset, release, fades, drive, gain, air and quiet rule, for reading. */
    const VoiceOutputStage& getOutputStage() const noexcept { return outputStage; }

private:
    friend struct BellVoiceProbe;

    float bendRangeSemitones() const noexcept;
    float startBend (int pitchWheelPosition) noexcept;
    void followWheel() noexcept;
    void followLayerBlends() noexcept;
    void renderFadeAhead() noexcept;
    void addFadeAhead (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;
    void endNote();

    TuningEngine* const tuningEngine;

    // The sound settings that the note start, the renderers and the output stage read by their names.
    BellSettings settings;
    BellNote noteState;
    VoiceOutputStage outputStage;
    BellFastRenderer fastRenderer;
    BellVoiceRandom ownRandom;
    BellRandomSource* randomSource = &ownRandom;

    int note = 0;
    bool noteActive = false;

    // Pitch wheel: the channel's wheel as -1..1; the note's bend glides to the ratio it gives.
    float wheelBend = 0.0f;
    float targetWheelBend = 0.0f, targetBendRange = 0.0f; // what the bend's target was worked out from
    double sampleRate = 44100.0;

    // A note that is stolen or restarted fades out over the output stage's end fade while the new one
    // starts: its fade is rendered ahead into these and added to the output alongside the new
    // note. Kept last, away from the fields that every sample reads.
    static constexpr int fadeAheadCapacity = VoiceOutputStage::maxEndFadeSamples;
    int fadeAheadLength = 0, fadeAheadPosition = 0;
    bool renderingAhead = false;
    std::array<float, fadeAheadCapacity> fadeAheadLeft {}, fadeAheadRight {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BellVoice)
};

} // namespace zelvane
