// Note start: velocity, humanize, partial tables, unison, material, bloom, shimmer, onset,
// layers and the strike click, read back from the voice's state.

#include "BellVoiceTestSupport.h"

#include <vector>

namespace zelvane
{

namespace
{
// Checks what a bell voice sets up when a note starts, by starting it in a VoiceHarness and
// reading its fields back through the harness probe. Reference formulas are written out here in
// double precision and compared with the voice's single-precision state, mostly by relative error.
// Random draws are checked by replaying a juce::Random from VoiceHarness::seed in the same order
// the voice draws. Where a test compares the voice's final bellCurveSeed with the replay's seed,
// it also checks that the voice drew exactly as many times as the replay did. startRate is the
// harness default rate, which every test uses unless it passes its own.
constexpr double startRate = VoiceHarness::defaultRate;

// Divides by at least 1e-30 so an expected value of zero gives the absolute difference scaled up,
// not a division by zero.
double relativeError (double actual, double expected)
{
    return std::abs (actual - expected) / std::max (std::abs (expected), 1e-30);
}

/** The amplitude law written out independently, in double precision. */
double referenceAmplitude (int k, double brightness, double strikePosition, double mallet)
{
    // Each input is clamped to 0..1 first, and the strike position is then scaled by 0.85. With
    // brightness, strike and mallet all at 0.5, partial 0 gives s = 0.425, h = 0.575 and an
    // amplitude of exactly 0.575, as the end-point test checks.
    const auto b = juce::jlimit (0.0, 1.0, brightness);
    const auto s = 0.85 * juce::jlimit (0.0, 1.0, strikePosition);
    const auto h = 1.0 - s;
    const auto m = juce::jlimit (0.0, 1.0, mallet);
    return 1.0 / (k + 1) * (1.0 + k / 8.0 * (1.9 * b - 0.9)) * (h + k / 7.0 * (s + 0.15 - h)) * (1.0 + k / 8.0 * m);
}

// The amplitude spread a random bell-curve draw gives a partial. A draw of 0.4 gives 1.1, and any
// draw beyond ±2 is held to the 0.5..1.5 range.
double spread (double r) { return juce::jlimit (0.5, 1.5, 1.0 + 0.25 * r); }

// The per-sample decay multipliers for a partial's three decay stages, as returned by
// referenceStageFactors.
struct StageFactors
{
    double strike, body, tail;
};

/** The three decay-stage factors of partial k, written out independently. */
StageFactors referenceStageFactors (const VoiceSettings& s, int k, double partialHz, double decayScale)
{
    // The strike-time multiplier and the body-time factor of each of the eight partials, indexed
    // by k. k must be 0..7.
    const double multipliers[] = { 2, 2, 1, 1, 1, 0.3, 0.3, 0.3 };
    const double bodyFactors[] = { 1.2, 1.0, 0.85, 0.7, 0.6, 0.5, 0.4, 0.3 };

    // The tail time in seconds shrinks with the square of the partial's frequency unless
    // brilliance is 100, where the denominator is just 0.5 and the tail is twice decayScale times
    // the hum term. Partials 0 and 1 then get an extra factor that is 3 with no damping and 1.4 at
    // full damping.
    auto tail = decayScale * (1.0 + 2.0 * s.humSustain / 100.0)
                / (2.0e-8 * (1.0 - s.brilliance / 100.0) * partialHz * partialHz + 0.5);
    if (k < 2)
        tail *= (1.0 - 0.8 * s.damping) * 2.0 + 1.0;

    // Each factor is exp(-1/samples), where samples is that stage's time in seconds times the
    // rate. This is the per-sample multiplier that falls by e over that time.
    return { std::exp (-1.0 / (multipliers[k] * s.strikeTime / 1000.0 * decayScale * startRate)),
             std::exp (-1.0 / ((1.0 - k / 8.0 * (1.0 - s.acousticBrightness) * 0.75) * s.bodyTime / 1000.0 * bodyFactors[k] * decayScale * startRate)),
             std::exp (-1.0 / (startRate * tail)) };
}

// Compares a partial by active flag and eleven float fields with exact equality, so any change,
// even in the last bit, counts as different.
bool samePartial (const BellPartial& a, const BellPartial& b)
{
    // Packs the fields into an array so that one == compares them all element by element.
    const auto fields = [] (const BellPartial& p)
    {
        return std::array<float, 11> { p.phase, p.phaseIncrement, p.amplitude, p.frequency, p.bloomProgress,
                                       p.bloomIncrement, p.bloomStart, p.bloomTarget, p.shimmerPhase,
                                       p.shimmerIncrement, p.shimmerDepth };
    };

    return a.active == b.active && fields (a) == fields (b);
}

// Walks the slots of a and assumes b has the same slot and partial counts. Detune and pan are
// compared exactly, then every partial through samePartial.
bool sameLayer (const BellLayer& a, const BellLayer& b)
{
    for (size_t j = 0; j < a.size(); ++j)
    {
        if (! juce::exactlyEqual (a[j].detuneCents, b[j].detuneCents) || ! juce::exactlyEqual (a[j].pan, b[j].pan))
            return false;

        for (size_t k = 0; k < a[j].partials.size(); ++k)
            if (! samePartial (a[j].partials[k], b[j].partials[k]))
                return false;
    }

    return true;
}
}

//==============================================================================
TEST (BellVoiceStart, VelocityCurvesGiveSquareFourthPowerAndLinearGain)
{
    // The curves' powers, each lifted by the same floor so that velocity 1 of 127 still sounds.
    struct Case
    {
        // Velocity curve index, with 0, 1 and 2 the known curves.
        int curve;
        float velocity;
        // The curved velocity passed on to expectedVelocityGain: v for curve 0, v squared for
        // curve 1 and the square root of v for curve 2. For example, 0.81 on curve 2 gives 0.9.
        double curved;
    };
    const Case cases[] = {
        { 0, 0.5f, 0.5 },        // Linear: v squared
        { 1, 0.5f, 0.25 },       // Exponential: v to the fourth
        { 2, 0.5f, 0.70710678 }, // Logarithmic: v itself
        { 0, 1.0f, 1.0 },
        { 1, 0.8f, 0.64 },
        { 2, 0.81f, 0.9 },
        { 7, 0.5f, 0.5 }, // an unknown curve is linear
        { 0, 0.0f, 0.0 }, // velocity 0 is silent
    };

    // A fresh harness per case, so no earlier note's state or random draws carry over.
    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.velocityCurve = c.curve;
        VoiceHarness harness (settings);
        harness.start (69, c.velocity);
        EXPECT_NEAR (harness.probe.velocityGain(), expectedVelocityGain (c.curved), 1e-6f) << "curve " << c.curve << " velocity " << c.velocity;
    }
}

