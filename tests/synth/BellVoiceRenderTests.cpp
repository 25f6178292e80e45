// Rendering: onset, glide, pitch, decay stages, bloom, release, the end-of-note rules, buffers,
// drive, gain, air absorption, pitch-wheel bends and extreme settings.

#include "BellVoiceTestSupport.h"
#include "StepMeasure.h"
#include "TuningEngineTestAccess.h"

#include <complex>
#include <tuple>
#include <vector>

namespace zelvane
{

namespace
{
// Sample rate used by every harness that is not given one, and by airFilterGain below, so that the
// expected filter gains match what those harnesses render.
constexpr double rate = VoiceHarness::defaultRate;

// Largest absolute sample over every channel and the whole length. A buffer with no channels or no
// samples gives 0.
double peakOf (const juce::AudioBuffer<float>& buffer)
{
    double peak = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, (double) buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}

// Stops at the first NaN or infinity on any channel. A buffer with no samples counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

/** Gain of the air filter's two one-pole stages at a steady cutoff. */
double airFilterGain (double cutoff, double frequency)
{
    // One-pole coefficient for the cutoff: a = 1 − exp(−2π·fc/fs). It is near 2π·fc/fs when the
    // cutoff is far below the rate, and it tends to 1 as the cutoff rises.
    const auto a = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / rate);
    const auto w = juce::MathConstants<double>::twoPi * frequency / rate;
    // Magnitude of the denominator of H(z) = a / (1 − (1 − a)·z⁻¹), taken on the unit circle at z
    // = e^{jw}. At w = 0 it equals a, so the gain is exactly 1 at DC.
    const auto denominator = std::abs (std::complex<double> (1.0, 0.0) - (1.0 - a) * std::polar (1.0, -w));
    // Squared because the two identical stages run in series. Well below the rate this is about 1
    // / (1 + (f/fc)²). For fc = 800 Hz that gives roughly 0.77 at 440 Hz and 0.17 at 1760 Hz.
    return std::pow (a / denominator, 2.0);
}
}

//==============================================================================
TEST (BellVoiceRender, FirstSampleOfAFadedNoteIsExactlyZero)
{
    VoiceHarness faded (VoiceSettings::plain()); // mallet 0.5: a 25 ms fade
    faded.start (69);
    const auto buffer = faded.render (16);
    // A raised cosine is exactly 0 at its start, so both channels of the first sample must be
    // bit-exact zero, not merely small.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.0f);
    // By sample 15 the fade has left zero, so the zero at sample 0 comes from the fade and not
    // from a silent voice.
    EXPECT_NE (buffer.getSample (0, 15), 0.0f);

    auto hard = VoiceSettings::plain();
    // Full hardness removes the onset fade, so the first sample already carries signal.
    hard.malletHardness = 1.0f;
    VoiceHarness unfaded (hard);
    unfaded.start (69);
    EXPECT_NE (unfaded.render (1).getSample (0, 0), 0.0f);
}

TEST (BellVoiceRender, OnsetFadeIsARaisedCosineOverItsLength)
{
    // Both voices use identical default settings. One has its fade removed through the probe, so
    // any difference between their outputs is the fade alone.
    VoiceHarness faded { VoiceSettings {} }, unfaded { VoiceSettings {} };
    faded.start (69);
    unfaded.start (69);
    unfaded.probe.removeOnsetFade();

    const auto length = faded.probe.onsetLength();
    // The fade must span enough samples for its shape to be checked. The 64 extra samples then
    // confirm the gain stays at exactly 1 after the fade.
    ASSERT_GT (length, 500);
    const auto a = faded.render (length + 64);
    const auto b = unfaded.render (length + 64);

    for (int i = 0; i < length + 64; ++i)
    {
        // fade(i) = (1 − cos(π·i/L)) / 2, for example 0 at i = 0, 0.5 at i = L/2 and 1 from i = L
        // on.
        const auto fade = i < length ? (1.0 - std::cos (juce::MathConstants<double>::pi * i / length)) / 2.0 : 1.0;
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i) * fade, 1e-6) << i;
        ASSERT_NEAR (a.getSample (1, i), b.getSample (1, i) * fade, 1e-6) << i;
    }
}

