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
// one rounding of a phase below 1 in each renderer. After n more samples a phase differs by at most
// its difference before them plus n times that; the test measures the difference at each block's
// start and bounds each partial by its own step. A partial of amplitude a then differs by at most
// a * (2 pi dPhase + eSine), with eSine = 8 * 2^-24 for the two sines' errors (and a few roundings
// of the sums). The rest of the chain cannot enlarge a difference: onset, release, normalisation
// and gain multiply by at most 1 (gain 0 dB here), the drive tanh(kx)/k has slope at most 1 (below
// 88.2 kHz it runs between an interpolating and a decimating filter, whose taps' magnitudes sum to
// 2.11 each, so there a sample differs by at most 4.5 times the largest bound of the 96 samples that
// reach it), and the air filter's two one-pole stages have a positive impulse response summing to 1 (so its output
// differs by at most the largest bound of the samples before). So each output sample differs by at most
//     normalisation * sum over layers of blend * sum over partials of aMax * (2 pi dPhase + eSine),
// with aMax the partial's largest amplitude over the block (its bloom target or its amplitude at
// the block's start). Envelopes, activity and the shimmer's own phases do not depend on the
// partials' phases: they stay bit for bit the same after every block, and the partials' ends and
// the release end come out on the same sample. Only the quiet rule reads the output level; it is
// checked with the bound below.

#include "BellVoiceTestSupport.h"

#include <algorithm>
#include <vector>

namespace zelvane
{

namespace
{
constexpr double equivalenceRate = 48000.0;
constexpr int equivalenceBlockSize = 512; // the host's block, unless a case asks for another

struct Rendered
{
    std::vector<float> left, right;
    int endSample = -1; // sampleCount when the note ended, -1 when it still sounds
};

using WheelMoves = std::vector<std::pair<int, int>>; // (sample, wheel position), at block starts

/** Renders the block of length samples that starts at sample done of the note, with the fast
        renderer or the reference; the note is released when done reaches releaseAt, and the wheel
        moves where asked. */
Rendered renderBlock (VoiceHarness& harness, bool reference, int done, int length, int releaseAt,
                      const WheelMoves& wheelMoves)
{
    if (releaseAt >= 0 && done == releaseAt)
        harness.voice.stopNote (0.0f, true);

    for (const auto& [at, wheel] : wheelMoves)
        if (done == at)
            harness.voice.pitchWheelMoved (wheel);

    juce::AudioBuffer<float> buffer (2, equivalenceBlockSize);
    buffer.clear();

    if (reference)
        harness.voice.renderNextBlockReference (buffer, 0, length);
    else
        harness.voice.renderNextBlock (buffer, 0, length);

    Rendered out;
    out.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    out.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
    return out;
}

/** Renders up to numSamples in blocks (see renderBlock). */
Rendered renderNote (VoiceHarness& harness, bool reference, int numSamples, int blockSize, int releaseAt = -1,
                     const WheelMoves& wheelMoves = {})
{
    Rendered out;
    out.left.assign ((size_t) numSamples, 0.0f);
    out.right.assign ((size_t) numSamples, 0.0f);

    for (int done = 0; done < numSamples && harness.probe.noteActive(); done += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - done);
        const auto block = renderBlock (harness, reference, done, length, releaseAt, wheelMoves);
        std::copy (block.left.begin(), block.left.end(), out.left.begin() + done);
        std::copy (block.right.begin(), block.right.end(), out.right.begin() + done);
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
    int releaseAt; // samples before stopNote, -1 for none
    WheelMoves wheelMoves = {};
    double rate = equivalenceRate;
    int previousNote = -1; // a note the voice plays for previousNoteSamples before this one
    int previousNoteSamples = 0;
    int blockSize = equivalenceBlockSize;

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

void PrintTo (const EquivalenceCase& c, std::ostream* out) { *out << c.name; }

/** Starts the case's note on the harness's voice, after its previous note where it has one. */
void startNote (VoiceHarness& harness, const EquivalenceCase& c, bool reference)
{
    if (c.previousNote >= 0)
    {
        harness.start (c.previousNote, 0.9f);
        renderNote (harness, reference, c.previousNoteSamples, c.blockSize);
    }

    harness.start (c.note, 0.9f);
}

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
        { "four slots in three layers", with (plain, [] (VoiceSettings& s)
                                              {
                  s.unisonCount = 4; s.octaveBlendSub = 1.0f; s.octaveBlendOct = 0.7f; s.stereoSpread = 1.0f; }),
          48, -1 },
        { "bloom with air and drive", with (plain, [] (VoiceSettings& s)
                                            {
                  s.bloomAmount = 1.0f; s.bloomSpeed = 1.0f; s.airAbsorption = 1.0f; s.nonlinearEffects = 1.0f;
                  s.unisonCount = 3; s.octaveBlendSub = 0.5f; }),
          67, -1 },
        { "fine bloom, glide and release", with (plain, [] (VoiceSettings& s)
                                                 {
                  s.bloomFineEnabled = true; s.bloomAmountMid = 1.0f; s.bloomAmountHigh = 0.6f;
                  s.pitchEnvelope = 1.0f; s.pitchEnvTime = 300.0f; s.damping = 1.0f; s.unisonCount = 2; }),
          72, 24064 },
        { "short notes end by their partials", with (plain, [] (VoiceSettings& s)
                                                     {
                  s.strikeTime = 5.0f; s.bodyTime = 100.0f; s.humSustain = 0.0f; s.brilliance = 0.0f;
                  s.highFidelity = true; s.octaveBlendOct = 1.0f; }),
          96, -1 },
        { "quiet rule ends a soft note", with (plain, [] (VoiceSettings& s)
                                               {
                  s.outputGain = -30.0f; s.unisonCount = 4; }),
          55, -1 },
        { "partials past half the sample rate", with (plain, [] (VoiceSettings& s)
                                                      {
                  s.inharmonicity = 1.0f; s.partialTuning = 100.0f; }),
          100, -1 },
        { "top note with partials past the sample rate", plain, 127, -1 },
        { "bend in the middle of a note", with (plain, [] (VoiceSettings& s)
                                                {
                  s.unisonCount = 2; s.octaveBlendSub = 0.5f; s.pitchEnvelope = 1.0f; }),
          60,
          -1,
          { { 30208, 16383 }, { 60416, 4096 } } },
        { "a partial crossing half the sample rate under bend", with (plain, [] (VoiceSettings& s)
                                                                      { s.strikeTime = 5.0f; }),
          101,
          -1,
          { { 1024, 16383 }, { 4096, 8192 }, { 8192, 16383 }, { 12288, 0 } } },
        // A voice keeps its run buffers from note to note and run to run: a pitch ratio that held
        // before (the wheel at rest) must not stand in for the ones the wheel's glide has written
        // since. Short blocks let the wheel go back to rest within its glide.
        { "the wheel out and back within its glide, after an earlier note", with (plain, [] (VoiceSettings& s)
                                                                                  {
                  s.unisonCount = 2; s.strikeTime = 5.0f; s.bodyTime = 100.0f; }),
          62,
          -1,
          { { 6400, 16383 }, { 6464, 8192 } },
          equivalenceRate,
          74,
          24000,
          64 },
        { "at 192 kHz", with (plain, [] (VoiceSettings& s)
                              {
                  s.unisonCount = 3; s.octaveBlendOct = 0.8f; s.bloomAmount = 0.7f; s.airAbsorption = 0.5f; }),
          79,
          196608,
          { { 98304, 12000 } },
          192000.0 },
    };
}
}

