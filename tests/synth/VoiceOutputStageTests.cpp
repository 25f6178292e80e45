// A voice's output stage on its own, fed with plain signals instead of a bell: the onset fade, the release's
// end, the quiet rule's end fade, and a steady run finished a run at a time exactly as sample by
// sample.

#include "BellVoiceTestSupport.h"

#include <vector>

namespace zelvane
{

namespace
{
constexpr double stageRate = 48000.0;

/** Settings with no drive, air or gain: a sample leaves the stage times the normalisation 0.2. */
BellSettings plainRenderSettings()
{
    BellSettings s;
    s.shimmer = 0.0f;
    return s;
}

/** An output stage started for a note with a silent click and the given onset. */
struct TailFixture
{
    explicit TailFixture (int onsetLength, bool highFidelity = false)
    {
        settings.highFidelity = highFidelity;
        note.onsetLength = onsetLength;
        note.strike.level = 0.0f;
        stage.prepare (stageRate);
        stage.startNote (note, settings.outputGain);
    }

    /** One sample through the stage, with the click's sample; returns what ended. */
    VoiceOutputStage::SampleEnd finish (VoiceOutputStage::Block& block, float& left, float& right, bool anyActive = true)
    {
        const auto click = stage.nextClick();
        return stage.finishSample (block, left, right, click, anyActive);
    }