TEST (BellVoiceRender, FirstSampleIsTheConstantPowerPannedSumOfTheSlots)
{
    struct Case
    {
        int slots;
        float sub, oct;
    };
    // Slot counts 1 to 4 with the main layer alone, then mixes that add the sub and octave layers
    // at different blends.
    const Case cases[] = { { 1, 0.0f, 0.0f }, { 2, 0.0f, 0.0f }, { 3, 0.0f, 0.0f }, { 4, 0.0f, 0.0f }, { 2, 1.0f, 0.0f }, { 3, 0.5f, 0.25f }, { 4, 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.unisonCount = c.slots;
        settings.stereoSpread = 1.0f;
        settings.octaveBlendSub = c.sub;
        settings.octaveBlendOct = c.oct;
        // A faded first sample would be zero (see the first test), which would hide the sum being
        // checked.
        settings.malletHardness = 1.0f; // no onset fade
        settings.attackLevel = 0.0f;    // no click
        VoiceHarness harness (settings);
        harness.start (69);

        double left = 0.0, right = 0.0;
        const std::pair<const BellLayer*, double> layers[] = { { &harness.probe.mainLayer(), 1.0 },
                                                               { &harness.probe.subLayer(), c.sub },
                                                               { &harness.probe.octLayer(), c.oct } };
        for (const auto& [layer, blend] : layers)
        {
            // A layer with blend 0 adds nothing, so its slots are skipped rather than summed with
            // a zero weight.
            for (int j = 0; j < c.slots && blend > 0.0; ++j)
            {
                double slotSum = 0.0;
                // The first rendered sample uses each partial's phase already advanced by one
                // increment: sin(2π·increment) × amplitude, summed over active partials only.
                for (const auto& p : (*layer)[(size_t) j].partials)
                    if (p.active)
                        slotSum += std::sin (juce::MathConstants<double>::twoPi * p.phaseIncrement) * p.amplitude;

                const auto pan = (double) (*layer)[(size_t) j].pan;
                // Constant-power pan: left = sqrt((1 − pan)/2), right = sqrt((1 + pan)/2). At pan
                // 0 both are about 0.707, and at pan −1 left is 1 and right is 0.
                left += std::sqrt ((1.0 - pan) / 2.0) * slotSum * blend;
                right += std::sqrt ((1.0 + pan) / 2.0) * slotSum * blend;
            }
        }

        // The expected scale is 0.2 / sqrt(slots) / (1 + sub + oct). For example, 4 slots with oct
        // 1 gives 0.2 / 2 / 2 = 0.05, and 3 slots with 0.5 and 0.25 gives 0.2 / 1.732 / 1.75 ≈
        // 0.066.
        const auto normalisation = 0.2 / std::sqrt ((double) c.slots) / (1.0 + c.sub + c.oct);
        const auto buffer = harness.render (1);
        EXPECT_NEAR (buffer.getSample (0, 0), left * normalisation, 1e-6) << c.slots << " slots";
        EXPECT_NEAR (buffer.getSample (1, 0), right * normalisation, 1e-6) << c.slots << " slots";
    }
}

TEST (BellVoiceRender, PitchGlideStartsFlatByHalfTheEnvelopeInSemitones)
{
    for (const auto envelope : { 0.0f, 0.5f, 1.0f })
    {
        auto settings = VoiceSettings::plain();
        settings.pitchEnvelope = envelope;
        VoiceHarness harness (settings);
        harness.start (69);
        // One sample only, so the partial's phase reflects just the first step of the glide.
        harness.render (1);

        const auto& partial = harness.probe.partial (0, 1);
        // The full setting gives 2^(−1/24) ≈ 0.9715, and setting 0 gives exactly 1.
        const auto firstRatio = std::exp2 (-0.5 * envelope / 12.0); // full setting: half a semitone flat
        // After one step the phase is the increment scaled by the glide, so the quotient recovers
        // the first-step pitch ratio.
        EXPECT_NEAR (partial.phase / partial.phaseIncrement, firstRatio, 1e-6) << envelope;

        // The glide then relaxes towards the note's pitch at the pitch-envelope time.
        EXPECT_NEAR (harness.probe.pitchEnvLevel(), envelope > 0.0f ? harness.probe.pitchEnvFactor() : 1.0f, 1e-7);
        // Per-sample decay for a 50 ms time constant: exp(−1 / (0.05·fs)). With the envelope off,
        // the level stays at 1 and the factor is not applied.
        EXPECT_NEAR (harness.probe.pitchEnvFactor(), std::exp (-1.0 / (0.05 * rate)), 1e-7);
    }
}

TEST (BellVoiceRender, ShimmerBendsEachPartialsRateAndFadesInOverStrikeAndBody)
{
    auto settings = VoiceSettings::plain();
    settings.shimmer = 1.0f;
    // Strike 20 ms plus body 480 ms make the 0.5 s over which the shimmer ramp rises from 0 to 1.
    settings.strikeTime = 20.0f;
    settings.bodyTime = 480.0f;
    settings.highFidelity = true;
    VoiceHarness harness (settings);
    harness.start (69);

    // At 0, 0.1, 0.25 and 0.7 s the ramp is 0, 0.2, 0.5 and 1. The last one checks that it holds
    // at 1.
    for (const auto seconds : { 0.0, 0.1, 0.25, 0.7 })
    {
        // Renders up to the target time from wherever the count stands. The first pass renders
        // zero samples.
        harness.render ((int) (seconds * rate) - harness.probe.sampleCount());
        EXPECT_NEAR (harness.probe.shimmerRamp(), std::min (1.0, harness.probe.sampleCount() / rate / 0.5), 1e-6);

        for (const auto k : { 1, 4 })
        {
            // A copy, not a reference, so the pre-step values survive the render that follows.
            const auto before = harness.probe.partial (0, k);
            const auto ramp = harness.probe.shimmerRamp();
            harness.render (1);
            const auto& after = harness.probe.partial (0, k);

            // Rebuilds one shimmer step, wrapping the phase back into [0, 1) once.
            auto shimmerPhase = (double) before.shimmerPhase + before.shimmerIncrement;
            if (shimmerPhase >= 1.0)
                shimmerPhase -= 1.0;

            // The rate factor is a pitch offset in cents: depth × ramp × sin(2π·phase), turned
            // into a ratio through 2^(x/1200). At ramp 0 it is exactly 1.
            const auto rateFactor = std::exp2 (std::sin (juce::MathConstants<double>::twoPi * shimmerPhase)
                                               * before.shimmerDepth * ramp / 1200.0);
            // The main phase advances by the increment scaled by the shimmer factor and wraps
            // once, matching the voice's step.
            auto phase = before.phase + before.phaseIncrement * rateFactor;
            if (phase >= 1.0)
                phase -= 1.0;

            EXPECT_NEAR (after.shimmerPhase, shimmerPhase, 1e-6) << seconds << " s, k " << k;
            EXPECT_NEAR (after.phase, phase, 1e-6) << seconds << " s, k " << k;
        }
    }
}

TEST (BellVoiceRender, RenderedPitchMatchesTheTuningEngine)
{
    TuningEngine engine;
    engine.setMasterTune (432.0);
    engine.loadTemperamentPreset (3); // quarter-comma meantone

    for (const auto note : { 64, 69 })
    {
        auto settings = VoiceSettings::plain();
        // No inharmonicity, so the strongest component near the expected frequency can be searched
        // for directly.
        settings.inharmonicity = 0.0f;
        settings.highFidelity = true;
        VoiceHarness harness (settings, rate, &engine);
        harness.start (note);

        // 1.2 s of audio. The one-second window from 0.1 s ends at 1.1 s, inside the buffer, and
        // skips the strike.
        const auto buffer = harness.render ((int) (1.2 * rate));
        const auto expected = engine.getFrequencyForNote (note);
        const auto windowStart = (int) (0.1 * rate);

        double bestCents = 0.0, bestMagnitude = 0.0;
        // Scans ±30 cents in quarter-cent steps (241 probes) and keeps the frequency with the
        // largest magnitude.
        for (double cents = -30.0; cents <= 30.0; cents += 0.25)
        {
            const auto magnitude = toneMagnitude (buffer.getReadPointer (0, windowStart), (int) rate,
                                                  expected * std::exp2 (cents / 1200.0), rate);
            if (magnitude > bestMagnitude)
                std::tie (bestMagnitude, bestCents) = std::pair { magnitude, cents };
        }

        // The best match must lie within 1 cent of the engine's frequency.
        EXPECT_LT (std::abs (bestCents), 1.0) << "note " << note;

        // Make sure the check can tell the engine's tuning from plain A = 440 equal temperament.
        const auto equalTempered = 440.0 * std::exp2 ((note - 69) / 12.0);
        // With A = 432 alone the shift is about −31.8 cents, so an engine ignored by the voice
        // would fail the 1-cent check above.
        EXPECT_GT (std::abs (1200.0 * std::log2 (expected / equalTempered)), 10.0);
    }
}

TEST (BellVoiceRender, PartialsDecayThroughStrikeBodyAndTailStages)
{
    auto settings = VoiceSettings::plain();
    settings.highFidelity = true;
    VoiceHarness harness (settings);
    harness.start (69);

    struct Stage
    {
        int sample;
        const PartialTable* factors;
        const char* name;
    };
    // Sample positions chosen to fall inside each decay stage, as the inline comments mark.
    const Stage stages[] = {
        { 100, &harness.probe.strikeStageFactors(), "strike" }, // before 30 ms
        { 3000, &harness.probe.bodyStageFactors(), "body" },    // before 30 + 1500 ms
        { 70000, &harness.probe.tailStageFactors(), "tail" },
    };

    for (const auto& stage : stages)
    {
        harness.render (stage.sample - harness.probe.sampleCount());

        for (const auto k : { 1, 2 })
        {
            // Per-sample amplitude ratio over one step must equal the stage's factor for that
            // partial index.
            const auto before = harness.probe.partial (0, k).amplitude;
            harness.render (1);
            const auto after = harness.probe.partial (0, k).amplitude;
            EXPECT_NEAR (after / before, (*stage.factors)[(size_t) k], 1e-6) << stage.name << " k " << k;
            // A partial that has been switched off would make the ratio meaningless, so the test
            // stops there.
            ASSERT_TRUE (harness.probe.partial (0, k).active);
        }
    }
}

TEST (BellVoiceRender, BloomingSubLayerSwellsThenDecaysAndTheNoteEndsOnItsOwn)
{
    auto settings = VoiceSettings::plain();
    settings.bloomAmount = 1.0f;
    settings.bloomSpeed = 0.5f;
    settings.octaveBlendSub = 1.0f;
    settings.damping = 1.0f;
    settings.humSustain = 0.0f;
    // The existing comment already gives the reason.
    settings.material = 3.0f; // Aluminum: short decay times keep the test quick
    VoiceHarness harness (settings);
    harness.start (60);

    // A reference into the live partial, so each later read sees the state after the latest
    // render.
    const auto& sub = harness.probe.subLayer()[0].partials[7];
    const auto start = sub.amplitude;
    const auto target = sub.bloomTarget;

    harness.render ((int) (0.2 * rate));
    // During the bloom the sub partial grows above its strike amplitude.
    EXPECT_GT (sub.amplitude, start);
    EXPECT_LT (sub.bloomProgress, 1.0f);

    // Total rendered time is now 0.45 s.
    harness.render ((int) (0.25 * rate)); // past the high band's 425 ms
    EXPECT_EQ (sub.bloomProgress, 1.0f);
    // Decay keeps acting during the bloom, so the partial finishes below its bloom target.
    EXPECT_LT (sub.amplitude, target);
    const auto afterBloom = sub.amplitude;

    harness.render ((int) (0.1 * rate));
    EXPECT_LT (sub.amplitude, afterBloom);

    // No stopNote is sent. The note must end on its own within the 60 s cap and must not be left
    // in release.
    harness.renderUntilEnd ((int) (60 * rate));
    EXPECT_FALSE (harness.probe.noteActive());
    EXPECT_FALSE (harness.probe.releasing());
}

TEST (BellVoiceRender, ReleaseEndsAfterAboutSevenTimeConstants)
{
    struct Case
    {
        bool tailOff;
        float damping;
        double timeConstant;
    };
    // With tail-off, the three cases fit τ = 3 − 2.5 × damping: 0.5 s at 1, 1.25 s at 0.7 and 3 s
    // at 0. Without tail-off, τ is 50 ms.
    const Case cases[] = {
        { false, 0.7f, 0.05 }, // about 0.35 s, whatever the damping
        { true, 1.0f, 0.5 },
        { true, 0.0f, 3.0 },
        { true, 0.7f, 1.25 },
    };

    for (const auto& c : cases)
    {
        // A note too soft for any partial to sound: only the release keeps it alive.
        auto settings = VoiceSettings::plain();
        settings.damping = c.damping;
        settings.highFidelity = true;
        VoiceHarness harness (settings);
        // Velocity 0.001 keeps the partials below sounding level, so only the release governs the
        // note's length.
        harness.start (69, 0.001f);
        harness.voice.stopNote (0.0f, c.tailOff);

        // Per-sample release decay for the case's time constant, exp(−1 / (τ·fs)).
        EXPECT_NEAR (harness.probe.releaseFactor(), std::exp (-1.0 / (c.timeConstant * rate)), 1e-7);
        EXPECT_TRUE (harness.probe.noteActive()); // stopNote never ends a note by itself

        const auto samples = harness.renderUntilEnd ((int) (30 * rate), 4096);
        EXPECT_FALSE (harness.probe.noteActive());
        // The note ends once the release falls to 1/1000, after ln(1000)·τ ≈ 6.91·τ seconds, for
        // example about 0.345 s for τ = 50 ms. The tolerance is 0.5 % of that length.
        EXPECT_NEAR (samples / rate, std::log (1000.0) * c.timeConstant, 0.005 * c.timeConstant * 6.9)
            << "tail-off " << c.tailOff << " damping " << c.damping;
    }
}

TEST (BellVoiceRender, SecondStopNoteContinuesFromThePresentLevel)
{
    auto settings = VoiceSettings::plain();
    settings.damping = 0.0f;
    VoiceHarness harness (settings);
    harness.start (69, 0.001f);
    harness.voice.stopNote (0.0f, true);
    // 1000 samples of tail-off release, enough for the level to drop below 1.
    harness.render (1000);

    const auto level = harness.probe.releaseLevel();
    EXPECT_LT (level, 1.0f);
    harness.voice.stopNote (0.0f, false);
    // The second stop keeps the present level rather than restarting the release from full.
    EXPECT_EQ (harness.probe.releaseLevel(), level);
    // It does switch to the 50 ms rate of a stop without tail-off.
    EXPECT_NEAR (harness.probe.releaseFactor(), std::exp (-1.0 / (0.05 * rate)), 1e-7);
}

TEST (BellVoiceRender, SoundlessNoteWithoutReleaseEndsAtOnce)
{
    VoiceHarness harness (VoiceSettings::plain());
    harness.start (69, 0.0f); // velocity 0: no partial, no click
    harness.render (64);
    EXPECT_FALSE (harness.probe.noteActive());
    // The note ends after exactly one rendered sample, not at start and not after the whole
    // 64-sample block.
    EXPECT_EQ (harness.probe.sampleCount(), 1);
}

//==============================================================================
namespace
{
/** A note that dies away within a few seconds, so that the quiet rule ends it. */
VoiceSettings fadingSettings (bool highFidelity = false)
{
    auto settings = VoiceSettings::plain();
    // The existing comment already gives the reason.
    settings.material = 3.0f; // aluminium: half the decay times
    settings.humSustain = 0.0f;
    // A short body stage lets the note reach the quiet threshold within seconds.
    settings.bodyTime = 300.0f;
    settings.highFidelity = highFidelity;
    return settings;
}
}

// A soft mallet, a low note and a note's end at 44.1, 48, 96 and 192 kHz: the quiet rule counts a
// time, waits for the onset and measures against the note's own peak, so the same note comes out
// alike at every rate.
TEST (QuietRule, TheSameNoteSoundsAlikeAtEveryRate)
{
    struct Case
    {
        const char* name;
        VoiceSettings settings;
        int note;
        float velocity;
    };
    auto softMallet = VoiceSettings::plain();
    softMallet.malletHardness = 0.0f;
    // Velocities are MIDI values scaled to 0–1: 64, 100 and 1 out of 127.
    const Case cases[] = {
        { "soft mallet", softMallet, 60, 64.0f / 127.0f },
        { "low note", fadingSettings(), 24, 100.0f / 127.0f },
        { "pianissimo", fadingSettings(), 72, 1.0f / 127.0f },
    };

    for (const auto& c : cases)
    {
        // Reference values come from the 48 kHz run, which the rate list below puts first.
        double peakAt48 = 0.0, lengthAt48 = 0.0;

        for (const auto sampleRate : { 48000.0, 44100.0, 96000.0, 192000.0 })
        {
            VoiceHarness harness (c.settings, sampleRate);
            harness.start (c.note, c.velocity);
            const auto left = renderLeftUntilEnd (harness, (int) (60.0 * sampleRate));
            ASSERT_FALSE (harness.probe.noteActive()) << c.name << " at " << sampleRate;

            const auto peak = (double) peakOf (left);
            const auto seconds = harness.probe.sampleCount() / sampleRate;

            // Compares the double rate exactly, so only the first pass stores the reference.
            if (juce::exactlyEqual (sampleRate, 48000.0))
            {
                peakAt48 = peak;
                lengthAt48 = seconds;
                ASSERT_GT (peak, 0.0) << c.name;
                continue;
            }

            // Peak must be within ±0.5 dB of the 48 kHz peak.
            EXPECT_NEAR (20.0 * std::log10 (peak / peakAt48), 0.0, 0.5) << c.name << " at " << sampleRate;
            // Length must be within 3 % of the 48 kHz length.
            EXPECT_NEAR (seconds / lengthAt48, 1.0, 0.03) << c.name << " at " << sampleRate
                                                          << ": " << seconds << " s against " << lengthAt48;
        }
    }
}

TEST (QuietRule, AQuietNoteFadesOutAfterAWindowOfTimeInsteadOfSteppingToZero)
{
    for (const auto sampleRate : { 44100.0, 192000.0 })
    {
        VoiceHarness harness (fadingSettings(), sampleRate);
        // The window is 1024 samples at 44.1 kHz and scales with the rate, for example 1024 ×
        // 192000 / 44100 ≈ 4458 samples at 192 kHz.
        EXPECT_NEAR (harness.probe.quietWindowSamples(), 1024.0 * sampleRate / 44100.0, 0.5);

        harness.start (69, 0.8f);
        const auto left = renderLeftUntilEnd (harness, (int) (30.0 * sampleRate));
        ASSERT_FALSE (harness.probe.noteActive()) << sampleRate;

        // The last few milliseconds fall smoothly to nothing.
        const auto end = (size_t) harness.probe.sampleCount();
        // 1 ms: 44 samples at 44.1 kHz and 192 at 192 kHz.
        const auto halfWindow = (size_t) (0.001 * sampleRate);
        // Over the last 50 ms and a few samples past the end, the StepMeasure step figure must
        // stay under 5, so the output has no jump to zero.
        EXPECT_LT (largestStepAgainstSlope (left, end - (size_t) (0.05 * sampleRate), end + 10, halfWindow), 5.0) << sampleRate;
        // The last sample must be below a millionth of the peak.
        EXPECT_LT (std::abs (left[end - 1]), 1.0e-3 * peakOf (left) * 1.0e-3) << sampleRate;

        // Before the fade, a window's time stayed below a thousandth of the note's peak.
        const auto fade = (size_t) std::lround (0.005 * sampleRate);
        const auto window = (size_t) harness.probe.quietWindowSamples();
        const auto threshold = 1.0e-3f * peakOf (left);
        auto quietBefore = 0;
        // Counts the samples below the threshold in the window that ends where the fade begins.
        // All of them must be quiet.
        for (auto i = end - fade - window; i < end - fade; ++i)
            quietBefore += std::abs (left[i]) < threshold ? 1 : 0;
        EXPECT_EQ (quietBefore, (int) window) << sampleRate;
        // A sample 2000 before that window is not silent, so the quiet stretch had to be waited
        // out rather than being present from the start.
        EXPECT_GT (std::abs (left[end - fade - window - 2000]), 0.0f);
    }
}

TEST (QuietRule, HighFidelityKeepsAQuietNoteSounding)
{
    VoiceHarness quick (fadingSettings (false)), faithful (fadingSettings (true));
    quick.start (69, 0.8f);
    faithful.start (69, 0.8f);
    renderLeftUntilEnd (quick, (int) (30.0 * rate));
    ASSERT_FALSE (quick.probe.noteActive());

    // Renders well beyond the point where the quick voice stopped. In high fidelity the quiet
    // count never starts.
    faithful.renderUntilEnd (quick.probe.sampleCount() + 4096);
    EXPECT_TRUE (faithful.probe.noteActive());
    EXPECT_EQ (faithful.probe.quietSampleCount(), 0);
}

TEST (QuietRule, ALouderSampleRestartsTheCount)
{
    VoiceHarness harness (fadingSettings());
    harness.start (69, 0.8f);

    // The cap is 30 s in 64-sample blocks (20671 blocks). The loop stops once 500 quiet samples
    // have been counted.
    for (int i = 0; i < 30 * 44100 / 64 && harness.probe.quietSampleCount() < 500; ++i)
        harness.render (64);

    ASSERT_GE (harness.probe.quietSampleCount(), 500);

    auto louder = fadingSettings();
    // +12 dB applied to the live voice, raising output while the note is mid-count.
    louder.outputGain = 12.0f;
    louder.applyTo (harness.voice);

    // One sample at a time, so the count is seen dropping to 0 on the first sample that is loud
    // again.
    for (int i = 0; i < 5000 && harness.probe.quietSampleCount() != 0; ++i)
        harness.render (1);

    EXPECT_EQ (harness.probe.quietSampleCount(), 0);
    EXPECT_TRUE (harness.probe.noteActive());
}

//==============================================================================
TEST (BellVoiceRender, MonoBufferReceivesTheLeftSignalOnly)
{
    auto settings = VoiceSettings(); // humanize and shimmer on: seeded draws keep both runs equal
    settings.unisonCount = 2;
    settings.stereoSpread = 1.0f;
    VoiceHarness stereo (settings), mono (settings);
    stereo.start (64);
    mono.start (64);

    // The second argument is the channel count of the rendered buffer.
    const auto stereoBuffer = stereo.render (512, 2);
    const auto monoBuffer = mono.render (512, 1);

    bool channelsDiffer = false;
    for (int i = 0; i < 512; ++i)
    {
        // The mono channel must match the stereo left channel bit for bit.
        ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i)) << i;
        channelsDiffer = channelsDiffer || ! juce::exactlyEqual (stereoBuffer.getSample (0, i), stereoBuffer.getSample (1, i));
    }

    // The spread makes left and right differ, so the match above singles out the left signal.
    EXPECT_TRUE (channelsDiffer);
}