// Walks all 127 MIDI velocities on each of the three curves. The gain must rise strictly with each
// step, and the softest note must stay above -61 dB.
TEST (BellVoiceStart, EveryCurveRisesFromVelocityOneAtSixtyDecibelsBelowTheTop)
{
    for (int curve = 0; curve < 3; ++curve)
    {
        auto settings = VoiceSettings::plain();
        settings.velocityCurve = curve;
        auto previous = 0.0f;

        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            // A new harness per velocity keeps every note starting from the same seed and state.
            VoiceHarness harness (settings);
            harness.start (69, (float) velocity / 127.0f);
            const auto gain = harness.probe.velocityGain();
            EXPECT_GT (gain, previous) << "curve " << curve << " velocity " << velocity;

            // Every partial of the note sounds, however soft.
            for (int k = 0; k < numBellPartials; ++k)
                EXPECT_TRUE (harness.probe.partial (0, k).active) << "curve " << curve << " velocity " << velocity;

            previous = gain;
        }

        // Velocity 1 of 127 is checked on its own against the floor in decibels, 20·log10 of the
        // gain.
        VoiceHarness softest (settings);
        softest.start (69, 1.0f / 127.0f);
        EXPECT_GT (20.0 * std::log10 (softest.probe.velocityGain()), -61.0) << "curve " << curve;
    }
}

TEST (BellVoiceStart, HumanizeZeroDrawsNothingAndLeavesFactorsAtOne)
{
    // Plain settings have humanize at 0, so the three humanize factors must be exactly 1 and no
    // extra draws may come before the partials'.
    VoiceHarness harness (VoiceSettings::plain());
    harness.start();

    EXPECT_EQ (harness.probe.strikeHumanize(), 1.0f);
    EXPECT_EQ (harness.probe.malletHumanize(), 1.0f);
    EXPECT_EQ (harness.probe.onsetHumanize(), 1.0f);

    // Only the eight partial amplitudes of the one slot drew from the generator.
    juce::Random replay (VoiceHarness::seed);
    for (int k = 0; k < numBellPartials; ++k)
        EXPECT_NEAR (harness.probe.partial (0, k).amplitude,
                     referenceAmplitude (k, 0.5, 0.5, 0.5) * spread (bellCurveRandom (replay)), 1e-6);

    // Equal seeds show the voice drew exactly eight bell-curve values, no more and no fewer.
    EXPECT_EQ (harness.voice.getOwnRandomSource().bellCurveSeed(), replay.getSeed());
}

TEST (BellVoiceStart, HumanizeDrawsStrikeMalletAndOnsetFactorsBeforeThePartials)
{
    struct Case
    {
        float humanize, strikePosition, mallet;
    };
    // The cases cover a mild humanize, everything at full, and a strike at position 0 with a
    // near-hard mallet, so the clamps on the humanized values are exercised at both ends.
    const Case cases[] = { { 0.3f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 0.0f, 0.9f } };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.humanize = c.humanize;
        settings.strikePosition = c.strikePosition;
        settings.malletHardness = c.mallet;
        VoiceHarness harness (settings);
        harness.start (69, 0.9f);

        // The replay must follow the voice's order: strike, then mallet, then onset, then one draw
        // per partial. Drawing in any other order would pair the values with the wrong factors.
        juce::Random replay (VoiceHarness::seed);
        // Each factor is clamped: strike to 0.8..1.2, mallet to 0.7..1.3 and onset to 0.5..1.5.
        const auto strikeH = juce::jlimit (0.8, 1.2, 1.0 + 0.05 * c.humanize * bellCurveRandom (replay));
        const auto malletH = juce::jlimit (0.7, 1.3, 1.0 + 0.1 * c.humanize * bellCurveRandom (replay));
        const auto onsetH = juce::jlimit (0.5, 1.5, 1.0 + 0.2 * c.humanize * bellCurveRandom (replay));

        EXPECT_NEAR (harness.probe.strikeHumanize(), strikeH, 1e-6);
        EXPECT_NEAR (harness.probe.malletHumanize(), malletH, 1e-6);
        EXPECT_NEAR (harness.probe.onsetHumanize(), onsetH, 1e-6);

        // The humanized strike position and mallet shape the amplitude law; the onset factor its fade.
        for (int k = 0; k < numBellPartials; ++k)
        {
            // The humanized strike position and mallet enter the amplitude law as products, with
            // brightness fixed at 0.5. Every amplitude is also scaled by the 0.9 velocity gain.
            const auto expected = expectedVelocityGain (0.9) * referenceAmplitude (k, 0.5, c.strikePosition * strikeH, c.mallet * malletH)
                                  * spread (bellCurveRandom (replay));
            EXPECT_LT (relativeError (harness.probe.partial (0, k).amplitude, expected), 1e-5) << "partial " << k;
        }

        // The onset fade runs from 50 ms for a soft mallet down to 0 for a hard one, then is
        // scaled by the onset factor. Mallet 0.5 with a factor of 1 gives 25 ms.
        const auto onsetMs = (50.0 - 50.0 * juce::jlimit (0.0, 1.0, c.mallet * malletH)) * onsetH;
        // The voice truncates to whole samples, so the check allows one sample either way for
        // float rounding.
        EXPECT_NEAR (harness.probe.onsetLength(), (int) (onsetMs / 1000.0 * startRate), 1);
    }
}

