#include "synth/BellVoice.h"

#include "synth/BellReferenceRenderer.h"
#include "synth/BellSound.h"
#include "tuning/TuningEngine.h"

#include <cmath>

namespace zelvane
{

namespace
{
// The wheel's bend glides to each new position over this time: a wheel jump does not click,
// and the steps of a moving wheel's messages run together.
constexpr float bendGlideSeconds = 0.005f;

// Without a tuning engine the wheel bends by the host parameter's default range.
constexpr float defaultBendRangeSemitones = 2.0f;

// A scale from a file, a preset or a stored state can put a note at any frequency, up to
// infinity; a partial there would turn its phase into NaN. Such a note sounds as silence.
constexpr double highestFundamentalHz = 1.0e6;

/** The wheel position 0..16383 as a bend of -1..1, 0 at the centre 8192. */
float wheelPositionToBend (int position) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, (float) (position - 8192) / 8192.0f);
}
}

//==============================================================================
BellVoice::BellVoice (TuningEngine* engine) : tuningEngine (engine) {}
BellVoice::~BellVoice() = default;

bool BellVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<BellSound*> (sound) != nullptr;
}

void BellVoice::prepare (double newSampleRate)
{
    // A note's phase steps, decays and strike filters were worked out for the rate it started
    // at. At another rate they would play it at the wrong pitch, and a strike filter tuned below
    // the old half rate can sit above the new one, where it runs away. The synthesiser has
    // already released every note for the new rate; what still sounds ends here.
    if (noteActive && ! juce::exactlyEqual (newSampleRate, sampleRate))
    {
        endNote();
        outputStage.clearEnd();
    }

    sampleRate = newSampleRate;
    outputStage.prepare (newSampleRate);
    fadeAheadLength = fadeAheadPosition = 0;
}

void BellVoice::setParameters (const BellSettings& newSettings) noexcept
{
    settings = newSettings;
    settings.unisonCount = juce::jlimit (1, maxUnisonSlots, settings.unisonCount);
}

void BellVoice::followLayerBlends() noexcept
{
    const auto follow = [this] (bool& held, BellGlide& blend, float setting)
    {
        // A layer that has faded out to nothing is done for this note.
        if (held && blend.stepsLeft == 0 && ! (blend.value > 0.0f) && ! (setting > 0.0f))
            held = false;

        if (held)
            blend.follow (setting, outputStage.getGainGlideSamples());
    };

    follow (noteState.subLayerHeld, noteState.subBlend, settings.octaveBlendSub);
    follow (noteState.octLayerHeld, noteState.octBlend, settings.octaveBlendOct);
}

//==============================================================================
void BellVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    // A stolen or restarted note fades out alongside the new one instead of stopping dead.
    if (noteActive)
        renderFadeAhead();

    note = midiNoteNumber;
    noteActive = true;

    // The note starts at its tuned pitch bent by where the channel's wheel stands now.
    const auto bendRatio = startBend (currentPitchWheelPosition);

    const auto noteHz = tuningEngine != nullptr ? tuningEngine->getUnbentFrequencyForNote (note)
                                                : 440.0 * std::pow (2.0, (note - 69) / 12.0);
    const auto fundamental = noteHz >= 0.0 && noteHz <= highestFundamentalHz ? (float) noteHz : 0.0f;

    startBellNote (noteState, settings, { velocity, fundamental, bendRatio, sampleRate }, *randomSource);
    outputStage.startNote (noteState, settings.outputGain);
}

void BellVoice::controllerMoved (int, int) {}

//==============================================================================
void BellVoice::stopNote (float, bool allowTailOff)
{
    outputStage.startRelease (allowTailOff ? 3.0f - 2.5f * settings.damping : 0.05f);

    if (tuningEngine != nullptr)
        tuningEngine->clearNoteBend (note);
}

void BellVoice::pitchWheelMoved (int newPitchWheelValue)
{
    if (! noteActive)
        return;

    // The renderer glides to the new bend when it next runs (followWheel).
    wheelBend = wheelPositionToBend (newPitchWheelValue);

    if (tuningEngine != nullptr)
        tuningEngine->setNoteBend (note, wheelBend);
}

float BellVoice::bendRangeSemitones() const noexcept
{
    // A damaged stored state can leave the engine a range that is no number; the wheel then bends
    // by the default range rather than turning every partial's phase into NaN.
    const auto range = tuningEngine != nullptr ? tuningEngine->getPitchBendRange()
                                               : defaultBendRangeSemitones;
    return range >= 1.0f && range <= 48.0f ? range : defaultBendRangeSemitones;
}