TEST (BellVoiceRender, ShortBufferGetsNothingPastItsEndWhileTheNoteAdvances)
{
    VoiceHarness full { VoiceSettings {} }, cut { VoiceSettings {} };
    full.start (64);
    cut.start (64);
    const auto reference = full.render (300);

    juce::AudioBuffer<float> shortBuffer (2, 100);
    shortBuffer.clear();
    // Writes from sample 40 for 100 samples into a 100-sample buffer. Only 60 fit, yet the voice
    // advances all 100.
    cut.voice.renderNextBlock (shortBuffer, 40, 100);

    EXPECT_EQ (cut.probe.sampleCount(), 100);
    // The region before the start sample is left untouched.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (shortBuffer.getSample (0, i), 0.0f);
    for (int i = 40; i < 100; ++i)
        EXPECT_EQ (shortBuffer.getSample (0, i), reference.getSample (0, i - 40)) << i;

    const auto rest = cut.render (200);
    // The next block continues from sample 100 of the note, so the 40 samples that did not fit are
    // skipped, not held back.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (rest.getSample (1, i), reference.getSample (1, 100 + i)) << i;
}

TEST (BellVoiceRender, OutputGainScalesTheWholeNote)
{
    VoiceHarness reference (VoiceSettings::plain());
    reference.start (69);
    const auto unity = reference.render (4096);

    for (const auto gainDb : { -24.0f, 12.0f, -100.0f })
    {
        auto settings = VoiceSettings::plain();
        settings.outputGain = gainDb;
        settings.highFidelity = true; // silence must not end the note early here
        VoiceHarness harness (settings);
        harness.start (69);
        const auto scaled = harness.render (4096);
        // −100 dB counts as silence, giving a factor of 0. Otherwise 10^(dB/20): about 0.063 at
        // −24 dB and 3.98 at +12 dB.
        const auto factor = gainDb > -100.0f ? std::pow (10.0, gainDb / 20.0) : 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR (scaled.getSample (ch, i), unity.getSample (ch, i) * factor, 1e-6 * std::max (1.0, factor))
                    << gainDb << " dB, sample " << i;

        if (gainDb <= -100.0f)
        {
            EXPECT_EQ (peakOf (scaled), 0.0);
        }
    }
}