TEST (BellVoiceStart, AmplitudeLawMatchesItsEndPoints)
{
    // The reference itself, against the figures the law is built from.
    EXPECT_NEAR (referenceAmplitude (0, 0.5, 0.5, 0.5), 0.575, 1e-12);
    // At k = 7, the brightness term runs from 1 + 7/8·(−0.9) = 0.2125 at brightness 0 to 1 + 7/8 =
    // 1.875 at brightness 1.
    EXPECT_NEAR (referenceAmplitude (7, 1.0, 0.0, 0.0) / referenceAmplitude (7, 0.0, 0.0, 0.0), 1.875 / 0.2125, 1e-9);
    // At strike position 0, h is 1 and the strike term is 1 + 7/7·(0.15 − 1) = 0.15. Dividing out
    // 1/8 and the brightness term 1.04375 leaves that 0.15.
    EXPECT_NEAR (referenceAmplitude (7, 0.5, 0.0, 0.0) * 8.0 / 1.04375, 0.15, 1e-9); // strike at the rim
    // With the mallet at 1, the mallet term for k = 7 is 1 + 7/8 = 1.875; with the mallet at 0 it
    // is 1.
    EXPECT_NEAR (referenceAmplitude (7, 0.5, 0.5, 1.0) / referenceAmplitude (7, 0.5, 0.5, 0.0), 1.875, 1e-9);

    struct Case
    {
        float brightness, strikePosition, mallet;
    };
    // The cases are both corners of the input range plus two interior points, each run through the
    // voice at note defaults.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, { 0.3f, 0.8f, 0.1f }, { 0.5f, 0.5f, 0.5f } };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.overtoneBrightness = c.brightness;
        settings.strikePosition = c.strikePosition;
        settings.malletHardness = c.mallet;
        VoiceHarness harness (settings);
        harness.start();

        // A single slot draws only the eight amplitude spreads here, so the replay needs no other
        // draws.
        juce::Random replay (VoiceHarness::seed);
        for (int k = 0; k < numBellPartials; ++k)
        {
            const auto expected = referenceAmplitude (k, c.brightness, c.strikePosition, c.mallet) * spread (bellCurveRandom (replay));
            EXPECT_LT (relativeError (harness.probe.partial (0, k).amplitude, expected), 1e-5)
                << "partial " << k << " brightness " << c.brightness;
        }
    }
}

