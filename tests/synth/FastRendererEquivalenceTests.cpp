// The vector renderer against the per-sample reference renderer, which defines the sound.
//
// Without shimmer both advance every phase by the same single-precision steps (the glide's and the
// wheel's ratio included), every amplitude by the same factors and every partial's fade at half the
// sample rate by the same gain steps, so only the sine (and the bloom's cosine) evaluations differ: 2 s of output
// stay within 1e-5 of the reference's peak (-100 dB), phases and amplitudes after 2 s are bit for
// bit the same, and every note ends on the same sample.
//
// With shimmer the rate factor 2^x comes from a vector power, whose result may differ from the C
// library's by about an ulp. Per sample, each partial's phase then moves apart by at most
//     r * ePower + 2^-24
// cycles: r is the partial's largest step (phaseIncrement times the largest shimmer factor),
// ePower = 4 * 2^-24 bounds the relative error of both powers together plus the shimmer sine's
// share (the vector renderer turns that sine by a rotation per step, at most 1e-5 off within a run;
// times ln 2 / 240 for a 1/240-octave exponent that is below 2.9e-8, half of 2^-24), and 2^-24 is
// one rounding of a phase below 1 in each renderer. After n samples the difference is at most n
// times that. A partial of amplitude a then differs by at most a * (2 pi dPhase(n) + eSine), with
// eSine = 8 * 2^-24 for the two sines' errors. The rest of the chain cannot enlarge a difference:
// onset, release, normalisation and gain multiply by at most 1 (gain 0 dB here), the drive
// tanh(kx)/k has slope at most 1, and the air filter's two one-pole stages have a positive impulse
// response summing to 1. So each output sample differs by at most
//     normalisation * sum over layers of blend * sum over partials of aMax * (2 pi dPhase(n) + eSine),
// with aMax the partial's largest amplitude (its bloom target or its starting amplitude). Envelopes
// do not depend on phases, so amplitudes, the partials' ends and the release end still come out on
// the same sample. Only the quiet rule reads the output level; it is checked with the bound below.

#include "BellVoiceTestSupport.h"

#include <algorithm>
#include <vector>

namespace
{
    constexpr double equivalenceRate = 48000.0;
    constexpr int equivalenceBlockSize = 512;

    struct Rendered
    {
        std::vector<float> left, right;
        int endSample = -1;   // sampleCount when the note ended, -1 when it still sounds
    };

    using WheelMoves = std::vector<std::pair<int, int>>;   // (sample, wheel position), at block starts

    /** Renders up to numSamples in blocks, with the fast renderer or the reference, moves the
        pitch wheel where asked, and optionally releases the note after releaseAt samples. */
    Rendered renderNote (VoiceHarness& harness, bool reference, int numSamples, int releaseAt = -1,
                         const WheelMoves& wheelMoves = {})
    {
        Rendered out;
        out.left.assign ((size_t) numSamples, 0.0f);
        out.right.assign ((size_t) numSamples, 0.0f);
        juce::AudioBuffer<float> buffer (2, equivalenceBlockSize);

        for (int done = 0; done < numSamples && harness.probe.noteActive(); done += equivalenceBlockSize)
        {
            if (releaseAt >= 0 && done == releaseAt)
                harness.voice.stopNote (0.0f, true);

            for (const auto& [at, wheel] : wheelMoves)
                if (done == at)
                    harness.voice.pitchWheelMoved (wheel);

            const auto length = std::min (equivalenceBlockSize, numSamples - done);
            buffer.clear();

            if (reference)
                harness.voice.renderNextBlockReference (buffer, 0, length);
            else
                harness.voice.renderNextBlock (buffer, 0, length);

            std::copy_n (buffer.getReadPointer (0), length, out.left.begin() + done);
            std::copy_n (buffer.getReadPointer (1), length, out.right.begin() + done);
        }

        if (! harness.probe.noteActive())
            out.endSample = harness.probe.sampleCount();

        return out;
    }