TEST (BellVoiceRender, DriveBoundsTheOutputAndLeavesSmallSignalsAlmostUnchanged)
{
    // At 192 kHz the shaper runs on the samples themselves and bounds them exactly. At 44.1 kHz it
    // runs at a raised rate: its output, low-passed back to the rate, overshoots the bound by the
    // filter's ripple (under 2 %), and every sample comes the drive's delay later, changed by the
    // two filters' passband ripple (0.1 % each) besides the shaper.
    struct Case
    {
        double rate;
        float overshoot;
        int latency;
        double smallChange;
    };

    // Each case lists the rate, the allowed overshoot above the bound, the drive latency in
    // samples, and the relative change allowed for a quiet note.
    for (const auto& c : { Case { 192000.0, 1.0e-6f, 0, 1.0e-3 }, Case { 44100.0, 0.02f, 47, 3.0e-3 } })
    {
        SCOPED_TRACE (c.rate);
        auto loud = VoiceSettings::plain();
        loud.malletHardness = 1.0f;
        loud.overtoneBrightness = 1.0f;
        loud.attackLevel = 1.0f;
        loud.highFidelity = true;

        VoiceHarness clean (loud, c.rate);
        clean.start (60, 1.0f);
        const auto cleanPeak = peakOf (clean.render (8192));
        // 0.2 / 3 ≈ 0.067 is the drive's bound. The clean note must exceed it for the bound check
        // below to mean anything.
        EXPECT_GT (cleanPeak, 0.2 / 3.0); // loud enough for the bound to matter

        loud.nonlinearEffects = 1.0f;
        VoiceHarness driven (loud, c.rate);
        driven.start (60, 1.0f);
        // The peak may exceed the bound only by the rate's overshoot.
        EXPECT_LE (peakOf (driven.render (8192)), 0.2f / 3.0f * (1.0f + c.overshoot));
        // The drive's latency is 47 samples at 44.1 kHz and none at 192 kHz.
        EXPECT_EQ (driven.probe.outputStage().getDriveLatency(), c.latency);

        auto soft = VoiceSettings::plain();
        soft.highFidelity = true;
        VoiceHarness softClean (soft, c.rate);
        soft.nonlinearEffects = 1.0f;
        VoiceHarness softDriven (soft, c.rate);
        // Velocity 0.05 keeps the signal small, so the shaper stays close to linear.
        softClean.start (60, 0.05f);
        softDriven.start (60, 0.05f);
        const auto a = softClean.render (4096);
        // Extra samples cover the latency, so the delayed driven output spans the same 4096
        // samples.
        const auto b = softDriven.render (4096 + c.latency);

        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (b.getSample (0, i + c.latency), a.getSample (0, i), c.smallChange * peakOf (a) + 1e-9) << i;
    }
}