TEST (BellVoiceStart, UnisonSlotsSpreadDetuneAndPanEvenly)
{
    struct Case
    {
        int count;
        float detune, spread;
        std::vector<float> cents, pans;
    };
    // Rows give slot count, detune in cents, stereo spread, then the expected per-slot cents and
    // pans. In these rows each pan equals spread × cents / detune, for example −5 cents of 10 at
    // spread 1 giving −0.5.
    const Case cases[] = {
        { 1, 10.0f, 0.5f, { 0.0f }, { 0.0f } },
        { 2, 10.0f, 1.0f, { -5.0f, 5.0f }, { -0.5f, 0.5f } },
        { 3, 10.0f, 1.0f, { -10.0f, 0.0f, 10.0f }, { -1.0f, 0.0f, 1.0f } },
        { 4, 10.0f, 1.0f, { -7.5f, -2.5f, 2.5f, 7.5f }, { -0.75f, -0.25f, 0.25f, 0.75f } },
        { 3, 50.0f, 0.5f, { -50.0f, 0.0f, 50.0f }, { -0.5f, 0.0f, 0.5f } },
        { 4, 0.0f, 0.0f, { 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.unisonCount = c.count;
        settings.unisonDetune = c.detune;
        settings.stereoSpread = c.spread;
        VoiceHarness harness (settings);
        harness.start (69);

        for (size_t j = 0; j < c.cents.size(); ++j)
        {
            // The sub and octave layers must carry the same per-slot detune and pan as the main
            // layer.
            for (const auto* layer : { &harness.probe.mainLayer(), &harness.probe.subLayer(), &harness.probe.octLayer() })
            {
                EXPECT_NEAR ((*layer)[j].detuneCents, c.cents[j], 1e-5f) << c.count << " slots, slot " << j;
                EXPECT_NEAR ((*layer)[j].pan, c.pans[j], 1e-6f) << c.count << " slots, slot " << j;
            }

            // Partial 1 is the fundamental in every ratio table, so it shows the slot's own pitch.
            EXPECT_NEAR (harness.probe.partial ((int) j, 1).frequency, 440.0 * std::exp2 (c.cents[j] / 1200.0), 1e-3);
        }
    }
}

TEST (BellVoiceStart, SingleSlotIsCentredWhateverAnEarlierNoteLeft)
{
    // A four-slot note with full spread first leaves slot 0 off centre, at −7.5 cents and pan
    // −0.75 by the table above.
    auto settings = VoiceSettings::plain();
    settings.unisonCount = 4;
    settings.stereoSpread = 1.0f;
    VoiceHarness harness (settings);
    harness.start (60);

    settings.unisonCount = 1;
    settings.applyTo (harness.voice);
    // The second note reuses the same voice, so slot 0 must be reset to centre rather than keep
    // the earlier note's detune and pan.
    harness.start (60);

    for (const auto* layer : { &harness.probe.mainLayer(), &harness.probe.subLayer(), &harness.probe.octLayer() })
    {
        EXPECT_EQ ((*layer)[0].detuneCents, 0.0f);
        EXPECT_EQ ((*layer)[0].pan, 0.0f);
    }
}

TEST (BellVoiceStart, UnisonCountIsHeldToOneToFour)
{
    // Counts below 1 are held to 1 and counts above 4 are held to 4.
    for (const auto& [given, used] : { std::pair { 0, 1 }, std::pair { -3, 1 }, std::pair { 9, 4 } })
    {
        auto settings = VoiceSettings::plain();
        settings.unisonCount = given;
        settings.stereoSpread = 1.0f;
        VoiceHarness harness (settings);
        harness.start();
        // The highest used slot must have a sounding fundamental. Checking pan separates one slot,
        // which sits at 0, from four slots with full spread, where slot 0 sits at −0.75.
        EXPECT_EQ (harness.probe.mainLayer()[(size_t) used - 1].partials[1].active, true) << given;
        EXPECT_NEAR (harness.probe.mainLayer()[0].pan, used == 1 ? 0.0f : -0.75f, 1e-6f) << given;
    }
}

TEST (BellVoiceStart, PartialRatiosMorphFromHarmonicThroughBellToInharmonic)
{
    struct Case
    {
        float inharmonicity;
        std::array<double, 8> ratios;
    };
    // The ratio tables are harmonic at 0, bell at 0.5 and inharmonic at 1. Values in between are
    // linear in each half: at 0.25, partial 2 is (2 + 2.4) / 2 = 2.2, and at 0.75 it is (2.4 +
    // 2.1) / 2 = 2.25.
    const Case cases[] = {
        { 0.0f, { 0.5, 1, 2, 3, 4, 5, 6, 7 } },
        { 0.5f, { 0.5, 1, 2.4, 3, 4, 5.2, 6, 8 } },
        { 1.0f, { 0.5, 1, 2.1, 3.5, 4.8, 5.8, 7.2, 9.5 } },
        { 0.25f, { 0.5, 1, 2.2, 3, 4, 5.1, 6, 7.5 } },          // halfway between harmonic and bell
        { 0.75f, { 0.5, 1, 2.25, 3.25, 4.4, 5.5, 6.6, 8.75 } }, // halfway between bell and inharmonic
    };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.inharmonicity = c.inharmonicity;
        VoiceHarness harness (settings);
        harness.start (69);

        for (int k = 0; k < numBellPartials; ++k)
        {
            EXPECT_NEAR (harness.probe.partial (0, k).frequency / 440.0, c.ratios[(size_t) k], 1e-5)
                << "inharmonicity " << c.inharmonicity << " partial " << k;
            // The phase increment is in cycles per sample: frequency divided by the rate.
            EXPECT_LT (relativeError (harness.probe.partial (0, k).phaseIncrement, harness.probe.partial (0, k).frequency / startRate), 1e-6);
        }
    }
}

TEST (BellVoiceStart, PartialTuningMovesOnlyPartialTwoAndItsStrikeFilter)
{
    auto plain = VoiceSettings::plain();
    // The reference note with no partial tuning gives the untuned frequency of every partial.
    VoiceHarness reference (plain);
    reference.start (69);

    for (const auto cents : { 100.0f, -100.0f, 37.5f })
    {
        auto settings = plain;
        settings.partialTuning = cents;
        VoiceHarness tuned (settings);
        tuned.start (69);

        for (int k = 0; k < numBellPartials; ++k)
        {
            // Only partial 2 is shifted, by 2^(cents/1200). For example, 100 cents multiplies it
            // by about 1.0595 and −100 cents divides it by the same.
            const auto expected = reference.probe.partial (0, k).frequency * (k == 2 ? std::exp2 (cents / 1200.0) : 1.0);
            EXPECT_NEAR (tuned.probe.partial (0, k).frequency, expected, 1e-3) << cents << " cents, partial " << k;
        }

        // Each strike filter's cutoff must track the partial of the same index, so tuning partial
        // 2 moves filter 2 with it.
        for (int j = 0; j < numStrikeFilters; ++j)
            EXPECT_NEAR (tuned.probe.strikeFilter (j).getCutoffFrequency(), tuned.probe.partial (0, j).frequency, 1e-3);
    }
}

TEST (BellVoiceStart, StageFactorsFollowTheirTimesAndPartialFrequencies)
{
    // Case 0 is the plain settings. Case 1 has full brilliance, no hum sustain, full damping and
    // no acoustic brightness. Case 2 has a short strike, a long body, no damping, no brilliance
    // and fully inharmonic ratios.
    std::vector<VoiceSettings> cases (3, VoiceSettings::plain());
    cases[1].brilliance = 100.0f;
    cases[1].humSustain = 0.0f;
    cases[1].damping = 1.0f;
    cases[1].acousticBrightness = 0.0f;
    cases[2].strikeTime = 5.0f;
    cases[2].bodyTime = 5000.0f;
    cases[2].damping = 0.0f;
    cases[2].brilliance = 0.0f;
    cases[2].inharmonicity = 1.0f;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        VoiceHarness harness (cases[i]);
        // Note 81 is 880 Hz, high enough that the frequency-squared term in the tail time matters.
        harness.start (81);

        for (int k = 0; k < numBellPartials; ++k)
        {
            // The reference uses the voice's own partial frequency, so the test checks the decay
            // law apart from the ratio tables.
            const auto expected = referenceStageFactors (cases[i], k, harness.probe.partial (0, k).frequency, 1.0);
            EXPECT_NEAR (harness.probe.strikeStageFactors()[(size_t) k], expected.strike, 1e-6) << "case " << i << " k " << k;
            EXPECT_NEAR (harness.probe.bodyStageFactors()[(size_t) k], expected.body, 1e-6) << "case " << i << " k " << k;
            EXPECT_NEAR (harness.probe.tailStageFactors()[(size_t) k], expected.tail, 1e-6) << "case " << i << " k " << k;
        }
    }
}