class FastRendererWithoutShimmer : public ::testing::TestWithParam<EquivalenceCase>
{
};

TEST_P (FastRendererWithoutShimmer, MatchesTheReferenceWithinAHundredDecibels)
{
    const auto& c = GetParam();
    VoiceHarness fast (c.settings, c.rate), reference (c.settings, c.rate);
    startNote (fast, c, false);
    startNote (reference, c, true);

    const auto expected = renderNote (reference, true, c.numSamples(), c.blockSize, c.releaseAt, c.wheelMoves);
    const auto actual = renderNote (fast, false, c.numSamples(), c.blockSize, c.releaseAt, c.wheelMoves);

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
                          [] (const ::testing::TestParamInfo<EquivalenceCase>& caseInfo)
                          { return juce::String (caseInfo.param.name).replaceCharacter (' ', '_').replaceCharacter (',', '_').toStdString(); });

//==============================================================================
namespace
{
constexpr double ulpOfOne = 1.0 / 16777216.0; // 2^-24
constexpr double powerError = 4.0 * ulpOfOne;
constexpr double sineError = 8.0 * ulpOfOne;
// The two renderers add a slot's eight terms in different orders and scale the sums by the
// pan, blend and tail in different groupings: at most a dozen roundings of the sum's size.
constexpr double sumError = 12.0 * ulpOfOne;

// The vector renderer takes a swell's cosine from its own sine: a swelling amplitude stays
// within this fraction of its target of the reference's, and lands on the target exactly.
constexpr double swellError = 1.0e-6;

constexpr int numRenderedPartials = 3 * maxUnisonSlots * numBellPartials;
using PartialValues = std::array<double, (size_t) numRenderedPartials>;

const BellLayer& layerOf (const BellVoiceProbe& probe, int layer)
{
    return layer == 0 ? probe.mainLayer() : (layer == 1 ? probe.subLayer() : probe.octLayer());
}

/** The partial of a voice by its index (layer, slot, partial) as forEachRenderedPartial numbers it. */
const BellPartial& partialAt (const BellVoiceProbe& probe, int index)
{
    const auto slot = index / numBellPartials % maxUnisonSlots;
    return layerOf (probe, index / (maxUnisonSlots * numBellPartials))[(size_t) slot].partials[(size_t) (index % numBellPartials)];
}

/** Calls f (index, blend, partial) for every partial of the layers and slots the voice renders. */
template <typename Function>
void forEachRenderedPartial (const BellVoiceProbe& probe, const VoiceSettings& s, Function&& f)
{
    const float blends[] = { 1.0f, s.octaveBlendSub, s.octaveBlendOct };

    for (int layer = 0; layer < 3; ++layer)
        if (blends[layer] > 0.0f)
            for (int j = 0; j < s.unisonCount; ++j)
                for (int k = 0; k < numBellPartials; ++k)
                {
                    const auto index = (layer * maxUnisonSlots + j) * numBellPartials + k;
                    f (index, (double) blends[layer], partialAt (probe, index));
                }
}

/** The air filter's coefficient at the given sample of a note (its cutoff falls from 18 kHz
        over the absorption time, towards 400 Hz at full absorption). */
double airCoefficient (const VoiceSettings& s, double rate, int sample)
{
    const auto progress = std::min (1.0, sample / (rate * s.airAbsorptionTime));
    const auto cutoff = std::clamp (18000.0 - 17200.0 * s.airAbsorption * (1.0 - (1.0 - progress) * (1.0 - progress)), 400.0, 18000.0);
    return 1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / rate);
}