TEST (BellVoiceRender, AirAbsorptionSweepsTheCutoffFrom18kHzTo800Hz)
{
    auto dry = VoiceSettings::plain();
    dry.inharmonicity = 0.0f;
    dry.malletHardness = 1.0f; // no onset fade: the very first sample is not 0
    // A long body keeps partials 1, 2 and 4 sounding at the 2 s mark.
    dry.bodyTime = 5000.0f;
    dry.highFidelity = true;
    auto wet = dry;
    wet.airAbsorption = 1.0f;
    wet.airAbsorptionTime = 2.0f;

    VoiceHarness dryVoice (dry), wetVoice (wet);
    dryVoice.start (69);
    wetVoice.start (69);
    const auto length = (int) (2.3 * rate);
    const auto dryOut = dryVoice.render (length);
    const auto wetOut = wetVoice.render (length);

    // First sample: both stages start empty at 18 kHz, so the output is a squared times the input.
    const auto aStart = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * 18000.0 / rate);
    // Each stage outputs a·input on its first step when its state is zero, so two stages give
    // a²·input.
    EXPECT_NEAR (wetOut.getSample (0, 0), dryOut.getSample (0, 0) * aStart * aStart, 1e-7);
    // The air filter counts every rendered sample while it is on, and stays at 0 when absorption
    // is off.
    EXPECT_EQ (wetVoice.probe.airSampleCount(), length);
    EXPECT_EQ (dryVoice.probe.airSampleCount(), 0);

    // After airAbsorptionTime the cutoff rests at 800 Hz: each harmonic is cut by the filter's gain there.
    const auto windowStart = (int) (2.05 * rate), windowLength = (int) (0.2 * rate);
    for (const auto hz : { 440.0, 880.0, 1760.0 }) // partials 1, 2 and 4, all still sounding
    {
        const auto ratio = toneMagnitude (wetOut.getReadPointer (0, windowStart), windowLength, hz, rate)
                           / toneMagnitude (dryOut.getReadPointer (0, windowStart), windowLength, hz, rate);
        // The wet-to-dry ratio at each harmonic must be within 5 % of the two-stage gain at 800
        // Hz.
        EXPECT_NEAR (ratio / airFilterGain (800.0, hz), 1.0, 0.05) << hz << " Hz";
    }
}

