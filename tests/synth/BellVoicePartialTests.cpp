// The partials' pitch and life through the voice, with both renderers: the pitch wheel bends a
// sounding note, a partial sounds only below half the sample rate, and a quiet partial that
// blooms swells before it may fall silent.

#include "BellVoiceTestSupport.h"
#include "FrequencyPeaks.h"
#include "TuningEngineTestAccess.h"

#include <algorithm>
#include <limits>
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

const char* nameOf (Renderer r) { return r == Renderer::fast ? "Fast" : "Reference"; }

void PrintTo (Renderer r, std::ostream* out) { *out << nameOf (r) << " renderer"; }

void renderInto (VoiceHarness& harness, Renderer renderer, juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (renderer == Renderer::fast)
        harness.voice.renderNextBlock (buffer, 0, numSamples);
    else
        harness.voice.renderNextBlockReference (buffer, 0, numSamples);
}

/** The left channel of numSamples more of the note, rendered in blocks of 512. */
std::vector<float> renderLeft (VoiceHarness& harness, Renderer renderer, int numSamples)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);

    for (int done = 0; done < numSamples; done += 512)
    {
        const auto length = std::min (512, numSamples - done);
        buffer.clear();
        renderInto (harness, renderer, buffer, length);
        std::copy_n (buffer.getReadPointer (0), length, out.begin() + done);
    }

    return out;
}

/** Starts a note as the synthesiser does, with the channel's wheel where it stands. */
void startWithWheel (VoiceHarness& harness, int note, float velocity, int wheel)
{
    harness.voice.getOwnRandomSource().setSeeds (VoiceHarness::seed, VoiceHarness::shimmerSeed);
    harness.voice.startNote (note, velocity, harness.sound.get(), wheel);
}

/** The pitch ratio at which the next sample moves the given partial, read from its phase step. */
double nextStepRatio (VoiceHarness& harness, Renderer renderer, int slot = 0, int k = 1)
{
    juce::AudioBuffer<float> buffer (2, 1);
    const auto& partial = harness.probe.partial (slot, k);
    const auto before = (double) partial.phase;
    renderInto (harness, renderer, buffer, 1);
    auto step = (double) partial.phase - before;
    if (step < 0.0)
        step += 1.0;
    return step / partial.phaseIncrement;
}

double bendRatio (int wheel, double rangeSemitones)
{
    return std::exp2 ((wheel - 8192) / 8192.0 * rangeSemitones / 12.0);
}

constexpr std::array<double, numBellPartials> bellPartialRatios { 0.5, 1.0, 2.4, 3.0, 4.0, 5.2, 6.0, 8.0 };

/** Every partial frequency of a bell at this fundamental that lies below half the rate. */
std::vector<double> partialsBelowHalfTheRate (double fundamental, double sampleRate)
{
    std::vector<double> below;
    for (const auto ratio : bellPartialRatios)
        if (ratio * fundamental < sampleRate / 2.0)
            below.push_back (ratio * fundamental);
    return below;
}

double equalTempered (int note) { return 440.0 * std::exp2 ((note - 69) / 12.0); }

class PartialsWith : public ::testing::TestWithParam<Renderer>
{
};

std::string rendererName (const ::testing::TestParamInfo<Renderer>& param) { return nameOf (param.param); }
}

//==============================================================================
TEST_P (PartialsWith, PitchWheelBendsEveryPartialOfTheSoundingNote)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        int wheel;
        float range;
    };
    const Case cases[] = { { 16383, 2.0f }, { 0, 2.0f }, { 16383, 7.0f }, { 12288, 9.0f }, { 0, 48.0f } };

    for (const auto& c : cases)
    {
        TuningEngine engine;
        engine.setPitchBendRange (c.range);
        VoiceHarness harness (VoiceSettings::plain(), rate, &engine);
        harness.start (69, 0.9f);
        renderLeft (harness, GetParam(), (int) (0.3 * rate));
        harness.voice.pitchWheelMoved (c.wheel);
        const auto settled = renderLeft (harness, GetParam(), (int) (0.2 * rate) + 8192);
        const auto* window = settled.data() + (settled.size() - 8192);

        const auto ratio = bendRatio (c.wheel, c.range);
        std::vector<double> bent;
        for (const auto r : bellPartialRatios)
            bent.push_back (440.0 * r * ratio);

        for (int k = 0; k < 4; ++k)
        {
            // Compare each of the lower partials at the bent and the unbent pitch, unless another
            // bent partial sits near the unbent one.
            const auto unbentHz = 440.0 * bellPartialRatios[(size_t) k];
            if (std::any_of (bent.begin(), bent.end(), [&] (double hz)
                             { return std::abs (hz - unbentHz) < 0.05 * unbentHz; }))
                continue;

            const auto atBent = toneMagnitude (window, 8192, bent[(size_t) k], rate);
            const auto atUnbent = toneMagnitude (window, 8192, unbentHz, rate);
            EXPECT_GT (atBent, 30.0 * atUnbent) << "wheel " << c.wheel << " range " << c.range << " partial " << k;
        }
    }
}