    BellSettings settings = plainRenderSettings();
    BellNote note;
    VoiceOutputStage stage;
};

/** A decaying tone: loud enough at first to set the peak, then falling far below it. */
float decayingTone (int i)
{
    return std::sin (0.05f * (float) i) * std::exp (-(float) i / 900.0f);
}
}

TEST (VoiceOutputStage, OnsetFadeIsARaisedCosineOverItsLength)
{
    constexpr int length = 480;
    TailFixture fixture (length);
    auto block = fixture.stage.beginBlock (fixture.settings, fixture.note);

    for (int i = 0; i < length + 16; ++i)
    {
        auto left = 1.0f, right = -0.5f;
        ASSERT_EQ (fixture.finish (block, left, right), VoiceOutputStage::SampleEnd::none) << i;

        const auto fade = i < length ? (1.0 - std::cos (juce::MathConstants<double>::pi * i / length)) / 2.0 : 1.0;
        ASSERT_NEAR (left, 0.2 * fade, 1e-6) << i;
        ASSERT_NEAR (right, -0.1 * fade, 1e-6) << i;
    }
}

TEST (VoiceOutputStage, ReleaseEndsBeforeTheSampleWhereItsLevelFallsBelowATenthOfAPercent)
{
    // Time constants of 50 ms and 0.5 s: the level falls below 0.001 after ln(1000) of them.
    for (const auto seconds : { 0.05f, 0.5f })
    {
        TailFixture fixture (0);
        fixture.stage.startRelease (seconds);
        auto block = fixture.stage.beginBlock (fixture.settings, fixture.note);
        const auto expected = (int) std::ceil (std::log (1000.0) * seconds * stageRate);

        int rendered = 0;
        auto end = VoiceOutputStage::SampleEnd::none;

        while (end == VoiceOutputStage::SampleEnd::none && rendered < 2 * expected)
        {
            auto left = 1.0f, right = 1.0f;
            end = fixture.finish (block, left, right);
            ++rendered;
        }

        EXPECT_EQ (end, VoiceOutputStage::SampleEnd::beforeSample) << seconds;
        // The level is a product of single-precision factors: its rounding moves the end by a
        // few samples in a hundred thousand.
        EXPECT_NEAR (rendered, expected, 2 + expected / 10000) << seconds;
    }
}

TEST (VoiceOutputStage, QuietRuleFadesANoteOutAfterItsWindowBelowTheThreshold)
{
    TailFixture fixture (0);
    auto block = fixture.stage.beginBlock (fixture.settings, fixture.note);
    const auto window = fixture.stage.getQuietWindowSamples();
    const auto fadeLength = fixture.stage.getEndFadeSamples();
    ASSERT_EQ (window, 1115);    // 1024 samples at 44.1 kHz, at 48 kHz
    ASSERT_EQ (fadeLength, 240); // 5 ms

    // One loud sample sets the peak at 0.2; then a level 70 dB below it, then a sample counts.
    auto left = 1.0f, right = 0.0f;
    ASSERT_EQ (fixture.finish (block, left, right), VoiceOutputStage::SampleEnd::none);

    int quiet = 0;
    for (; quiet < window; ++quiet)
    {
        auto l = 3.0e-4f, r = 3.0e-4f;
        ASSERT_EQ (fixture.finish (block, l, r), VoiceOutputStage::SampleEnd::none) << quiet;
    }

    EXPECT_EQ (block.quietSampleCount, window);
    EXPECT_EQ (block.endFadeLength, fadeLength);

    // The fade takes its length and the note ends with its last sample.
    int fading = 0;
    auto end = VoiceOutputStage::SampleEnd::none;

    while (end == VoiceOutputStage::SampleEnd::none && fading < 2 * fadeLength)
    {
        auto l = 3.0e-4f, r = 3.0e-4f;
        end = fixture.finish (block, l, r);
        ++fading;
    }

    EXPECT_EQ (end, VoiceOutputStage::SampleEnd::afterSample);
    EXPECT_EQ (fading, fadeLength);
}

TEST (VoiceOutputStage, SteadyRunsFinishExactlyAsSampleBySample)
{
    // A whole note's tone through two output stages: one finishes each steady run at once and the rest
    // sample by sample, as the fast renderer does, in a block per run; the other every sample on
    // its own in one block. The partials fall silent at the given sample (or never), with
    // highFidelity the quiet rule is off, and the air filter's cutoff settles after
    // airSeconds (none without air).
    struct Case
    {
        const char* name;
        int partialsEnd;
        bool highFidelity;
        float air = 0.0f, airSeconds = 2.0f;
    };
    const Case cases[] = {
        { "quiet rule ends the note", -1, false },
        { "partials end first", 3000, false },
        { "partials end, high fidelity", 7000, true },
        { "quiet rule ends the note, with air", -1, false, 1.0f, 0.05f },
        { "partials end first, with air", 3000, false, 0.6f, 0.03f },
        { "partials end, high fidelity, with air", 7000, true, 1.0f, 0.05f },
    };

    for (const auto& c : cases)
    {
        TailFixture runs (0, c.highFidelity), samples (0, c.highFidelity);
        for (auto* fixture : { &runs, &samples })
        {
            fixture->settings.airAbsorption = c.air;
            fixture->settings.airAbsorptionTime = c.airSeconds;
        }

        auto runBlock = runs.stage.beginBlock (runs.settings, runs.note);
        auto sampleBlock = samples.stage.beginBlock (samples.settings, samples.note);

        std::vector<float> runOut, sampleOut;
        auto runEnded = false, sampleEnded = false;
        int steadyRuns = 0;

        // Runs of the longest length and shorter ones, as a block's end cuts them.
        const int runLengths[] { VoiceOutputStage::maxRunLength, 173, 256 };

        for (int start = 0, n = 0; start < 40000 && ! (runEnded && sampleEnded); start += runLengths[n % 3], ++n)
        {
            const auto runLength = runLengths[n % 3];
            std::array<float, VoiceOutputStage::maxRunLength> left {}, right {};
            std::array<std::uint8_t, VoiceOutputStage::maxRunLength> anyActive {};
            auto activeLength = 0;

            for (int i = 0; i < runLength; ++i)
            {
                left[(size_t) i] = decayingTone (start + i);
                right[(size_t) i] = -0.5f * decayingTone (start + i);
                anyActive[(size_t) i] = c.partialsEnd < 0 || start + i < c.partialsEnd ? 1 : 0;
                activeLength += anyActive[(size_t) i];
            }

            if (! sampleEnded)
            {
                for (int i = 0; i < runLength && ! sampleEnded; ++i)
                {
                    auto l = left[(size_t) i], r = right[(size_t) i];
                    const auto end = samples.finish (sampleBlock, l, r, anyActive[(size_t) i] != 0);
                    sampleEnded = end != VoiceOutputStage::SampleEnd::none;

                    if (end != VoiceOutputStage::SampleEnd::beforeSample)
                        sampleOut.insert (sampleOut.end(), { l, r });
                }
            }

            if (! runEnded)
            {
                runs.stage.endBlock (runBlock);
                runBlock = runs.stage.beginBlock (runs.settings, runs.note);
                auto first = 0;

                if (runs.stage.isSteady (runBlock))
                {
                    ++steadyRuns;
                    std::array<float, VoiceOutputStage::maxRunLength> outLeft {}, outRight {};
                    first = runs.stage.finishSteadyRun (runBlock, left.data(), right.data(), activeLength, outLeft.data(),
                                                        outRight.data(), runLength, runEnded);
                    for (int i = 0; i < first; ++i)
                        runOut.insert (runOut.end(), { outLeft[(size_t) i], outRight[(size_t) i] });

                    // The samples it leaves to the per-sample path stay as they were, in and out.
                    for (int i = first; i < runLength; ++i)
                    {
                        EXPECT_EQ (outLeft[(size_t) i], 0.0f) << c.name << ", sample " << start + i;
                        EXPECT_EQ (outRight[(size_t) i], 0.0f) << c.name << ", sample " << start + i;
                        EXPECT_EQ (left[(size_t) i], decayingTone (start + i)) << c.name << ", sample " << start + i;
                    }
                }

                for (int i = first; i < runLength && ! runEnded; ++i)
                {
                    auto l = left[(size_t) i], r = right[(size_t) i];
                    const auto end = runs.finish (runBlock, l, r, anyActive[(size_t) i] != 0);
                    runEnded = end != VoiceOutputStage::SampleEnd::none;

                    if (end != VoiceOutputStage::SampleEnd::beforeSample)
                        runOut.insert (runOut.end(), { l, r });
                }
            }
        }

        EXPECT_TRUE (runEnded && sampleEnded) << c.name;
        EXPECT_GT (steadyRuns, 5) << c.name;
        EXPECT_EQ (runOut, sampleOut) << c.name;
        EXPECT_EQ (runBlock.sampleCount, sampleBlock.sampleCount) << c.name;
        EXPECT_EQ (runBlock.quietSampleCount, sampleBlock.quietSampleCount) << c.name;
        EXPECT_EQ (runBlock.peakLevel, sampleBlock.peakLevel) << c.name;
        EXPECT_EQ (runBlock.airSampleCount, sampleBlock.airSampleCount) << c.name;
        EXPECT_EQ (runBlock.airStates, sampleBlock.airStates) << c.name;

        if (c.partialsEnd >= 0)
            EXPECT_EQ (runBlock.sampleCount, c.partialsEnd + 1) << c.name;
        else
            EXPECT_GT (runBlock.endFadeLength, 0) << c.name;
    }
}

} // namespace zelvane