//==============================================================================
TEST (BellVoiceRender, PitchWheelStoresTheBendOfTheSoundingNote)
{
    struct Case
    {
        int wheel;
        float bend;
    };
    // The bend is (wheel − 8192) / 8192: 0 gives −1, 8192 gives 0, 4096 gives −0.5, and 16383
    // gives 8191/8192.
    const Case cases[] = { { 0, -1.0f }, { 8192, 0.0f }, { 16383, 8191.0f / 8192.0f }, { 4096, -0.5f } };

    for (const auto& c : cases)
    {
        TuningEngine engine;
        VoiceHarness harness (VoiceSettings::plain(), rate, &engine);
        harness.start (60);
        harness.voice.pitchWheelMoved (c.wheel);
        EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, 60), c.bend) << c.wheel;
        // Only the sounding note receives a bend. Its neighbour keeps noBend.
        EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, 61), TuningEngine::noBend);

        harness.voice.stopNote (0.0f, true);
        // Stopping the note clears its bend, even when it stops with tail-off.
        EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, 60), TuningEngine::noBend);
    }
}

TEST (BellVoiceRender, PitchWheelOnAnIdleVoiceStoresNothing)
{
    TuningEngine engine;
    VoiceHarness harness (VoiceSettings::plain(), rate, &engine);
    // No note has started, so moving the wheel stores nothing.
    harness.voice.pitchWheelMoved (0);
    EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, 0), TuningEngine::noBend);

    harness.start (69, 0.0f); // velocity 0 makes no sound: ends on its first sample
    harness.render (4);
    ASSERT_FALSE (harness.probe.noteActive());
    harness.voice.pitchWheelMoved (16383);
    // The note has already ended, so no bend is stored for it either.
    EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, 69), TuningEngine::noBend);

    VoiceHarness untuned (VoiceSettings::plain());
    untuned.start (69);
    untuned.voice.pitchWheelMoved (0); // no engine: nothing to store, nothing breaks
    untuned.voice.stopNote (0.0f, false);
    // Without an engine, moving the wheel does not stop the release from starting.
    EXPECT_TRUE (untuned.probe.releasing());
}