TEST_P (PartialsWith, PitchWheelGlidesToItsNewPositionOverAFewMilliseconds)
{
    constexpr double rate = 48000.0;
    VoiceHarness harness (VoiceSettings::plain(), rate); // no tuning engine: a range of 2 semitones
    harness.start (69, 0.9f);
    renderLeft (harness, GetParam(), 256);
    EXPECT_NEAR (nextStepRatio (harness, GetParam()), 1.0, 1e-4);

    harness.voice.pitchWheelMoved (16383);
    const auto target = bendRatio (16383, 2.0);
    std::vector<double> ratios;
    for (int i = 0; i < (int) (0.03 * rate); ++i)
        ratios.push_back (nextStepRatio (harness, GetParam()));

    // No jump: the first sample has moved only a little of the way, and no sample moves faster
    // than a glide of 2 ms would.
    EXPECT_LT (ratios.front(), 1.0 + 0.1 * (target - 1.0));
    auto largestStep = 0.0;
    for (size_t i = 1; i < ratios.size(); ++i)
    {
        largestStep = std::max (largestStep, ratios[i] - ratios[i - 1]);
        EXPECT_GT (ratios[i], ratios[i - 1] - 1e-4) << i;
    }
    EXPECT_LT (largestStep, (target - 1.0) / (0.002 * rate));

    // Within 20 ms the partials sound at the bent pitch, and stay there.
    for (auto i = (size_t) (0.02 * rate); i < ratios.size(); ++i)
        ASSERT_NEAR (ratios[i], target, 1e-4) << i;

    // A change of the bend range while the wheel stands still moves the note too.
    TuningEngine engine;
    VoiceHarness ranged (VoiceSettings::plain(), rate, &engine);
    startWithWheel (ranged, 69, 0.9f, 16383);
    EXPECT_NEAR (nextStepRatio (ranged, GetParam()), bendRatio (16383, 2.0), 1e-4);
    engine.setPitchBendRange (12.0f);
    renderLeft (ranged, GetParam(), (int) (0.02 * rate));
    EXPECT_NEAR (nextStepRatio (ranged, GetParam()), bendRatio (16383, 12.0), 1e-4);
}

TEST_P (PartialsWith, NoteStartedWithTheWheelOffCentreStartsBent)
{
    // Through the synthesiser, as the processor plays: the wheel moves while nothing sounds,
    // then the key is struck, and struck again while it still rings.
    constexpr double rate = 48000.0;
    TuningEngine engine;
    juce::Synthesiser synth;
    auto* voice = new BellVoice (&engine);
    voice->prepare (rate);
    VoiceSettings::plain().applyTo (*voice);
    synth.addVoice (voice);
    synth.addSound (new BellSound());
    synth.setCurrentPlaybackSampleRate (rate);

    // The fast renderer is the synthesiser's; for the reference one the synthesiser only takes the
    // events (all at the block's start here) and the voice renders by hand.
    const auto renderBlocks = [&] (juce::MidiBuffer& midi, int numSamples)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);

        for (int done = 0; done < numSamples; done += 512)
        {
            buffer.clear();

            if (GetParam() == Renderer::fast)
            {
                synth.renderNextBlock (buffer, midi, 0, 512);
            }
            else
            {
                juce::AudioBuffer<float> noChannels (0, 512); // the events only: nothing renders
                synth.renderNextBlock (noChannels, midi, 0, 512);
                voice->renderNextBlockReference (buffer, 0, 512);
            }

            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }

        return out;
    };

    const auto bentHz = 440.0 * bendRatio (0, 2.0);
    const auto soundsBent = [&] (const std::vector<float>& out)
    {
        const auto* window = out.data() + (out.size() - 8192);
        return toneMagnitude (window, 8192, bentHz, rate) > 30.0 * toneMagnitude (window, 8192, 440.0, rate);
    };

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 0), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.9f), 0);
    EXPECT_TRUE (soundsBent (renderBlocks (midi, 24576)));
    EXPECT_NEAR (engine.getFrequencyForNote (69), bentHz, 1e-6); // what the editor lists

    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.9f), 0);
    EXPECT_TRUE (soundsBent (renderBlocks (midi, 24576)));
    EXPECT_NEAR (engine.getFrequencyForNote (69), bentHz, 1e-6);

    // The wheel of another channel leaves the note alone.
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 16383), 0);
    EXPECT_TRUE (soundsBent (renderBlocks (midi, 24576)));
}