TEST (BellVoiceStart, MaterialScalesEveryDecayTimeAndOffsetsBrightness)
{
    struct Case
    {
        float material;
        double decayScale, brightnessOffset;
    };
    // Material picks a row of decay scale and brightness offset by rounding to the nearest index
    // and clamping to 0..4. For example, 1.6 rounds to row 2 and −3 clamps to row 0.
    const Case cases[] = {
        { 0.0f, 1.0, 0.0 }, { 1.0f, 0.7, 0.2 }, { 2.0f, 2.0, 0.25 }, { 3.0f, 0.5, 0.3 }, { 4.0f, 1.5, -0.25 }, { 1.6f, 2.0, 0.25 }, // rounded to the nearest row
        { -3.0f, 1.0, 0.0 },                                                                                                        // held to the first row
        { 9.0f, 1.5, -0.25 },                                                                                                       // held to the last row
    };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.material = c.material;
        VoiceHarness harness (settings);
        harness.start (69);

        juce::Random replay (VoiceHarness::seed);

        for (int k = 0; k < numBellPartials; ++k)
        {
            const auto index = (size_t) k;
            const auto expected = referenceStageFactors (settings, k, harness.probe.partial (0, k).frequency, c.decayScale);
            EXPECT_NEAR (harness.probe.strikeStageFactors()[index], expected.strike, 1e-6) << c.material;
            EXPECT_NEAR (harness.probe.bodyStageFactors()[index], expected.body, 1e-6) << c.material;
            EXPECT_NEAR (harness.probe.tailStageFactors()[index], expected.tail, 1e-6) << c.material;

            // The offset is added to the 0.5 brightness before the clamp in referenceAmplitude.
            // Row 2, for example, gives 0.75.
            const auto amplitude = referenceAmplitude (k, 0.5 + c.brightnessOffset, 0.5, 0.5) * spread (bellCurveRandom (replay));
            EXPECT_LT (relativeError (harness.probe.partial (0, k).amplitude, amplitude), 1e-5) << c.material << " k " << k;
        }
    }
}

TEST (BellVoiceStart, BloomOffStartsEveryPartialAtFullAmplitude)
{
    VoiceHarness harness (VoiceSettings::plain());
    harness.start();

    juce::Random replay (VoiceHarness::seed);
    for (int k = 0; k < numBellPartials; ++k)
    {
        // A bloom progress of 1 means the swell is already finished, so each amplitude starts at
        // its full level.
        EXPECT_EQ (harness.probe.partial (0, k).bloomProgress, 1.0f);
        EXPECT_NEAR (harness.probe.partial (0, k).amplitude, referenceAmplitude (k, 0.5, 0.5, 0.5) * spread (bellCurveRandom (replay)), 1e-6);
    }
}