float BellVoice::startBend (int pitchWheelPosition) noexcept
{
    wheelBend = wheelPositionToBend (pitchWheelPosition);
    targetWheelBend = wheelBend;
    targetBendRange = bendRangeSemitones();

    // The editor lists the sounding notes with their bent frequencies from the tuning engine; a
    // bend that an earlier note on this key left there does not belong to this one.
    if (tuningEngine != nullptr)
    {
        if (juce::exactlyEqual (wheelBend, 0.0f))
            tuningEngine->clearNoteBend (note);
        else
            tuningEngine->setNoteBend (note, wheelBend);
    }

    return std::exp2 (wheelBend * targetBendRange / 12.0f); // exactly 1 at the centre
}

void BellVoice::followWheel() noexcept
{
    // The range is a tuning setting that may change while a note sounds; the bend follows it too.
    const auto range = bendRangeSemitones();

    if (juce::exactlyEqual (wheelBend, targetWheelBend) && juce::exactlyEqual (range, targetBendRange))
        return;

    targetWheelBend = wheelBend;
    targetBendRange = range;
    noteState.bend.glideTo (std::exp2 (wheelBend * range / 12.0f),
                            std::max (1, (int) (bendGlideSeconds * (float) sampleRate)));
}

void BellVoice::fadeOutNow() noexcept
{
    if (noteActive)
        outputStage.startEndFade();
}

void BellVoice::endNote()
{
    // While a stolen note's fade is rendered ahead the synthesiser has already given the voice
    // its new note, which must stay.
    if (! renderingAhead)
        clearCurrentNote();

    noteActive = false;
}

void BellVoice::renderFadeAhead() noexcept
{
    // What is left of an earlier fade moves to the front; the note's own fade is added onto it.
    const auto remaining = std::max (0, fadeAheadLength - fadeAheadPosition);
    std::copy_n (fadeAheadLeft.begin() + fadeAheadPosition, remaining, fadeAheadLeft.begin());
    std::copy_n (fadeAheadRight.begin() + fadeAheadPosition, remaining, fadeAheadRight.begin());
    std::fill (fadeAheadLeft.begin() + remaining, fadeAheadLeft.end(), 0.0f);
    std::fill (fadeAheadRight.begin() + remaining, fadeAheadRight.end(), 0.0f);
    fadeAheadPosition = 0;

    fadeOutNow();

    // The note ends by the fade's last sample; its output is added to whatever the voice renders next.
    const auto endFadeSamples = outputStage.getEndFadeSamples();
    float* channels[] { fadeAheadLeft.data(), fadeAheadRight.data() };
    juce::AudioBuffer<float> ahead (channels, 2, endFadeSamples);
    renderingAhead = true;
    renderNextBlock (ahead, 0, endFadeSamples);
    renderingAhead = false;

    fadeAheadLength = std::max (remaining, endFadeSamples);
}

void BellVoice::addFadeAhead (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    const auto count = std::min (numSamples, fadeAheadLength - fadeAheadPosition);

    if (renderingAhead || count <= 0)
        return;

    // As with the note itself, samples past the buffer's end are dropped but still used up.
    const auto fitting = std::min (count, outputBuffer.getNumSamples() - startSample);

    if (fitting > 0 && outputBuffer.getNumChannels() > 0)
    {
        juce::FloatVectorOperations::add (outputBuffer.getWritePointer (0, startSample),
                                          fadeAheadLeft.data() + fadeAheadPosition, fitting);

        if (outputBuffer.getNumChannels() > 1)
            juce::FloatVectorOperations::add (outputBuffer.getWritePointer (1, startSample),
                                              fadeAheadRight.data() + fadeAheadPosition, fitting);
    }

    fadeAheadPosition += count;
}

//==============================================================================
void BellVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    addFadeAhead (outputBuffer, startSample, numSamples);

    if (! noteActive || numSamples <= 0)
        return;

    followWheel();
    followLayerBlends();

    if (fastRenderer.render (noteState, outputStage, settings, sampleRate, outputBuffer, startSample, numSamples))
        endNote();
}

void BellVoice::renderNextBlockReference (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    addFadeAhead (outputBuffer, startSample, numSamples);

    if (! noteActive || numSamples <= 0)
        return;

    followWheel();
    followLayerBlends();

    if (renderBellNoteReference (noteState, outputStage, settings, sampleRate, outputBuffer, startSample, numSamples))
        endNote();
}

} // namespace zelvane
