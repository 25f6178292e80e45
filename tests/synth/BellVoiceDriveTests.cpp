// The drive (Nonlinear) through the voice, with both renderers: at 44.1 and 48 kHz its shaper
// folds nothing back from above half the sample rate, the products it makes below sound as they
// do at 192 kHz, and a driven note still fades out and ends on time and crosses over without a
// gap when the drive comes on while it sounds.

#include "BellVoiceTestSupport.h"
#include "FrequencyPeaks.h"
#include "StepMeasure.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zelvane
{

namespace
{
enum class Renderer
{
    fast,
    reference
};

/** The left channel of numSamples more of the note, rendered in blocks of up to blockSize. */
std::vector<float> renderLeft (VoiceHarness& harness, Renderer renderer, int numSamples, int blockSize = 512)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - done);
        buffer.clear();

        if (renderer == Renderer::fast)
            harness.voice.renderNextBlock (buffer, 0, length);
        else
            harness.voice.renderNextBlockReference (buffer, 0, length);

        std::copy_n (buffer.getReadPointer (0), length, out.begin() + done);
    }

    return out;
}

/** The main layer's sounding partials below half the rate. */
std::vector<double> soundingPartials (const VoiceHarness& harness, double rate)
{
    std::vector<double> hz;
    for (const auto& partial : harness.probe.mainLayer()[0].partials)
        if (partial.active && partial.frequency < rate / 2.0)
            hz.push_back (partial.frequency);
    return hz;
}

VoiceSettings fullDrive()
{
    auto s = VoiceSettings::plain(); // no shimmer, no humanize; one slot, no sub or octave layer
    s.nonlinearEffects = 1.0f;
    return s;
}

/** A held note's spectrum from 0.1 s on, over 0.68 s whatever the rate (bins of 1.46 Hz). */
struct DrivenNote
{
    DrivenNote (int note, double sampleRate, Renderer renderer) : rate (sampleRate), harness (fullDrive(), sampleRate)
    {
        harness.start (note, 1.0f);
        const auto skip = (int) (0.1 * rate);
        const auto out = renderLeft (harness, renderer, skip + length());
        peaks = spectrum::peaks (out.data() + skip, length(), rate, -60.0);
    }

    int length() const { return rate > 100000.0 ? 131072 : 32768; }

    double rate;
    VoiceHarness harness;
    std::vector<spectrum::Peak> peaks; // no more than 60 dB below the strongest
};

struct DriveCase
{
    int note;
    double rate;
    Renderer renderer;
};

std::string nameOf (const ::testing::TestParamInfo<DriveCase>& info)
{
    const auto& c = info.param;
    return "note_" + std::to_string (c.note) + "_at_" + std::to_string ((int) c.rate) + "_Hz_"
           + (c.renderer == Renderer::fast ? "Fast" : "Reference");
}

void PrintTo (const DriveCase& c, std::ostream* out)
{
    *out << "note " << c.note << " at " << c.rate << " Hz, " << (c.renderer == Renderer::fast ? "fast" : "reference") << " renderer";
}

class DriveAtTheUsualRates : public ::testing::TestWithParam<DriveCase>
{
};
}

TEST_P (DriveAtTheUsualRates, FoldsNothingBackAndItsProductsSoundAsAt192Kilohertz)
{
    // Full drive on the top notes at velocity 127. The partials (bell ratios) share a grid
    // of a tenth of the fundamental, and so does every product of them below half the rate; a
    // product above it folds back between the grid's lines, 60 Hz or more from them here.
    const auto& c = GetParam();
    const DrivenNote driven (c.note, c.rate, c.renderer);
    const auto expected = spectrum::products (soundingPartials (driven.harness, c.rate), 9, c.rate / 2.0);
    ASSERT_GT (driven.peaks.size(), 10u);

    // A Hann window's side lobes 15 Hz (ten bins) from the strongest peak lie below -60 dB.
    constexpr double toleranceHz = 15.0;

    for (const auto& peak : driven.peaks)
        if (std::none_of (expected.begin(), expected.end(), [&] (double hz)
                          { return std::abs (hz - peak.hz) <= toleranceHz; }))
            ADD_FAILURE() << "folded back: " << peak.hz << " Hz at " << peak.decibels << " dB";

    // The shaper's own sound: its stronger products as loud as at 192 kHz, where nothing folds
    // back. The filters soften a partial above 0.42 of the rate (note 104's top one at 44.1 kHz),
    // and its products with it; such a note is not compared.
    const auto partials = soundingPartials (driven.harness, c.rate);
    if (*std::max_element (partials.begin(), partials.end()) > 0.42 * c.rate)
        return;

    const DrivenNote reference (c.note, 192000.0, c.renderer);
    auto compared = 0;

    for (const auto& peak : driven.peaks)
    {
        if (peak.hz > 0.42 * c.rate || peak.decibels < -40.0)
            continue;

        const auto found = std::find_if (reference.peaks.begin(), reference.peaks.end(), [&] (const spectrum::Peak& p)
                                         { return std::abs (p.hz - peak.hz) <= 2.0; });
        ASSERT_NE (found, reference.peaks.end()) << peak.hz << " Hz is missing at 192 kHz";
        EXPECT_NEAR (found->decibels, peak.decibels, 1.0) << peak.hz << " Hz";
        ++compared;
    }

    EXPECT_GT (compared, 10);
}