TEST (BellVoiceRender, NoteEndFreesTheVoiceInTheSynthesiser)
{
    juce::Synthesiser synth;
    // juce::Synthesiser takes ownership of the voice and the sound it is given.
    auto* voice = synth.addVoice (new BellVoice());
    synth.addSound (new BellSound());
    synth.setCurrentPlaybackSampleRate (rate);
    // The voice needs its own prepare and settings besides the synthesiser's rate.
    dynamic_cast<BellVoice*> (voice)->prepare (rate);
    VoiceSettings::plain().applyTo (*dynamic_cast<BellVoice*> (voice));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 0);
    // Note-off halfway through the first block. The release keeps the voice active past the
    // block's end.
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 256);
    synth.renderNextBlock (buffer, midi, 0, 512);
    EXPECT_TRUE (voice->isVoiceActive());
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);

    midi.clear();
    // Up to 2000 blocks of 512 samples for the release to end and the voice to free itself.
    for (int block = 0; block < 2000 && voice->isVoiceActive(); ++block)
    {
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, 512);
    }

    EXPECT_FALSE (voice->isVoiceActive());
}

TEST (BellVoiceRender, ARateChangeEndsTheSoundingNotesAndEveryLaterSampleIsFinite)
{
    // A host that changes the sample rate while bells ring: each note was set up for the old
    // rate, and its strike filters, tuned below the old half rate, may sit above the new one.
    for (const auto& [fromRate, toRate] : { std::pair { 176400.0, 22050.0 }, std::pair { 192000.0, 44100.0 },
                                            std::pair { 22050.0, 96000.0 } })
    {
        // High notes, whose strike filters sit close to half the starting rate.
        for (const auto note : { 96, 106, 111, 116, 121, 127 })
        {
            juce::Synthesiser synth;
            auto* voice = dynamic_cast<BellVoice*> (synth.addVoice (new BellVoice()));
            synth.addSound (new BellSound());
            VoiceSettings::plain().applyTo (*voice);

            // Sets the synthesiser's rate and prepares the voice together, as a host's rate change
            // would.
            const auto prepare = [&] (double newRate)
            {
                synth.setCurrentPlaybackSampleRate (newRate);
                voice->prepare (newRate);
            };

            prepare (fromRate);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
            synth.renderNextBlock (buffer, midi, 0, 1); // the strike's impulse is still under way
            ASSERT_TRUE (voice->isVoiceActive());

            prepare (toRate);
            // Preparing at the new rate must end the note at once.
            EXPECT_FALSE (voice->isVoiceActive()) << "note " << note << " at " << fromRate << " -> " << toRate;

            midi.clear();
            auto finite = true;

            // 100 silent blocks after the change. Every sample must be finite.
            for (int block = 0; block < 100; ++block)
            {
                buffer.clear();
                synth.renderNextBlock (buffer, midi, 0, 512);
                finite = finite && allFinite (buffer);
            }

            EXPECT_TRUE (finite) << "note " << note << " at " << fromRate << " -> " << toRate;

            // The voice plays the next note at the new rate.
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
            buffer.clear();
            synth.renderNextBlock (buffer, midi, 0, 512);
            EXPECT_TRUE (voice->isVoiceActive());
            EXPECT_TRUE (allFinite (buffer));
            // This JUCE overload measures all channels over samples 0 to 511.
            EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
        }
    }
}

//==============================================================================
struct ExtremeCase
{
    // Label used in the printed and generated test names.
    const char* name;
    VoiceSettings settings;
    double sampleRate;
};

// GoogleTest uses this to print the parameter when a test fails.
void PrintTo (const ExtremeCase& c, std::ostream* out) { *out << c.name << " at " << c.sampleRate << " Hz"; }

class ExtremeSettings : public ::testing::TestWithParam<ExtremeCase>
{
};

