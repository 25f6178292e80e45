#pragma once

// A bell note's state, and the note start that builds it from the settings, the fundamental and
// a random source. The renderers advance the state sample by sample; the voice holds one.
//
//     BellNote note;
//     startBellNote (note, settings, { velocity, fundamentalHz, bendRatio, sampleRate },
//                    voiceRandom);

#include "synth/BellRandom.h"
#include "synth/BellSettings.h"
#include "synth/BellTables.h"

#include <array>

namespace zelvane
{

/** Below this magnitude, x rounds 2^x to exactly 1 in single precision: its distance from 1,
    about 0.69 x, is under half a unit in the last place on either side of 1. */
constexpr float powerOfTwoIsOneBelow = 0x1p-26f;

/** One sine partial of a bell. A new partial is all zeros, and so inactive. */
struct BellPartial
{
    float phase = 0.0f;          // 0..1, one wrap per sample
    float phaseIncrement = 0.0f; // cycles per sample
    float amplitude = 0.0f;
    float frequency = 0.0f;     // Hz at the note's tuned pitch, before the wheel's bend
    bool active = false;        // skipped by the renderer once its amplitude has decayed 100 dB below its note's velocity gain
                                // (a partial that is still swelling stays)
    float bloomProgress = 0.0f; // 1 = no bloom, or bloom finished
    float bloomIncrement = 0.0f;
    float bloomStart = 0.0f;
    float bloomTarget = 0.0f;
    float shimmerPhase = 0.0f;
    float shimmerIncrement = 0.0f; // 0 = no shimmer
    float shimmerDepth = 0.0f;
    float nyquistGain = 0.0f; // 0..1: fades the partial out while it sits at or above half the sample rate
};

/** The partials of one unison copy of the bell, with its detune and stereo position. */
struct UnisonSlot
{
    std::array<BellPartial, numBellPartials> partials {};
    float detuneCents = 0.0f;
    float pan = 0.0f; // -1 full left .. +1 full right
};

using BellLayer = std::array<UnisonSlot, maxUnisonSlots>;

/** What a note starts from besides the settings. */
struct BellNoteStart
{
    float velocity = 1.0f;      // 0..1
    float fundamental = 440.0f; // Hz, unbent
    float bendRatio = 1.0f;     // the wheel's bend at the start
    double sampleRate = 44100.0;
};

/** The strike click of a note: its level and decay and the band-passes that ring. */
struct BellStrike
{
    float level = 0.0f, decay = 0.0f, resonance = 1.0f;
    std::array<float, numStrikeFilters> cutoffs {};
    std::array<bool, numStrikeFilters> inRange { true, true, true, true }; // false: left out of the click
    std::array<float, numStrikeFilters> weights { 1.0f, 1.0f, 1.0f, 1.0f };
};

/** A value that glides in a straight line to each new target: the wheel's bend as a pitch
    ratio, and the gains that knobs move while a note sounds, so that a jump does not click. */
struct BellGlide
{
    float value = 1.0f, target = 1.0f, step = 0.0f;
    int stepsLeft = 0;

    /** Starts at this value, at rest. */
    void startAt (float newValue) noexcept
    {
        value = target = newValue;
        step = 0.0f;
        stepsLeft = 0;
    }

    /** Glides from where the value is now to the new target over the given number of samples. */
    void glideTo (float newTarget, int numSteps) noexcept
    {
        target = newTarget;
        stepsLeft = numSteps;
        step = (target - value) / (float) stepsLeft;
    }

    /** Glides to a target that differs from the present one; a target that holds leaves the glide be. */
    void follow (float newTarget, int numSteps) noexcept
    {
        if (! juce::exactlyEqual (newTarget, target))
            glideTo (newTarget, numSteps);
    }

    /** The value of the next sample. */
    float next() noexcept
    {
        if (stepsLeft > 0)
        {
            --stepsLeft;
            value = stepsLeft == 0 ? target : value + step;
        }

        return value;
    }
};

/** One note's partials, envelopes and pitch: set up by startBellNote, advanced by the renderers. */
struct BellNote
{
    BellLayer mainLayer {}, subLayer {}, octLayer {};
    PartialTable strikeStageFactors {}, bodyStageFactors {}, tailStageFactors {};
    float velocityGain = 0.0f;
    float strikeHumanize = 1.0f, malletHumanize = 1.0f, onsetHumanize = 1.0f;
    float silenceLevel = 0.0f;        // the click at or below this no longer sounds
    float partialSilenceLevel = 0.0f; // nor a partial at or below this
    float pitchEnvLevel = 0.0f, pitchEnvFactor = 0.0f;
    float shimmerRamp = 0.0f; // 0..1: the shimmer depth's fade-in
    int onsetLength = 0;      // samples of the onset fade
    BellGlide bend;
    BellStrike strike;

    // The slots and layers this note started. A slot or layer it did not start stays silent for
    // it: switched on while the note sounds, it would otherwise play what an earlier note left
    // there. The unison count thus takes effect at the next note; a layer's blend glides while
    // the note sounds, and once a layer has faded out to nothing it is done for the note.
    int unisonCount = 1;
    bool subLayerHeld = false, octLayerHeld = false;
    BellGlide subBlend, octBlend;
};

/** The gain of a velocity 0..1 through the velocity curve (Linear, Exponential, Logarithmic). */
float velocityGainFor (float velocity, int velocityCurve) noexcept;

/** The note's random strike, mallet and onset factors (1 each without humanize, drawing nothing). */
struct BellHumanize
{
    float strike = 1.0f, mallet = 1.0f, onset = 1.0f;
};
BellHumanize drawHumanize (float humanize, BellRandomSource& random);

/** The three decay stages' per-sample factors, partial by partial. */
struct BellStageFactors
{
    PartialTable strike {}, body {}, tail {};
};
BellStageFactors stageFactorsFor (const BellSettings& settings, float bentFundamental, float sampleRate) noexcept;

/** The onset fade's length in samples for the note's mallet. */
int onsetLengthFor (const BellSettings& settings, const BellHumanize& humanize, float sampleRate) noexcept;

/** The strike click of a note at this fundamental and velocity gain. */
BellStrike strikeFor (const BellSettings& settings, float bentFundamental, float velocityGain, double sampleRate) noexcept;

/** The pitch glide's ratio for the next sample at the glide's level, which then decays. */
inline float nextPitchEnvelopeRatio (float pitchEnvelope, float pitchEnvFactor, float& level) noexcept
{
    if (pitchEnvelope > 0.0f && level > 0.0f)
    {
        // The full setting starts the note half a semitone flat. Most of a glide's length lies
        // where the power rounds to exactly 1: skip the call there.
        const auto exponent = -0.5f * pitchEnvelope * level / 12.0f;
        const auto ratio = std::abs (exponent) < powerOfTwoIsOneBelow ? 1.0f : std::exp2 (exponent);
        level *= pitchEnvFactor;
        return ratio;
    }

    return 1.0f;
}

/** Sets up a new note: velocity gain, humanize, decay stages, pitch glide, unison spread, onset,
    the partials of the main layer and (when blended in) the sub and octave layers, and the strike
    click. Slots beyond the unison count, and a layer whose blend is 0, keep what an earlier note
    left, and the note never plays them (see BellNote::unisonCount). The draws come from random in a fixed order: humanize, then the layers slot by slot.
    The settings' unison count must lie in 1..4 (the voice holds it there). */
void startBellNote (BellNote& note, const BellSettings& settings, const BellNoteStart& start,
                    BellRandomSource& random);

} // namespace zelvane