TEST (BellVoiceStart, BloomStartsEachBandBelowItsTargetForItsOwnTime)
{
    // Partials 0–1 form the low band, 2–4 the mid band and 5–7 the high band, each with its
    // expected swell time and depth.
    struct Band
    {
        int firstPartial, lastPartial;
        double timeMs, depth;
    };
    struct Case
    {
        const char* name;
        VoiceSettings settings;
        std::array<Band, 3> bands;
    };

    auto coarse = VoiceSettings::plain();
    coarse.bloomAmount = 1.0f;
    coarse.bloomSpeed = 0.5f;

    auto midOnly = VoiceSettings::plain();
    midOnly.bloomFineEnabled = true;
    midOnly.bloomAmount = 1.0f; // ignored with the fine controls on
    // With the fine controls on, the mid band gets amount 0.5, giving depth 0.3 = 0.5 × 0.6, and
    // speed 1, giving 400 ms. The low and high bands get amount 0, so they do not bloom.
    midOnly.bloomAmountMid = 0.5f;
    midOnly.bloomSpeedMid = 1.0f;

    auto fine = VoiceSettings::plain();
    fine.bloomFineEnabled = true;
    fine.bloomAmountLow = 1.0f;
    fine.bloomSpeedLow = 0.0f;
    fine.bloomAmountMid = 0.25f;
    fine.bloomSpeedMid = 0.2f;
    fine.bloomAmountHigh = 0.5f;
    fine.bloomSpeedHigh = 1.0f;

    // The depth is the band amount times a band maximum of 0.4, 0.6 or 0.9. The mid band's time
    // runs 25 + 375 × speed ms, so speed 0.2 gives 100 ms and 0.5 gives 212.5 ms.
    const Case cases[] = {
        { "coarse", coarse, { { { 0, 1, 132.5, 0.4 }, { 2, 4, 212.5, 0.6 }, { 5, 7, 425.0, 0.9 } } } },
        { "mid only", midOnly, { { { 0, 1, 0.0, 0.0 }, { 2, 4, 400.0, 0.3 }, { 5, 7, 0.0, 0.0 } } } },
        { "fine", fine, { { { 0, 1, 15.0, 0.4 }, { 2, 4, 100.0, 0.15 }, { 5, 7, 800.0, 0.45 } } } },
    };

    for (const auto& c : cases)
    {
        VoiceHarness harness (c.settings);
        harness.start();

        juce::Random replay (VoiceHarness::seed);
        // These are the full levels each partial would start at without bloom, replayed in the
        // voice's draw order.
        std::array<double, 8> fullAmplitudes {};
        for (int k = 0; k < numBellPartials; ++k)
            fullAmplitudes[(size_t) k] = referenceAmplitude (k, 0.5, 0.5, 0.5) * spread (bellCurveRandom (replay));

        for (const auto& band : c.bands)
        {
            for (int k = band.firstPartial; k <= band.lastPartial; ++k)
            {
                const auto& p = harness.probe.partial (0, k);
                const auto full = fullAmplitudes[(size_t) k];

                // A band with no depth must be left at full level, exactly as with bloom off.
                if (band.depth <= 0.0)
                {
                    EXPECT_EQ (p.bloomProgress, 1.0f) << c.name << " k " << k;
                    EXPECT_NEAR (p.amplitude, full, 1e-6) << c.name << " k " << k;
                    continue;
                }

                EXPECT_EQ (p.bloomProgress, 0.0f) << c.name << " k " << k;
                EXPECT_NEAR (p.bloomTarget, full, 1e-6) << c.name << " k " << k;
                // The swell starts at full × (1 − depth). For example, a 0.4 depth starts a
                // partial at 60% of its target.
                EXPECT_NEAR (p.bloomStart, full * (1.0 - band.depth), 1e-6) << c.name << " k " << k;
                EXPECT_EQ (p.amplitude, p.bloomStart) << c.name << " k " << k;
                // Progress rises by 1 / (rate × seconds) per sample, so it reaches 1 after the
                // band's time. For 100 ms at 44.1 kHz that is about 1/4410 per sample.
                EXPECT_LT (relativeError (p.bloomIncrement, 1.0 / (startRate * band.timeMs / 1000.0)), 1e-5) << c.name << " k " << k;
            }
        }
    }
}

TEST (BellVoiceStart, ShimmerSetsRateDepthAndARuntimeRandomPhase)
{
    {
        // With shimmer at 0, every partial must have no rate and no depth.
        VoiceHarness harness (VoiceSettings::plain()); // shimmer 0
        harness.start();

        for (int k = 0; k < numBellPartials; ++k)
        {
            EXPECT_EQ (harness.probe.partial (0, k).shimmerIncrement, 0.0f);
            EXPECT_EQ (harness.probe.partial (0, k).shimmerDepth, 0.0f);
        }
    }

    auto settings = VoiceSettings::plain();
    settings.shimmer = 0.5f;
    settings.unisonCount = 2;
    VoiceHarness harness (settings);
    harness.start();

    // Shimmer phases come from their own generator, so they do not shift the amplitude draws
    // replayed from VoiceHarness::seed.
    juce::Random shimmerReplay (VoiceHarness::shimmerSeed); // the harness starts every note from this seed
    // Each partial's shimmer rate is 4.05 Hz at shimmer 0.5, multiplied by these per-partial
    // factors.
    const float rateFactors[] = { 1.0f, 1.31f, 1.73f, 2.17f, 2.71f, 3.31f, 4.13f, 5.03f };

    // The phases are drawn slot by slot, then partial by partial within each slot. The replay must
    // use the same nested order.
    for (int j = 0; j < 2; ++j)
    {
        for (int k = 0; k < numBellPartials; ++k)
        {
            const auto& p = harness.probe.partial (j, k);
            EXPECT_LT (relativeError (p.shimmerIncrement, 4.05 * rateFactors[k] / startRate), 1e-5);
            EXPECT_FLOAT_EQ (p.shimmerDepth, 3.0f);
            // Each phase is a 15-bit integer draw scaled into 0..1.
            EXPECT_FLOAT_EQ (p.shimmerPhase, (float) shimmerReplay.nextInt (32768) / 32767.0f) << "slot " << j << " k " << k;
        }
    }
}

TEST (BellVoiceStart, OnsetFadeLengthFollowsTheMallet)
{
    struct Case
    {
        float mallet;
        double sampleRate;
        int length;
    };
    // At mallet 0.5 the fade is 25 ms, which is 1102.5 samples at 44.1 kHz truncated to 1102, and
    // exactly 1200 samples at 48 kHz.
    const Case cases[] = {
        { 0.5f, 44100.0, 1102 }, // 25 ms
        { 1.0f, 44100.0, 0 },    // a fully hard mallet: no fade
        { 0.0f, 44100.0, 2205 }, // 50 ms
        { 0.5f, 48000.0, 1200 },
    };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.malletHardness = c.mallet;
        VoiceHarness harness (settings, c.sampleRate);
        harness.start();
        EXPECT_EQ (harness.probe.onsetLength(), c.length) << "mallet " << c.mallet << " at " << c.sampleRate;
    }
}