TEST_P (PartialsWith, ABendRangeThatIsNoNumberBendsByTheDefaultRange)
{
    TuningEngine engine;
    TuningEngineTestAccess::setRawPitchBendRange (engine, std::numeric_limits<float>::quiet_NaN()); // as a damaged stored state may leave it
    VoiceHarness harness (VoiceSettings::plain(), 48000.0, &engine);
    startWithWheel (harness, 69, 0.9f, 16383);
    EXPECT_NEAR (nextStepRatio (harness, GetParam()), bendRatio (16383, 2.0), 1e-4);

    const auto out = renderLeft (harness, GetParam(), 4800);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x)
                              { return std::isfinite (x); }));
}

TEST_P (PartialsWith, AStaleBendOfTheKeyIsReplacedByTheWheel)
{
    TuningEngine engine;
    engine.setNoteBend (64, 0.5f); // left by an earlier note that died away without a note-off
    VoiceHarness harness (VoiceSettings::plain(), 48000.0, &engine);
    startWithWheel (harness, 64, 0.9f, 8192);

    EXPECT_EQ (TuningEngineTestAccess::noteBend (engine, 64), TuningEngine::noBend);
    EXPECT_NEAR (nextStepRatio (harness, GetParam()), 1.0, 1e-4);
    EXPECT_NEAR (harness.probe.partial (0, 1).frequency, engine.getFrequencyForNote (64), 1e-3);
}

//==============================================================================
namespace
{
struct TopNoteCase
{
    const char* name;
    int note;
    double rate;
    int octaveLayers; // 0 none, 1 the octave layer above as well
};

void PrintTo (const TopNoteCase& c, std::ostream* out) { *out << c.name; }
}

class TopNotes : public ::testing::TestWithParam<std::tuple<TopNoteCase, Renderer>>
{
};

TEST_P (TopNotes, SoundOnlyPartialsBelowHalfTheSampleRate)
{
    const auto& [c, renderer] = GetParam();
    auto settings = VoiceSettings::plain();
    settings.octaveBlendOct = c.octaveLayers > 0 ? 1.0f : 0.0f;
    VoiceHarness harness (settings, c.rate);
    harness.start (c.note, 0.9f);

    // Past the strike click, whose band-passes ring only at partials below half the rate anyway.
    const auto n = c.rate > 100000.0 ? 32768 : 8192;
    const auto out = renderLeft (harness, renderer, (int) (0.1 * c.rate) + n);

    auto allowed = partialsBelowHalfTheRate (equalTempered (c.note), c.rate);
    if (c.octaveLayers > 0)
        for (const auto hz : partialsBelowHalfTheRate (2.0 * equalTempered (c.note), c.rate))
            allowed.push_back (hz);

    // The octave layer's partials wander up to about 17 cents off theirs: 2 % covers that.
    const auto found = spectrum::peaks (out.data() + (out.size() - (size_t) n), n, c.rate, -60.0);
    ASSERT_FALSE (found.empty());
    for (const auto& peak : spectrum::peaksAwayFrom (found, allowed, 0.02))
        ADD_FAILURE() << c.name << ": a peak at " << peak.hz << " Hz (" << peak.decibels << " dB) where no partial can be";
}

INSTANTIATE_TEST_SUITE_P (BellVoice, TopNotes,
                          ::testing::Combine (::testing::Values (TopNoteCase { "note 127 at 48 kHz", 127, 48000.0, 0 },
                                                                 TopNoteCase { "note 120 at 44.1 kHz", 120, 44100.0, 0 },
                                                                 TopNoteCase { "note 108 with its octave layer at 44.1 kHz", 108, 44100.0, 1 },
                                                                 TopNoteCase { "note 127 at 192 kHz", 127, 192000.0, 0 }),
                                              ::testing::Values (Renderer::fast, Renderer::reference)),
                          [] (const ::testing::TestParamInfo<std::tuple<TopNoteCase, Renderer>>& param)
                          { return juce::String (std::get<0> (param.param).name).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '_').toStdString() + "_" + nameOf (std::get<1> (param.param)); });