/** A partial's largest phase step, shimmer included. */
double largestStep (const BellPartial& p, const VoiceSettings& s)
{
    return (double) p.phaseIncrement * std::exp2 (p.shimmerDepth * s.shimmer / 1200.0);
}

double cyclicDistance (float a, float b)
{
    const auto d = std::abs ((double) a - (double) b);
    return std::min (d, 1.0 - d);
}
}

class FastRendererWithShimmer : public ::testing::TestWithParam<EquivalenceCase>
{
};

TEST_P (FastRendererWithShimmer, StaysWithinTheDriftBoundOfTheReference)
{
    const auto& c = GetParam();
    auto settings = c.settings;
    settings.shimmer = 1.0f;
    const auto& name = c.name;

    VoiceHarness fast (settings, c.rate), reference (settings, c.rate);
    startNote (fast, c, false);
    startNote (reference, c, true);

    const auto normalisation = 0.2 / std::sqrt ((double) settings.unisonCount)
                               / (1.0 + settings.octaveBlendSub + settings.octaveBlendOct);
    const auto outputScale = normalisation * std::min (1.0, std::pow (10.0, settings.outputGain / 20.0));
    const auto bendRatio = c.largestBendRatio();

    // Each partial's own drift per sample (its largest step, the wheel's bend included; the glide
    // only lowers a pitch), and the drift it may have gathered so far.
    PartialValues drift {}, gathered {};
    forEachRenderedPartial (reference.probe, settings, [&] (int index, double, const BellPartial& p)
                            { drift[(size_t) index] = largestStep (p, settings) * bendRatio * powerError + ulpOfOne; });

    const auto numSamples = c.numSamples();
    std::vector<float> expectedLeft, expectedRight, actualLeft, actualRight;
    std::vector<double> bounds, differences, boundsBeforeDrive;
    const auto driveRaisesTheRate = settings.nonlinearEffects > 0.0f && c.rate < 88200.0;
    double airBounds[2] {};
    auto renderedSamples = 0;

    for (int done = 0; done < numSamples && reference.probe.noteActive(); done += c.blockSize)
    {
        // Over the block each output sample differs by at most the weighted sum of each partial's
        // phase difference at the block's start plus the drift since, and the sines' errors:
        // A + t B at the block's t-th sample. A partial's weight is its largest amplitude over the
        // block (it only decays, or swells to its target), with its layer's blend.
        auto a = 0.0, b = 0.0;
        forEachRenderedPartial (reference.probe, settings, [&] (int index, double blend, const BellPartial& p)
                                {
            const auto weight = outputScale * blend * std::max (p.amplitude, p.bloomProgress < 1.0f ? p.bloomTarget : 0.0f);
            const auto& q = partialAt (fast.probe, index);
            a += weight * (juce::MathConstants<double>::twoPi * cyclicDistance (p.phase, q.phase) + sineError + sumError);
            if (p.bloomProgress < 1.0f)
                a += outputScale * blend * swellError * p.bloomTarget;
            b += weight * juce::MathConstants<double>::twoPi * drift[(size_t) index]; });

        const auto length = std::min (c.blockSize, numSamples - done);
        const auto expected = renderBlock (reference, true, done, length, c.releaseAt, c.wheelMoves);
        const auto actual = renderBlock (fast, false, done, length, c.releaseAt, c.wheelMoves);
        renderedSamples += length;

        for (int t = 0; t < length; ++t)
        {
            // The air filter's two one-pole stages carry the bounds of earlier samples on as they
            // carry the differences.
            auto bound = a + (t + 1) * b;
            boundsBeforeDrive.push_back (bound);

            if (driveRaisesTheRate)
            {
                constexpr size_t reach = 96;
                const auto from = boundsBeforeDrive.size() > reach ? boundsBeforeDrive.size() - reach : 0;
                bound = 4.5 * *std::max_element (boundsBeforeDrive.begin() + (std::ptrdiff_t) from, boundsBeforeDrive.end());
            }

            if (settings.airAbsorption > 0.0f)
            {
                const auto coefficient = airCoefficient (settings, c.rate, done + t);
                airBounds[0] += coefficient * (bound - airBounds[0]);
                airBounds[1] += coefficient * (airBounds[0] - airBounds[1]);
                bound = airBounds[1];
            }

            bounds.push_back (bound);
            differences.push_back (std::max (std::abs ((double) actual.left[(size_t) t] - expected.left[(size_t) t]),
                                             std::abs ((double) actual.right[(size_t) t] - expected.right[(size_t) t])));
        }

        expectedLeft.insert (expectedLeft.end(), expected.left.begin(), expected.left.end());
        expectedRight.insert (expectedRight.end(), expected.right.begin(), expected.right.end());
        actualLeft.insert (actualLeft.end(), actual.left.begin(), actual.left.end());
        actualRight.insert (actualRight.end(), actual.right.begin(), actual.right.end());

        // The envelopes, the activity and the shimmer's own phases read no phase of a partial, and
        // come out bit for bit the same (a swelling amplitude only close, see swellError); each
        // phase stays within the drift it may have gathered.
        forEachRenderedPartial (reference.probe, settings, [&] (int index, double, const BellPartial& p)
                                {
            const auto& q = partialAt (fast.probe, index);
            gathered[(size_t) index] += drift[(size_t) index] * length;
            const auto where = juce::String (name) + " at sample " + juce::String (done + length) + ", partial " + juce::String (index);
            if (p.bloomProgress < 1.0f)
                EXPECT_NEAR (q.amplitude, p.amplitude, swellError * p.bloomTarget) << where;
            else
                EXPECT_EQ (q.amplitude, p.amplitude) << where;
            EXPECT_EQ (q.active, p.active) << where;
            EXPECT_EQ (q.bloomProgress, p.bloomProgress) << where;
            EXPECT_EQ (q.nyquistGain, p.nyquistGain) << where;
            EXPECT_EQ (q.shimmerPhase, p.shimmerPhase) << where;
            EXPECT_LE (cyclicDistance (q.phase, p.phase), gathered[(size_t) index]) << where; });

        if (::testing::Test::HasFailure())
            return;
    }

    // Output: within the bound at every sample (plus the single-precision rounding of the sums).
    auto peak = 0.0f;
    for (size_t i = 0; i < expectedLeft.size(); ++i)
        peak = std::max ({ peak, std::abs (expectedLeft[i]), std::abs (expectedRight[i]) });

    const auto roundingFloor = 1.0e-7 * peak;
    auto worstRatio = 0.0;
    for (size_t i = 0; i < bounds.size(); ++i)
        worstRatio = std::max (worstRatio, differences[i] / (bounds[i] + roundingFloor));
    EXPECT_LE (worstRatio, 1.0) << name;

    // Level: the two renders carry the same energy.
    auto energyFast = 0.0, energyReference = 0.0;
    for (size_t i = 0; i < expectedLeft.size(); ++i)
    {
        energyFast += (double) actualLeft[i] * actualLeft[i] + (double) actualRight[i] * actualRight[i];
        energyReference += (double) expectedLeft[i] * expectedLeft[i] + (double) expectedRight[i] * expectedRight[i];
    }
    EXPECT_NEAR (energyFast / energyReference, 1.0, 1.0e-3) << name;

    // End of note: the partials, the click and the release do not read the output, so those ends
    // fall on the same sample. The quiet rule does; with these settings it lands on the same sample too.
    EXPECT_EQ (fast.probe.noteActive(), reference.probe.noteActive()) << name;
    EXPECT_EQ (fast.probe.sampleCount(), reference.probe.sampleCount()) << name;
    EXPECT_GT (renderedSamples, 0) << name;
}

INSTANTIATE_TEST_SUITE_P (BellVoice, FastRendererWithShimmer, ::testing::ValuesIn (equivalenceCases()),
                          [] (const ::testing::TestParamInfo<EquivalenceCase>& caseInfo)
                          { return juce::String (caseInfo.param.name).replaceCharacter (' ', '_').replaceCharacter (',', '_').toStdString(); });

} // namespace zelvane