// Each parameter is run with 4 tunings × 2 extreme notes × 2 velocities, 16 renders in all.
TEST_P (ExtremeSettings, EveryOutputStaysFiniteForExtremeNotesAndTunings)
{
    const auto& c = GetParam();

    struct Tuning
    {
        double masterTune;
        float stretch;
        int temperament;
    };
    const Tuning tunings[] = { { 440.0, 1.0f, 0 }, { 480.0, 1.25f, 0 }, { 400.0, 0.95f, 9 }, { 480.0, 1.25f, 9 } };

    for (const auto& tuning : tunings)
    {
        TuningEngine engine;
        engine.setMasterTune (tuning.masterTune);
        engine.setOctaveStretch (tuning.stretch);
        engine.loadTemperamentPreset (tuning.temperament);

        for (const auto note : { 0, 127 })
        {
            for (const auto velocity : { 1.0f, 0.0f })
            {
                VoiceHarness harness (c.settings, c.sampleRate, &engine);
                harness.start (note, velocity);
                // Full upward bend on top of the extreme note and tuning.
                harness.voice.pitchWheelMoved (16383);
                const auto buffer = harness.render ((int) (0.2 * c.sampleRate));
                // Then a tail-off stop, and 50 ms of release are rendered as well.
                harness.voice.stopNote (0.0f, true);
                const auto tail = harness.render ((int) (0.05 * c.sampleRate));

                ASSERT_TRUE (allFinite (buffer) && allFinite (tail))
                    << c.name << " note " << note << " stretch " << tuning.stretch << " velocity " << velocity;
                // Only the sounding part is held below 2.0. The release part must merely stay
                // finite.
                EXPECT_LT (peakOf (buffer), 2.0) << c.name << " note " << note;
            }
        }
    }
}

namespace
{
// Sets each listed control to the low value these tests use. Octave blends and high fidelity keep
// their defaults.
VoiceSettings minimumSettings()
{
    VoiceSettings s;
    s.inharmonicity = 0;
    s.damping = 0;
    s.overtoneBrightness = 0;
    s.acousticBrightness = 0;
    s.airAbsorption = 0;
    s.airAbsorptionTime = 0.1f;
    s.strikePosition = 0;
    s.malletHardness = 0;
    s.material = 0;
    s.bloomSpeed = 0;
    s.bloomAmount = 0;
    s.shimmer = 0;
    s.unisonCount = 1;
    s.unisonDetune = 0;
    s.stereoSpread = 0;
    s.partialTuning = -100;
    s.pitchEnvelope = 0;
    s.pitchEnvTime = 5;
    s.velocityCurve = 0;
    s.nonlinearEffects = 0;
    s.strikeNoiseChar = 0;
    s.attackLevel = 0;
    s.outputGain = -24;
    s.strikeTime = 5;
    s.brilliance = 0;
    s.bodyTime = 100;
    s.humSustain = 0;
    s.humanize = 0;
    return s;
}

// Sets every listed control to its high value, with fine bloom on and high fidelity on.
VoiceSettings maximumSettings()
{
    VoiceSettings s;
    s.inharmonicity = 1;
    s.damping = 1;
    s.overtoneBrightness = 1;
    s.acousticBrightness = 1;
    s.airAbsorption = 1;
    s.airAbsorptionTime = 10;
    s.strikePosition = 1;
    s.malletHardness = 1;
    s.material = 4;
    s.bloomSpeed = 1;
    s.bloomAmount = 1;
    s.bloomFineEnabled = true;
    s.bloomSpeedLow = s.bloomSpeedMid = s.bloomSpeedHigh = 1;
    s.bloomAmountLow = s.bloomAmountMid = s.bloomAmountHigh = 1;
    s.shimmer = 1;
    s.unisonCount = 4;
    s.unisonDetune = 50;
    s.octaveBlendSub = 1;
    s.octaveBlendOct = 1;
    s.stereoSpread = 1;
    s.partialTuning = 100;
    s.pitchEnvelope = 1;
    s.pitchEnvTime = 200;
    s.velocityCurve = 2;
    s.nonlinearEffects = 1;
    s.strikeNoiseChar = 2;
    s.attackLevel = 1;
    s.outputGain = 12;
    s.strikeTime = 100;
    s.brilliance = 100;
    s.bodyTime = 5000;
    s.humSustain = 100;
    s.humanize = 1;
    s.highFidelity = true;
    return s;
}

// The maximum settings with the shortest times, material 3, no drive, strike noise character 0,
// damping 0 and the lowest partial tuning, so many bright partials change fast.
VoiceSettings fastAndBright()
{
    auto s = maximumSettings();
    s.airAbsorptionTime = 0.1f;
    s.bloomSpeed = 0;
    s.bloomFineEnabled = false;
    s.pitchEnvTime = 5;
    s.strikeTime = 5;
    s.bodyTime = 100;
    s.material = 3;
    s.strikeNoiseChar = 0;
    s.nonlinearEffects = 0;
    s.damping = 0;
    s.partialTuning = -100;
    s.velocityCurve = 1;
    return s;
}
}

// Five cases at 22.05, 44.1 and 192 kHz. Spaces in the names become underscores, because
// GoogleTest parameter names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (BellVoiceRender, ExtremeSettings, ::testing::Values (ExtremeCase { "minimum", minimumSettings(), 44100.0 }, ExtremeCase { "maximum", maximumSettings(), 44100.0 }, ExtremeCase { "fast and bright", fastAndBright(), 44100.0 }, ExtremeCase { "maximum at a low rate", maximumSettings(), 22050.0 }, ExtremeCase { "fast and bright at a high rate", fastAndBright(), 192000.0 }),
                          [] (const ::testing::TestParamInfo<ExtremeCase>& testCase)
                          { return juce::String (testCase.param.name).replaceCharacter (' ', '_').toStdString(); });

} // namespace zelvane