TEST_P (PartialsWith, APartialThatABendMovesPastHalfTheRateFadesOutAndBackIn)
{
    // Note 101's top partial (8 x 2794 Hz) sits just below 24 kHz; two semitones up take it past.
    constexpr double rate = 48000.0;
    auto settings = VoiceSettings::plain();
    settings.strikeTime = 5.0f;
    VoiceHarness harness (settings, rate);
    harness.start (101, 1.0f);
    renderLeft (harness, GetParam(), (int) (0.02 * rate));
    ASSERT_TRUE (harness.probe.partial (0, 7).active);
    ASSERT_EQ (harness.probe.partial (0, 7).nyquistGain, 1.0f);

    const auto followGain = [&] (int numSamples)
    {
        std::vector<float> gains;
        for (int i = 0; i < numSamples; ++i)
        {
            nextStepRatio (harness, GetParam());
            gains.push_back (harness.probe.partial (0, 7).nyquistGain);
            EXPECT_EQ (harness.probe.partial (0, 6).nyquistGain, 1.0f); // 6 x 2794 Hz stays below
        }
        return gains;
    };

    const auto largestChange = [] (const std::vector<float>& gains)
    {
        auto largest = 0.0f;
        for (size_t i = 1; i < gains.size(); ++i)
            largest = std::max (largest, std::abs (gains[i] - gains[i - 1]));
        return largest;
    };

    harness.voice.pitchWheelMoved (16383);
    const auto out = followGain ((int) (0.02 * rate));
    EXPECT_EQ (out.back(), 0.0f);
    EXPECT_LE (largestChange (out), 1.0f / (0.0015f * (float) rate)) << "faded in under 1.5 ms";

    // Bent, the note holds no peak where no partial below half the rate can be.
    const auto bentOut = renderLeft (harness, GetParam(), 8192);
    const auto allowed = partialsBelowHalfTheRate (equalTempered (101) * bendRatio (16383, 2.0), rate);
    ASSERT_EQ (allowed.size(), 7u);
    for (const auto& peak : spectrum::peaksAwayFrom (spectrum::peaks (bentOut.data(), 8192, rate, -60.0), allowed, 0.01))
        ADD_FAILURE() << "a peak at " << peak.hz << " Hz (" << peak.decibels << " dB) where no partial can be";

    harness.voice.pitchWheelMoved (8192);
    const auto back = followGain ((int) (0.02 * rate));
    EXPECT_EQ (back.back(), 1.0f);
    EXPECT_LE (largestChange (back), 1.0f / (0.0015f * (float) rate));
}

TEST_P (PartialsWith, AQuietBloomingPartialSwellsInsteadOfFallingSilent)
{
    // At velocity 0.15 the top partial's target is a few thousandths; a deep bloom starts it at a
    // tenth of that, below 0.001, the level at which a partial was once retired on the spot.
    constexpr double rate = 48000.0;
    auto blooming = VoiceSettings::plain();
    blooming.bloomAmount = 1.0f;
    blooming.bloomSpeed = 0.0f; // the top band swells over 50 ms
    auto steady = blooming;
    steady.bloomAmount = 0.0f;

    VoiceHarness bloomed (blooming, rate), unbloomed (steady, rate);
    bloomed.start (69, 0.15f);
    unbloomed.start (69, 0.15f);
    const auto& partial = bloomed.probe.partial (0, 7);
    ASSERT_LE (partial.amplitude, 0.001f);
    ASSERT_GT (partial.bloomTarget, 0.001f);

    const auto start = (int) (0.1 * rate);
    const auto a = renderLeft (bloomed, GetParam(), start + 4096);
    const auto b = renderLeft (unbloomed, GetParam(), start + 4096);
    EXPECT_TRUE (partial.active);
    EXPECT_GT (partial.amplitude, 0.001f);

    // Once swollen it sounds at least as strongly as without bloom (which began decaying sooner).
    const auto hz = 8.0 * 440.0;
    EXPECT_GT (toneMagnitude (a.data() + start, 4096, hz, rate), 0.9 * toneMagnitude (b.data() + start, 4096, hz, rate));
}

INSTANTIATE_TEST_SUITE_P (BellVoice, PartialsWith, ::testing::Values (Renderer::fast, Renderer::reference), rendererName);

} // namespace zelvane