TEST (BellVoiceStart, PartialsAtOrBelowTheThresholdStartInactiveAndNeverSound)
{
    // The threshold is 0.00001 of the note's velocity gain, and the amplitude law with its random
    // spread gives every partial at least 0.002: at any velocity above 0 every partial starts
    // active, at velocity 0 none does, and none of those ever moves.
    for (const auto velocity : { 1.0f / 127.0f, 1.0f })
    {
        // Both the softest non-zero velocity and full velocity must leave every partial active.
        VoiceHarness harness (VoiceSettings::plain());
        harness.start (69, velocity);

        for (int k = 0; k < numBellPartials; ++k)
            EXPECT_TRUE (harness.probe.partial (0, k).active) << k;
    }

    VoiceHarness harness (VoiceSettings::plain());
    // At velocity 0 the gain is 0, so no amplitude can exceed the threshold and every partial
    // starts inactive.
    harness.start (69, 0.0f);

    for (int k = 0; k < numBellPartials; ++k)
        EXPECT_FALSE (harness.probe.partial (0, k).active) << k;

    const auto silentAmplitude = harness.probe.partial (0, 7).amplitude;
    // Rendering must not advance an inactive partial. Its amplitude stays as it was and its phase
    // stays at 0.
    harness.render (64);
    EXPECT_FALSE (harness.probe.partial (0, 7).active);
    EXPECT_EQ (harness.probe.partial (0, 7).amplitude, silentAmplitude);
    EXPECT_EQ (harness.probe.partial (0, 7).phase, 0.0f);
}

TEST (BellVoiceStart, WithoutTuningEngineNotesAreEqualTemperedFrom440)
{
    // Equal temperament gives 440 × 2^((note − 69)/12). Note 81 is one octave up at 880 Hz, and
    // note 0 is 69 semitones down at about 8.18 Hz.
    for (const auto& [note, hz] : { std::pair { 69, 440.0 }, std::pair { 81, 880.0 }, std::pair { 57, 220.0 },
                                    std::pair { 60, 261.6256 }, std::pair { 0, 8.175799 } })
    {
        VoiceHarness harness (VoiceSettings::plain());
        harness.start (note);
        EXPECT_NEAR (harness.probe.partial (0, 1).frequency, hz, hz * 1e-6) << note;
    }
}

TEST (BellVoiceStart, TuningEngineGivesTheFundamentalWithItsStoredBend)
{
    // The bend is stored on note 64 only, so notes 65, 21 and 108 check the engine's tuning
    // without it.
    TuningEngine engine;
    engine.setMasterTune (432.0);
    engine.loadTemperamentPreset (3);
    engine.setNoteBend (64, 0.5f);

    for (const auto note : { 64, 65, 21, 108 })
    {
        VoiceHarness harness (VoiceSettings::plain(), VoiceHarness::defaultRate, &engine);
        harness.start (note);
        const auto expected = engine.getFrequencyForNote (note);
        // Partial 1 takes the engine's frequency for the note, and partial 0 sits an octave below
        // it at half that frequency.
        EXPECT_NEAR (harness.probe.partial (0, 1).frequency, expected, expected * 1e-6) << note;
        EXPECT_NEAR (harness.probe.partial (0, 0).frequency, 0.5 * expected, expected * 1e-6) << note;
    }
}

TEST (BellVoiceStart, SubAndOctaveLayersCopyTheMainPartialsWithTheirOwnSpread)
{
    auto settings = VoiceSettings::plain();
    settings.octaveBlendSub = 0.5f;
    settings.octaveBlendOct = 1.0f;
    settings.unisonCount = 2;
    settings.bloomAmount = 0.5f;
    VoiceHarness harness (settings);
    harness.start (69);

    juce::Random replay (VoiceHarness::seed);
    // Two slots of eight partials each make sixteen main-layer amplitude draws, all of which come
    // before any copy's draws.
    for (int i = 0; i < 2 * numBellPartials; ++i)
        bellCurveRandom (replay); // the main layer's amplitude draws

    const auto& main = harness.probe.mainLayer();

    // The sub layer sits an octave down (×0.5) and the octave layer an octave up (×2). Both are
    // processed even though the sub blend is only 0.5.
    for (const auto& [layer, octave] : { std::pair { &harness.probe.subLayer(), 0.5 }, std::pair { &harness.probe.octLayer(), 2.0 } })
    {
        for (size_t j = 0; j < 2; ++j)
        {
            for (size_t k = 0; k < numBellPartials; ++k)
            {
                const auto& copy = (*layer)[j].partials[k];
                const auto& source = main[j].partials[k];
                const auto fundamental = octave * 440.0 * std::exp2 ((*layer)[j].detuneCents / 1200.0);
                // Each copy draws twice per partial: first a pitch jitter of 10 cents per unit
                // draw, then its amplitude spread. Swapping the two draws would break every later
                // expectation.
                const auto expectedHz = partialRatio ((int) k, 0.5f, 0.0f) * fundamental
                                        * std::exp2 (10.0 * bellCurveRandom (replay) / 1200.0);
                // Every partial blooms here: the copy swells to the main partial's full level
                // (its bloom target) times its own spread, not to the lowered start of its swell.
                const auto amplitude = source.bloomTarget * spread (bellCurveRandom (replay));
                // Bloom amount 0.5 times the band maxima 0.4, 0.6 and 0.9 gives these depths.
                const auto depth = bloomBandOf ((int) k) == BloomBand::low ? 0.2 : (bloomBandOf ((int) k) == BloomBand::mid ? 0.3 : 0.45);

                EXPECT_LT (relativeError (copy.frequency, expectedHz), 1e-5) << "octave " << octave << " slot " << j << " k " << k;
                EXPECT_LT (relativeError (copy.phaseIncrement, expectedHz / startRate), 1e-5);
                EXPECT_LT (relativeError (copy.bloomTarget, amplitude), 1e-5);
                EXPECT_LT (relativeError (copy.amplitude, amplitude * (1.0 - depth)), 1e-5);
                EXPECT_EQ (copy.active, source.active);
                EXPECT_EQ (copy.phase, 0.0f);
            }
        }
    }

    // Equal seeds confirm 16 + 2 layers × 2 slots × 8 partials × 2 draws = 80 draws in all.
    EXPECT_EQ (harness.voice.getOwnRandomSource().bellCurveSeed(), replay.getSeed());
}