INSTANTIATE_TEST_SUITE_P (BellVoice, DriveAtTheUsualRates,
                          ::testing::Values (DriveCase { 96, 44100.0, Renderer::fast }, DriveCase { 96, 48000.0, Renderer::fast },
                                             DriveCase { 104, 44100.0, Renderer::fast }, DriveCase { 104, 48000.0, Renderer::fast },
                                             DriveCase { 104, 44100.0, Renderer::reference },
                                             DriveCase { 104, 48000.0, Renderer::reference }),
                          nameOf);

TEST (BellVoiceDrive, AtTheHighestRatesTheShaperRunsOnTheSamplesThemselves)
{
    // Where nothing folds back the drive stays what it was: tanh(3x) / 3 of each sample, with the
    // normalisation after it (0.2 for one slot and no layers, output gain 0 dB). The clean note
    // divided back by the normalisation gives the shaper's input to within a rounding, which the
    // shaper (slope at most 1) passes on: a few ulps of the output.
    const auto plain = VoiceSettings::plain();

    for (const auto rate : { 88200.0, 192000.0 })
    {
        VoiceHarness clean (plain, rate), driven (fullDrive(), rate);
        clean.start (96, 1.0f);
        driven.start (96, 1.0f);
        const auto x = renderLeft (clean, Renderer::reference, 16384);
        const auto y = renderLeft (driven, Renderer::reference, 16384);
        EXPECT_EQ (driven.probe.outputStage().getDriveLatency(), 0);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto expected = 0.2f * (std::tanh (3.0f * (x[i] / 0.2f)) / 3.0f);
            ASSERT_NEAR (y[i], expected, 4.0e-8f) << rate << " Hz, sample " << i;
        }
    }
}

TEST (BellVoiceDrive, ADrivenNoteFadesOutAndEndsOnTime)
{
    // The drive's filters hold a few dozen samples at 44.1 and 48 kHz: they come out before a
    // note ends. Ended at once, the fade still takes its 5 ms; released, the note rings down.
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto release : { false, true })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + (release ? " Hz, released" : " Hz, faded out"));
            VoiceHarness harness (fullDrive(), rate);
            harness.start (72, 1.0f);
            const auto peak = peakOf (renderLeft (harness, Renderer::fast, (int) (0.2 * rate)));

            if (release)
                harness.voice.stopNote (0.0f, false);
            else
                harness.voice.fadeOutNow();

            const auto startCount = harness.probe.sampleCount();
            std::vector<float> tail;

            while (harness.probe.noteActive() && tail.size() < (size_t) rate)
            {
                const auto sample = renderLeft (harness, Renderer::fast, 1, 1);
                if (harness.probe.noteActive() || harness.probe.sampleCount() > startCount + (int) tail.size())
                    tail.push_back (sample[0]);
            }

            ASSERT_FALSE (harness.probe.noteActive());
            ASSERT_GT (tail.size(), 2u);

            if (! release)
            {
                EXPECT_EQ (harness.probe.sampleCount() - startCount, harness.probe.outputStage().getEndFadeSamples());
            }

            // The last samples lie far below the note; a pipeline cut short would end on a step.
            EXPECT_LT (std::abs (tail.back()), 1.0e-4f * peak);
            EXPECT_LT (std::abs (tail[tail.size() - 2]), 1.0e-4f * peak);
        }
    }
}

TEST (BellVoiceDrive, TurningTheDriveOnWhileANoteSoundsLeavesNoGap)
{
    // The drive's pipeline starts empty: the note crosses over to it once it has filled.
    constexpr double rate = 48000.0;
    auto settings = VoiceSettings::plain();
    settings.highFidelity = true;
    VoiceHarness harness (settings, rate);
    harness.start (72, 1.0f);
    auto out = renderLeft (harness, Renderer::fast, 24576);

    settings.nonlinearEffects = 0.5f;
    settings.applyTo (harness.voice);
    const auto after = renderLeft (harness, Renderer::fast, 4096);
    out.insert (out.end(), after.begin(), after.end());

    EXPECT_EQ (harness.probe.outputStage().getDriveLatency(), 47);
    EXPECT_LT (largestStepAgainstSlope (out, 20000, 24576 + 1024, 64), 6.0);
}

} // namespace zelvane