    float peakOf (const Rendered& r)
    {
        auto peak = 0.0f;
        for (size_t i = 0; i < r.left.size(); ++i)
            peak = std::max ({ peak, std::abs (r.left[i]), std::abs (r.right[i]) });
        return peak;
    }

    struct EquivalenceCase
    {
        const char* name;
        VoiceSettings settings;
        int note;
        int releaseAt;   // samples before stopNote, -1 for none
        WheelMoves wheelMoves = {};
        double rate = equivalenceRate;

        int numSamples() const { return (int) (2.0 * rate); }

        /** The largest ratio by which the wheel (2 semitones without a tuning engine) raises a pitch. */
        double largestBendRatio() const
        {
            auto largest = 1.0;
            for (const auto& move : wheelMoves)
                largest = std::max (largest, std::exp2 ((move.second - 8192) / 8192.0 * 2.0 / 12.0));
            return largest;
        }
    };

    VoiceSettings with (VoiceSettings s, void (*change) (VoiceSettings&))
    {
        change (s);
        return s;
    }

    const VoiceSettings plain = VoiceSettings::plain();

    std::vector<EquivalenceCase> equivalenceCases()
    {
        return {
            { "defaults", plain, 60, -1 },
            { "four slots in three layers", with (plain, [] (VoiceSettings& s) {
                  s.unisonCount = 4; s.octaveBlendSub = 1.0f; s.octaveBlendOct = 0.7f; s.stereoSpread = 1.0f; }), 48, -1 },
            { "bloom with air and drive", with (plain, [] (VoiceSettings& s) {
                  s.bloomAmount = 1.0f; s.bloomSpeed = 1.0f; s.airAbsorption = 1.0f; s.nonlinearEffects = 1.0f;
                  s.unisonCount = 3; s.octaveBlendSub = 0.5f; }), 67, -1 },
            { "fine bloom, glide and release", with (plain, [] (VoiceSettings& s) {
                  s.bloomFineEnabled = true; s.bloomAmountMid = 1.0f; s.bloomAmountHigh = 0.6f;
                  s.pitchEnvelope = 1.0f; s.pitchEnvTime = 300.0f; s.damping = 1.0f; s.unisonCount = 2; }), 72, 24064 },
            { "short notes end by their partials", with (plain, [] (VoiceSettings& s) {
                  s.strikeTime = 5.0f; s.bodyTime = 100.0f; s.humSustain = 0.0f; s.brilliance = 0.0f;
                  s.highFidelity = true; s.octaveBlendOct = 1.0f; }), 96, -1 },
            { "quiet rule ends a soft note", with (plain, [] (VoiceSettings& s) {
                  s.outputGain = -30.0f; s.unisonCount = 4; }), 55, -1 },
            { "partials past half the sample rate", with (plain, [] (VoiceSettings& s) {
                  s.inharmonicity = 1.0f; s.partialTuning = 100.0f; }), 100, -1 },
            { "top note with partials past the sample rate", plain, 127, -1 },
            { "bend in the middle of a note", with (plain, [] (VoiceSettings& s) {
                  s.unisonCount = 2; s.octaveBlendSub = 0.5f; s.pitchEnvelope = 1.0f; }), 60, -1,
              { { 30208, 16383 }, { 60416, 4096 } } },
            { "a partial crossing half the sample rate under bend", with (plain, [] (VoiceSettings& s) {
                  s.strikeTime = 5.0f; }), 101, -1,
              { { 1024, 16383 }, { 4096, 8192 }, { 8192, 16383 }, { 12288, 0 } } },
            { "at 192 kHz", with (plain, [] (VoiceSettings& s) {
                  s.unisonCount = 3; s.octaveBlendOct = 0.8f; s.bloomAmount = 0.7f; s.airAbsorption = 0.5f; }), 79, 196608,
              { { 98304, 12000 } }, 192000.0 },
        };
    }
}

class FastRendererWithoutShimmer : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P (FastRendererWithoutShimmer, MatchesTheReferenceWithinAHundredDecibels)
{
    const auto& c = GetParam();
    VoiceHarness fast (c.settings, c.rate), reference (c.settings, c.rate);
    fast.start (c.note, 0.9f);
    reference.start (c.note, 0.9f);

