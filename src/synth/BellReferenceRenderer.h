#pragma once

// The renderer that defines the bell's sound: one sample and one partial at a time, with the C
// library's sine and power. The fast renderer is measured against it, and the laws below are
// shared by both.
//
//     auto block = ...;   // the voice follows the wheel first, then:
//     const auto ended = renderBellNoteReference (note, outputStage, settings, sampleRate, buffer, 0, numSamples);

#include <juce_audio_basics/juce_audio_basics.h>

#include "synth/BellNote.h"
#include "synth/VoiceOutputStage.h"

#include <cmath>

namespace zelvane
{

// A partial at or above half the sample rate would fold back as an inharmonic tone, so it
// sounds only below; one that a bend or glide moves across fades over this time instead of
// switching with a click.
constexpr float nyquistFadeSeconds = 0.002f;

/** A partial's gain step per sample when it crosses half the rate. */
inline float nyquistFadeStep (double sampleRate) noexcept
{
    return 1.0f / (nyquistFadeSeconds * (float) sampleRate);
}

/** A partial's gain at half the sample rate after one more sample at this rate (cycles per sample). */
inline float nextNyquistGain (float gain, float rate, float step) noexcept
{
    return rate < 0.5f ? std::min (1.0f, gain + step) : std::max (0.0f, gain - step);
}

/** Constant-power pan law: the left (side -1) or right (side +1) gain of a slot. */
inline float panGain (float pan, float side) noexcept
{
    return std::sqrt ((1.0f + side * pan) / 2.0f);
}

/** The shimmer's depth grows over the strike and body stages: 0 at the note's start, 1 from the tail on. */
inline float shimmerRampAt (int samples, float sampleRate, float rampSeconds) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (float) samples / sampleRate / rampSeconds);
}

/** How long the shimmer's depth takes to grow: the strike and body stages together. */
inline float shimmerRampSeconds (const BellSettings& settings) noexcept
{
    return (settings.bodyTime + settings.strikeTime) / 1000.0f;
}

/** Renders numSamples of the note through its output stage, adding them into the buffer from startSample on
    (samples past its end are dropped but still rendered), and stops at the note's end. Returns
    true when the note ended in this block. */
bool renderBellNoteReference (BellNote& note, VoiceOutputStage& outputStage, const BellSettings& settings, double sampleRate,
                              juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;

} // namespace zelvane
