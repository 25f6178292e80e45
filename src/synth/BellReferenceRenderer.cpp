/*
 * Renders a bell note one sample at a time. For each sample, renderBellNoteReference works out the
 * pitch ratio and the elapsed time. renderLayer then advances every active partial of the main
 * layer and of the held sub and octave layers, and adds the pan-weighted slot sums into left and
 * right. The output stage takes the sample with the activity flag and reports whether the note
 * ended before or after it. The note's partials, glides and shimmerRamp are changed in place, so
 * each call carries on from the last.
 */
#include "synth/BellReferenceRenderer.h"

namespace zelvane
{

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

bool renderLayer (BellLayer& layer, const BellNote& note, const BellSettings& settings, float blend,
                  float pitchRatio, float seconds, float nyquistStep, float& left, float& right) noexcept
{
    // Stage bounds in seconds; strikeTime 30 and bodyTime 1500 give 0.03 and 1.53.
    const auto strikeEnd = settings.strikeTime / 1000.0f;
    const auto bodyEnd = settings.strikeTime / 1000.0f + settings.bodyTime / 1000.0f;
    const auto shimmer = settings.shimmer;
    const auto shimmerOn = shimmer > 0.0f;
    auto anyActive = false;

    for (int j = 0; j < note.unisonCount; ++j)
    {
        auto& slot = layer[(size_t) j];
        auto slotSum = 0.0f;

        for (size_t k = 0; k < slot.partials.size(); ++k)
        {
            auto& partial = slot.partials[k];

            if (! partial.active)
                continue;

            // Cycles per sample; the fade at half the rate is judged on this rate, before shimmer
            // bends it.
            auto rate = pitchRatio * partial.phaseIncrement;
            partial.nyquistGain = nextNyquistGain (partial.nyquistGain, rate, nyquistStep);

            if (shimmerOn && ! juce::exactlyEqual (partial.shimmerIncrement, 0.0f))
            {
                partial.shimmerPhase += partial.shimmerIncrement;
                if (partial.shimmerPhase >= 1.0f)
                    partial.shimmerPhase -= 1.0f;

                // The exponent is in octaves; depth 10, ramp 1 and shimmer 0.2 give 10 * 0.2 /
                // 1200, a sixth of a cent's hundredth... about 1/600 octave.
                rate *= std::exp2 (std::sin (twoPi * partial.shimmerPhase) * partial.shimmerDepth
                                   * note.shimmerRamp * shimmer / 1200.0f);
            }

            partial.phase += rate;
            if (partial.phase >= 1.0f)
                partial.phase -= 1.0f;

            // The sample uses the amplitude from before this sample's bloom and decay, so those
            // changes are first heard on the next sample.
            slotSum += std::sin (twoPi * partial.phase) * partial.amplitude * partial.nyquistGain;

            if (partial.bloomProgress < 1.0f)
            {
                // Raised cosine from bloomStart to bloomTarget: progress 0 gives bloomStart, 0.5
                // the midpoint; progress is read before it is stepped.
                partial.amplitude = partial.bloomStart + (partial.bloomTarget - partial.bloomStart) * (1.0f - std::cos (pi * partial.bloomProgress)) / 2.0f;
                partial.bloomProgress += partial.bloomIncrement;

                if (partial.bloomProgress >= 1.0f)
                {
                    // Snaps to the target so that rounding in the steps leaves no gap.
                    partial.amplitude = partial.bloomTarget;
                    partial.bloomProgress = 1.0f;
                }
            }

            // A swelling partial does not decay; once it has bloomed it joins the three stages.
            if (partial.bloomProgress >= 1.0f)
            {
                // The stage follows the time at this sample's start, so every partial in the
                // sample uses the same stage.
                if (seconds < strikeEnd)
                    partial.amplitude *= note.strikeStageFactors[k];
                else if (seconds < bodyEnd)
                    partial.amplitude *= note.bodyStageFactors[k];
                else
                    partial.amplitude *= note.tailStageFactors[k];
            }

            // A swelling partial may start below the threshold; it is not retired before it has grown.
            if (partial.amplitude > note.partialSilenceLevel || partial.bloomProgress < 1.0f)
                anyActive = true;
            else
                partial.active = false;
        }

        // At pan 0 both sides get sqrt(0.5), about 0.707, keeping the power constant.
        left += panGain (slot.pan, -1.0f) * slotSum * blend;
        right += panGain (slot.pan, 1.0f) * slotSum * blend;
    }

    return anyActive;
}
}

bool renderBellNoteReference (BellNote& note, VoiceOutputStage& outputStage, const BellSettings& settings, double sampleRate,
                              juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    const auto sr = (float) sampleRate;
    // At 48000 Hz the step is 1 / 96, so a crossing fades over 96 samples.
    const auto nyquistStep = nyquistFadeStep (sampleRate);
    const auto rampSeconds = shimmerRampSeconds (settings);
    auto block = outputStage.beginBlock (settings, note);
    auto ended = false;

    for (int i = 0; i < numSamples; ++i)
    {
        auto left = 0.0f, right = 0.0f;

        const auto click = outputStage.nextClick();
        // Computed once per sample and shared by all three layers, so they bend together.
        const auto pitchRatio = nextPitchEnvelopeRatio (settings.pitchEnvelope, note.pitchEnvFactor, note.pitchEnvLevel)
                                * note.bend.next();
        const auto seconds = (float) block.sampleCount / sr;
        auto anyPartialActive = renderLayer (note.mainLayer, note, settings, 1.0f, pitchRatio, seconds, nyquistStep, left, right);

        // Only the layers that the note started, at their gliding blends.
        if (note.subLayerHeld)
            anyPartialActive = renderLayer (note.subLayer, note, settings, note.subBlend.next(), pitchRatio, seconds,
                                            nyquistStep, left, right)
                               || anyPartialActive;

        // renderLayer stands left of the || so that it runs even when an earlier layer already
        // reported activity.
        if (note.octLayerHeld)
            anyPartialActive = renderLayer (note.octLayer, note, settings, note.octBlend.next(), pitchRatio, seconds,
                                            nyquistStep, left, right)
                               || anyPartialActive;

        const auto end = outputStage.finishSample (block, left, right, click, anyPartialActive);
        const auto position = startSample + i;
        // The ramp is updated after the sample, for the next one to use.
        note.shimmerRamp = shimmerRampAt (block.sampleCount, sr, rampSeconds);

        // A note that ended before this sample adds nothing. Positions past the buffer's end are
        // dropped, but the partials have still advanced.
        if (end != VoiceOutputStage::SampleEnd::beforeSample && position < outputBuffer.getNumSamples()
            && outputBuffer.getNumChannels() > 0)
        {
            outputBuffer.addSample (0, position, left);

            if (outputBuffer.getNumChannels() > 1)
                outputBuffer.addSample (1, position, right);
        }

        if (end != VoiceOutputStage::SampleEnd::none)
        {
            ended = true;
            break;
        }
    }

    // Runs on both the normal and the early exit, closing the output stage's block.
    outputStage.endBlock (block);
    return ended;
}

} // namespace zelvane