    const auto expected = renderNote (reference, true, c.numSamples(), c.releaseAt, c.wheelMoves);
    const auto actual = renderNote (fast, false, c.numSamples(), c.releaseAt, c.wheelMoves);

    const auto peak = peakOf (expected);
    ASSERT_GT (peak, 0.0f);
    auto worst = 0.0f;

    for (size_t i = 0; i < expected.left.size(); ++i)
        worst = std::max ({ worst, std::abs (actual.left[i] - expected.left[i]), std::abs (actual.right[i] - expected.right[i]) });

    EXPECT_LE (worst, 1.0e-5f * peak) << c.name;
    EXPECT_EQ (actual.endSample, expected.endSample) << c.name;
    EXPECT_EQ (fast.probe.quietSampleCount(), reference.probe.quietSampleCount()) << c.name;

    for (auto layer : { &BellVoiceProbe::mainLayer, &BellVoiceProbe::subLayer, &BellVoiceProbe::octLayer })
    {
        for (int j = 0; j < maxUnisonSlots; ++j)
        {
            for (int k = 0; k < numBellPartials; ++k)
            {
                const auto& a = (fast.probe.*layer)()[(size_t) j].partials[(size_t) k];
                const auto& b = (reference.probe.*layer)()[(size_t) j].partials[(size_t) k];
                EXPECT_EQ (a.phase, b.phase) << c.name << " slot " << j << " partial " << k;
                EXPECT_EQ (a.amplitude, b.amplitude) << c.name << " slot " << j << " partial " << k;
                EXPECT_EQ (a.active, b.active) << c.name << " slot " << j << " partial " << k;
                EXPECT_EQ (a.bloomProgress, b.bloomProgress) << c.name << " slot " << j << " partial " << k;
                EXPECT_EQ (a.nyquistGain, b.nyquistGain) << c.name << " slot " << j << " partial " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BellVoice, FastRendererWithoutShimmer, ::testing::ValuesIn (equivalenceCases()),
    [] (const ::testing::TestParamInfo<EquivalenceCase>& info) {
        return juce::String (info.param.name).replaceCharacter (' ', '_').replaceCharacter (',', '_').toStdString(); });

//==============================================================================
namespace
{
    constexpr double ulpOfOne = 1.0 / 16777216.0;   // 2^-24
    constexpr double powerError = 4.0 * ulpOfOne;
    constexpr double sineError = 8.0 * ulpOfOne;

    /** The largest phase step of any partial that the voice renders, shimmer included. */
    double largestStep (const BellVoiceProbe& probe, const VoiceSettings& s)
    {
        auto largest = 0.0;
        for (auto* layer : { &probe.mainLayer(), &probe.subLayer(), &probe.octLayer() })
            for (int j = 0; j < s.unisonCount; ++j)
                for (const auto& p : (*layer)[(size_t) j].partials)
                    largest = std::max (largest, (double) p.phaseIncrement
                                                     * std::exp2 (p.shimmerDepth * s.shimmer / 1200.0));
        return largest;
    }

    /** Sum over the rendered layers of blend times the partials' largest amplitudes. */
    double weightedAmplitudes (const BellVoiceProbe& probe, const VoiceSettings& s)
    {
        const std::pair<const BellLayer*, float> layers[] = { { &probe.mainLayer(), 1.0f },
                                                               { &probe.subLayer(), s.octaveBlendSub },
                                                               { &probe.octLayer(), s.octaveBlendOct } };
        auto sum = 0.0;
        for (const auto& [layer, blend] : layers)
            if (blend > 0.0f)
                for (int j = 0; j < s.unisonCount; ++j)
                    for (const auto& p : (*layer)[(size_t) j].partials)
                        if (p.active)
                            sum += blend * std::max (p.amplitude, p.bloomTarget);
        return sum;
    }

    double cyclicDistance (float a, float b)
    {
        const auto d = std::abs ((double) a - (double) b);
        return std::min (d, 1.0 - d);
    }
}

class FastRendererWithShimmer : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P (FastRendererWithShimmer, StaysWithinTheDriftBoundOfTheReference)
{
    const auto& c = GetParam();
    auto settings = c.settings;
    settings.shimmer = 1.0f;
    const auto& name = c.name;

    VoiceHarness fast (settings, c.rate), reference (settings, c.rate);
    fast.start (c.note, 0.9f);
    reference.start (c.note, 0.9f);

    // The wheel scales every step by its bend.
    const auto phaseDriftPerSample = largestStep (reference.probe, settings) * c.largestBendRatio() * powerError + ulpOfOne;
    const auto normalisation = 0.2 / std::sqrt ((double) settings.unisonCount)
                             / (1.0 + settings.octaveBlendSub + settings.octaveBlendOct);
    const auto gain = std::pow (10.0, settings.outputGain / 20.0);
    const auto amplitudeSum = normalisation * std::min (1.0, gain) * weightedAmplitudes (reference.probe, settings);

    const auto expected = renderNote (reference, true, c.numSamples(), c.releaseAt, c.wheelMoves);
    const auto actual = renderNote (fast, false, c.numSamples(), c.releaseAt, c.wheelMoves);

    // Output: within the bound at every sample (plus the single-precision rounding of the sums).
    const auto roundingFloor = 1.0e-7 * peakOf (expected);
    auto worstRatio = 0.0;
    for (size_t i = 0; i < expected.left.size(); ++i)
    {
        const auto bound = amplitudeSum * (juce::MathConstants<double>::twoPi * phaseDriftPerSample * (double) (i + 1) + sineError)
                         + roundingFloor;
        const auto difference = std::max (std::abs ((double) actual.left[i] - expected.left[i]),
                                          std::abs ((double) actual.right[i] - expected.right[i]));
        worstRatio = std::max (worstRatio, difference / bound);
    }
    EXPECT_LE (worstRatio, 1.0) << name;

    // Pitch: every phase within the drift bound after the whole render.
    const auto renderedSamples = expected.endSample >= 0 ? expected.endSample : c.numSamples();
    const auto phaseBound = phaseDriftPerSample * renderedSamples;

    for (auto layer : { &BellVoiceProbe::mainLayer, &BellVoiceProbe::subLayer, &BellVoiceProbe::octLayer })
        for (int j = 0; j < maxUnisonSlots; ++j)
            for (int k = 0; k < numBellPartials; ++k)
            {
                const auto& a = (fast.probe.*layer)()[(size_t) j].partials[(size_t) k];
                const auto& b = (reference.probe.*layer)()[(size_t) j].partials[(size_t) k];
                EXPECT_LE (cyclicDistance (a.phase, b.phase), phaseBound) << name << " slot " << j << " partial " << k;
                // Envelope: amplitudes never read a phase.
                EXPECT_EQ (a.amplitude, b.amplitude) << name << " slot " << j << " partial " << k;
                EXPECT_EQ (a.active, b.active) << name << " slot " << j << " partial " << k;
            }

    // Level: the two renders carry the same energy.
    auto energyFast = 0.0, energyReference = 0.0;
    for (size_t i = 0; i < expected.left.size(); ++i)
    {
        energyFast += (double) actual.left[i] * actual.left[i] + (double) actual.right[i] * actual.right[i];
        energyReference += (double) expected.left[i] * expected.left[i] + (double) expected.right[i] * expected.right[i];
    }
    EXPECT_NEAR (energyFast / energyReference, 1.0, 1.0e-3) << name;

    // End of note: the partials, the click and the release do not read the output, so those ends
    // fall on the same sample. The quiet rule does; with these settings it lands on the same sample too.
    EXPECT_EQ (actual.endSample, expected.endSample) << name;
}

INSTANTIATE_TEST_SUITE_P (BellVoice, FastRendererWithShimmer, ::testing::ValuesIn (equivalenceCases()),
    [] (const ::testing::TestParamInfo<EquivalenceCase>& info) {
        return juce::String (info.param.name).replaceCharacter (' ', '_').replaceCharacter (',', '_').toStdString(); });
