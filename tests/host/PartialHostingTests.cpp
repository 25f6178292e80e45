// The bell's partials heard through the built bundle, as a musician plays it in a host: the pitch
// wheel bends a held note, a top note sounds no partial folded back from above half the sample
// rate, and the drive folds none of its products back either.

#include <gtest/gtest.h>

#include "ExpectedParameters.h"
#include "FrequencyPeaks.h"
#include "HostedPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace zelvane
{

namespace
{
constexpr std::array<double, 8> bellRatios { 0.5, 1.0, 2.4, 3.0, 4.0, 5.2, 6.0, 8.0 };

double equalTempered (int note) { return 440.0 * std::exp2 ((note - 69) / 12.0); }

/** The left channel of numSamples of the default sound at this rate, with the given MIDI
        events at the start of the blocks they fall in and the given parameters set (by ID, in
        their own range of 0 to 1). */
std::vector<float> play (double sampleRate, int numSamples, const std::multimap<int, juce::MidiMessage>& events,
                         const std::map<juce::String, float>& settings = {})
{
    constexpr int blockSize = 512;
    auto instance = HostedPlugin::create (sampleRate, blockSize);
    std::vector<float> out;

    if (instance == nullptr)
        return out;

    const auto own = HostedPlugin::ownParameters (*instance);

    for (size_t i = 0; i < expectedParameters.size() && (int) i < own.size(); ++i)
        if (const auto found = settings.find (expectedParameters[i].id); found != settings.end())
            own[(int) i]->setValueNotifyingHost (found->second);

    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        juce::MidiBuffer midi;
        for (auto it = events.lower_bound (done); it != events.end() && it->first < done + blockSize; ++it)
            midi.addEvent (it->second, it->first - done);

        instance->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    instance->releaseResources();
    return out;
}

/** The level of the strongest peak within toleranceHz of hz, or -infinity when there is none. */
double peakLevelNear (const std::vector<spectrum::Peak>& peaks, double hz, double toleranceHz)
{
    auto level = -std::numeric_limits<double>::infinity();
    for (const auto& p : peaks)
        if (std::abs (p.hz - hz) <= toleranceHz)
            level = std::max (level, p.decibels);
    return level;
}
}

TEST (PartialHosting, AHeldNoteBendsToTheWheel)
{
    // Note 69 held, the wheel pushed fully up after 0.3 s with the default bend range of two
    // semitones: a second later the bell sounds at 493.9 Hz and its partials, not at 440 Hz.
    constexpr double rate = 48000.0;
    const std::multimap<int, juce::MidiMessage> events { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                                         { 14400, juce::MidiMessage::pitchWheel (1, 16383) } };
    const auto out = play (rate, 48000 + 16384, events);
    ASSERT_EQ (out.size(), (size_t) (48128 + 16384));

    // Bins of 2.9 Hz: a peak lies within 4 Hz of its partial. The reverb still rings with the
    // unbent note a little, well below the bent one.
    const auto peaks = spectrum::peaks (out.data() + 48000, 16384, rate, -60.0);
    const auto bent = 440.0 * std::exp2 (2.0 / 12.0 * 8191.0 / 8192.0);
    EXPECT_NEAR (bent, 493.9, 0.05);

    for (const auto ratio : { 0.5, 1.0, 2.4, 3.0 })
    {
        const auto atBent = peakLevelNear (peaks, ratio * bent, 4.0);
        EXPECT_GT (atBent, -30.0) << ratio * bent << " Hz";
        EXPECT_GT (atBent - peakLevelNear (peaks, ratio * 440.0, 4.0), 15.0) << ratio * 440.0 << " Hz";
    }
}

TEST (PartialHosting, TopNotesHoldNoPeakWhereNoPartialCanBe)
{
    struct Case
    {
        int note;
        double rate;
    };

    for (const auto& c : { Case { 127, 48000.0 }, Case { 120, 44100.0 } })
    {
        SCOPED_TRACE ("note " + std::to_string (c.note) + " at " + std::to_string ((int) c.rate) + " Hz");
        const std::multimap<int, juce::MidiMessage> events { { 0, juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 100) } };
        const auto out = play (c.rate, 4096 + 16384, events);
        ASSERT_GE (out.size(), (size_t) (4096 + 16384));

        std::vector<double> partials;
        for (const auto ratio : bellRatios)
            if (ratio * equalTempered (c.note) < c.rate / 2.0)
                partials.push_back (ratio * equalTempered (c.note));

        const auto peaks = spectrum::peaks (out.data() + 4096, 16384, c.rate, -60.0);
        ASSERT_GT (peakLevelNear (peaks, equalTempered (c.note), 0.01 * equalTempered (c.note)), -20.0);

        for (const auto& peak : spectrum::peaksAwayFrom (peaks, partials, 0.01))
            ADD_FAILURE() << "a peak at " << peak.hz << " Hz (" << peak.decibels << " dB) where no partial of the bell can be";
    }
}

TEST (PartialHosting, FullDriveOnTopNotesFoldsNothingBack)
{
    // Nonlinear 1 on keys 96 and 104 at velocity 127, with the sub and octave layers, shimmer,
    // humanize and reverb off. The partials (bell ratios) and every product of them below half the
    // rate share a grid of a tenth of the fundamental; a product above it folds back between the
    // grid's lines, 60 Hz or more from them at these rates.
    for (const auto note : { 96, 104 })
    {
        for (const auto rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE ("note " + std::to_string (note) + " at " + std::to_string ((int) rate) + " Hz");
            const std::map<juce::String, float> settings { { "nonlinearEffects", 1.0f }, { "octaveBlendSub", 0.0f }, { "octaveBlendOct", 0.0f }, { "shimmer", 0.0f }, { "humanize", 0.0f }, { "reverbMix", 0.0f } };
            const std::multimap<int, juce::MidiMessage> events { { 0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 127) } };
            constexpr int n = 32768;
            const auto skip = (int) (0.1 * rate);
            const auto out = play (rate, skip + n, events, settings);
            ASSERT_GE (out.size(), (size_t) (skip + n));

            std::vector<double> partials;
            for (const auto ratio : bellRatios)
                if (ratio * equalTempered (note) < rate / 2.0)
                    partials.push_back (ratio * equalTempered (note));

            const auto expected = spectrum::products (partials, 9, rate / 2.0);
            const auto peaks = spectrum::peaks (out.data() + skip, n, rate, -60.0);
            ASSERT_GT (peaks.size(), 10u);

            // A Hann window's side lobes 15 Hz (ten bins) from the strongest peak lie below -60 dB.
            for (const auto& peak : peaks)
                if (std::none_of (expected.begin(), expected.end(), [&] (double hz)
                                  { return std::abs (hz - peak.hz) <= 15.0; }))
                    ADD_FAILURE() << "folded back: " << peak.hz << " Hz at " << peak.decibels << " dB";
        }
    }
}

} // namespace zelvane