TEST (BellVoiceStart, LayersWithBlendZeroAreLeftAsTheEarlierNoteLeftThem)
{
    auto settings = VoiceSettings::plain();
    settings.octaveBlendSub = 1.0f;
    settings.octaveBlendOct = 1.0f;
    VoiceHarness harness (settings);
    harness.start (60);
    // Rendering moves the layers' phases and bloom away from their start values, so the later
    // comparison would catch any reset.
    harness.render (100);

    // The note ends first: a stolen note's fade would still advance the layers it started.
    harness.voice.stopNote (0.0f, false);
    // This allows up to one second of rendering for the release to finish before the layers are
    // snapshotted.
    harness.renderUntilEnd ((int) (VoiceHarness::defaultRate));
    ASSERT_FALSE (harness.probe.noteActive());

    // The snapshots are taken after the voice has gone quiet, so starting the next note is the
    // only thing that could change the layers.
    const auto subBefore = harness.probe.subLayer();
    const auto octBefore = harness.probe.octLayer();

    settings.octaveBlendSub = 0.0f;
    settings.octaveBlendOct = 0.0f;
    settings.unisonCount = 1;
    settings.applyTo (harness.voice);
    harness.start (72);

    EXPECT_TRUE (sameLayer (harness.probe.subLayer(), subBefore));
    EXPECT_TRUE (sameLayer (harness.probe.octLayer(), octBefore));
}

TEST (BellVoiceStart, StrikeClickTakesItsCharacterFromTheNoiseChoice)
{
    struct Case
    {
        int noise;
        float mallet;
        float resonance;
        double timeConstant;
    };
    // Each row gives the noise choice, mallet, expected filter resonance and expected click time
    // constant in seconds. A Click takes 5.5 ms at mallet 0.5 and 3 ms at mallet 1. A Ping takes
    // 20 − 12 × mallet ms, so mallet 0.25 gives 17 ms.
    const Case cases[] = {
        { 0, 0.5f, 10.0f, 0.0055 }, // Click
        { 0, 1.0f, 10.0f, 0.003 },
        { 1, 0.5f, 2.0f, 0.0225 }, // Thud
        { 2, 0.5f, 5.0f, 0.014 },  // Ping: 20 - 12 * mallet ms
        { 2, 1.0f, 5.0f, 0.008 },
        { 2, 0.0f, 5.0f, 0.02 },
        { 9, 0.25f, 5.0f, 0.017 }, // any other choice rings like Ping
    };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.strikeNoiseChar = c.noise;
        settings.malletHardness = c.mallet;
        VoiceHarness harness (settings);
        harness.start (69, 0.7f);

        EXPECT_TRUE (harness.probe.strikeActive());
        // The click impulse lasts two samples.
        EXPECT_EQ (harness.probe.impulseSamplesLeft(), 2);
        // The click level rises from half at a soft mallet to full at a hard one, times the note's
        // velocity gain.
        EXPECT_NEAR (harness.probe.strikeLevel(), (0.5 * c.mallet + 0.5) * expectedVelocityGain (0.7), 1e-6);
        // This is the same per-sample decay law as the stage factors: exp(−1/(seconds × rate)).
        EXPECT_NEAR (harness.probe.strikeDecay(), std::exp (-1.0 / (c.timeConstant * startRate)), 1e-6) << "noise " << c.noise;

        for (int j = 0; j < numStrikeFilters; ++j)
        {
            const auto& filter = harness.probe.strikeFilter (j);
            EXPECT_EQ (filter.getType(), juce::dsp::StateVariableTPTFilterType::bandpass);
            EXPECT_EQ (filter.getResonance(), c.resonance) << "noise " << c.noise;
            EXPECT_NEAR (filter.getCutoffFrequency(), partialRatio (j, 0.5f, 0.0f) * 440.0, 1e-3);
            EXPECT_TRUE (harness.probe.strikeFilterInRange (j));
            // Higher filters are weighted down by 0.15 per index, then lifted by a harder mallet.
            // Filter 2 at mallet 1 gets 0.7 × 1.6 = 1.12.
            EXPECT_NEAR (harness.probe.strikeWeight (j), (1.0 - 0.15 * j) * (1.0 + 0.3 * j * c.mallet), 1e-6);
        }
    }
}

TEST (BellVoiceStart, StrikeFiltersAtOrAboveHalfTheSampleRateAreLeftOut)
{
    // Octave stretch and a raised master tune push the top notes' partials above the bound.
    TuningEngine engine;
    engine.setOctaveStretch (1.25f);
    engine.setMasterTune (480.0);

    auto settings = VoiceSettings::plain();
    settings.inharmonicity = 1.0f;
    VoiceHarness harness (settings, VoiceHarness::defaultRate, &engine);

    // The same harness is reused for every note, so each start must re-decide every filter's range
    // from the new note.
    for (const auto note : { 100, 110, 127 })
    {
        harness.start (note);
        const auto fundamental = (float) engine.getFrequencyForNote (note);

        for (int j = 0; j < numStrikeFilters; ++j)
            EXPECT_EQ (harness.probe.strikeFilterInRange (j), partialRatio (j, 1.0f, 0.0f) * fundamental < 22050.0f)
                << "note " << note << " filter " << j;
    }

    // After note 127 even filter 1, which sits on the fundamental, lies above the bound.
    EXPECT_FALSE (harness.probe.strikeFilterInRange (1));
}

} // namespace zelvane
