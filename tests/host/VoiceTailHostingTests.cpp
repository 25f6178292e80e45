// The ends and edges of notes through the built bundle, as a musician meets them in a host: a soft
// note and a low note at 48 and 192 kHz, velocity 1 on every factory preset, the end of a note,
// and an Output jump, a stolen voice, All Sound Off and knobs turned while notes ring, none of
// which may click. The reverb is off where a step is measured, so that it neither hides a click
// nor adds its own tail.

#include <gtest/gtest.h>

#include "ExpectedParameters.h"
#include "FrequencyPeaks.h"
#include "HostedPlugin.h"
#include "StepMeasure.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace zelvane
{

namespace
{
/** One hosted instance, prepared, with its parameters reachable by ID and its left output recorded. */
struct Player
{
    explicit Player (double rate, int blockSize = 512) : sampleRate (rate), buffer (2, blockSize)
    {
        instance = HostedPlugin::create (rate, blockSize);

        if (instance == nullptr)
            return;

        const auto own = HostedPlugin::ownParameters (*instance);

        for (size_t i = 0; i < expectedParameters.size() && (int) i < own.size(); ++i)
            byID[expectedParameters[i].id] = own[(int) i];

        instance->prepareToPlay (rate, blockSize);
    }

    ~Player()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    void setNormalised (const juce::String& id, float value)
    {
        if (auto* parameter = byID[id])
            parameter->setValueNotifyingHost (value);
    }

    /** Linear parameters from their own range. */
    void set (const juce::String& id, float value, float low = 0.0f, float high = 1.0f)
    {
        setNormalised (id, (value - low) / (high - low));
    }

    void setOutputDecibels (float decibels) { set ("outputGain", decibels, -24.0f, 12.0f); }

    /** Renders blocks with the given MIDI in the first; appends the left channel to `left`. */
    void play (int numBlocks, juce::MidiBuffer midi = {})
    {
        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            midi.clear();
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
    }

    int blocksIn (double seconds) const { return (int) std::ceil (seconds * sampleRate / buffer.getNumSamples()); }

    double sampleRate;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::map<juce::String, juce::AudioProcessorParameter*> byID;
    std::vector<float> left;
};

juce::MidiBuffer noteOn (int note, int velocity, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), 0);
    return midi;
}

juce::MidiBuffer controller (int number, int value, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
    return midi;
}

float peakOf (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    auto peak = 0.0f;
    for (auto i = from; i < std::min (to, samples.size()); ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

/** Seconds from the start until the signal last rises above the level. */
double lastAbove (const std::vector<float>& samples, float level, double sampleRate)
{
    for (auto i = samples.size(); i-- > 0;)
        if (std::abs (samples[i]) > level)
            return (double) i / sampleRate;
    return 0.0;
}

double decibels (double x) { return 20.0 * std::log10 (x); }
} // namespace

TEST (VoiceTailHosting, ASoftNoteAndALowNoteSoundAlikeAt48And192Kilohertz)
{
    struct Case
    {
        const char* name;
        float mallet;
        int note;
        int velocity;
        double seconds;
    };
    const Case cases[] = {
        { "soft mallet, velocity 64", 0.0f, 60, 64, 0.5 },
        { "C1, velocity 100", 0.5f, 24, 100, 12.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> recorded[2];
        const double rates[] { 48000.0, 192000.0 };

        for (int r = 0; r < 2; ++r)
        {
            Player player (rates[r], 1024);
            ASSERT_NE (player.instance, nullptr);
            player.set ("malletHardness", c.mallet);
            player.set ("humanize", 0.0f);
            player.set ("reverbMix", 0.0f);
            player.set ("airAbsorption", 0.3f); // a short air sweep so that C1's upper partials settle
            player.play (player.blocksIn (c.seconds), noteOn (c.note, c.velocity));
            recorded[r] = player.left;
        }

        const auto peak48 = peakOf (recorded[0]), peak192 = peakOf (recorded[1]);
        ASSERT_GT (peak48, 1.0e-3f) << c.name;
        // Each partial's level is spread at random by up to half either way, from note to note,
        // which moves a peak by more than 3 dB now and then (one run in about forty): within
        // 6 dB. A note swallowed at the higher rate comes out tens of decibels down.
        EXPECT_NEAR (decibels (peak192 / peak48), 0.0, 6.0) << c.name;

        if (c.seconds > 1.0)
        {
            // Rings as long: the time it last stands above -60 dB of its peak.
            const auto long48 = lastAbove (recorded[0], 1.0e-3f * peak48, 48000.0);
            const auto long192 = lastAbove (recorded[1], 1.0e-3f * peak192, 192000.0);
            EXPECT_GT (long48, 3.0) << c.name;
            EXPECT_NEAR (long192 / long48, 1.0, 0.1) << c.name << ": " << long192 << " s against " << long48;
        }
    }
}

TEST (VoiceTailHosting, VelocityOneSoundsOnEveryFactoryPresetAndLoudnessRisesWithVelocity)
{
    // The presets as the plug-in installed them into this test's home folder.
    Player first (48000.0);
    ASSERT_NE (first.instance, nullptr);
    const auto factory = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                             .getChildFile ("Library/Zelvane/Presets/Factory");
    const auto files = factory.findChildFiles (juce::File::findFiles, true, "*.json");
    ASSERT_EQ (files.size(), 25);

    for (const auto& file : files)
    {
        const auto json = juce::JSON::parse (file);
        auto* values = json.getProperty ("parameters", {}).getDynamicObject();
        ASSERT_NE (values, nullptr) << file.getFullPathName();

        double previousPeak = 0.0;

        for (const auto velocity : { 1, 16, 48, 127 })
        {
            Player player (48000.0);
            for (const auto& property : values->getProperties())
                player.setNormalised (property.name.toString(), (float) (double) property.value);
            player.set ("humanize", 0.0f);

            player.play (player.blocksIn (1.0), noteOn (60, velocity));
            const auto peak = (double) peakOf (player.left);

            if (velocity == 1)
            {
                EXPECT_GT (decibels (peak), -90.0) << file.getFileNameWithoutExtension();
            }

            // The partials' random spread moves a note's level by a few dB; these steps are far larger.
            EXPECT_GT (peak, previousPeak) << file.getFileNameWithoutExtension() << " velocity " << velocity;
            previousPeak = peak;
        }
    }
}

TEST (VoiceTailHosting, NoNoteEndsWithAStep)
{
    struct Case
    {
        int note;
        int velocity;
        bool release;
    };
    const Case cases[] = { { 84, 100, false }, { 60, 20, false }, { 36, 100, true } };

    for (const auto& c : cases)
    {
        Player player (48000.0);
        ASSERT_NE (player.instance, nullptr);
        player.set ("reverbMix", 0.0f);
        player.set ("material", 3.0f, 0.0f, 4.0f); // aluminium: short notes
        player.set ("humSustain", 0.0f, 0.0f, 100.0f);

        player.play (player.blocksIn (0.5), noteOn (c.note, c.velocity));

        if (c.release)
        {
            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::noteOff (1, c.note), 100);
            player.play (1, off);
        }

        player.play (player.blocksIn (30.0));

        // The end: the last sample that is not exactly zero, and the steps up to it.
        auto end = player.left.size();
        while (end > 0 && juce::exactlyEqual (player.left[end - 1], 0.0f))
            --end;

        ASSERT_GT (end, 0u);
        ASSERT_LT (end + 48000, player.left.size()) << "note " << c.note << " still sounding";
        EXPECT_LT (largestStepAgainstSlope (player.left, end - 4800, end + 48, 48), 5.0) << "note " << c.note;
    }
}

TEST (VoiceTailHosting, OutputJumpStolenVoiceAndAllSoundOffMakeNoClick)
{
    enum class Event
    {
        outputUp,
        outputDown,
        steal,
        restrike,
        allSoundOff
    };
    struct Case
    {
        const char* name;
        Event event;
    };
    const Case cases[] = {
        { "Output 0 to +12 dB", Event::outputUp },
        { "Output 0 to -6 dB", Event::outputDown },
        { "seventeenth note", Event::steal },
        { "held key struck again", Event::restrike },
        { "All Sound Off", Event::allSoundOff },
    };

    for (const auto& c : cases)
    {
        Player player (48000.0);
        ASSERT_NE (player.instance, nullptr);
        player.set ("reverbMix", 0.0f);
        player.set ("humanize", 0.0f);
        player.setOutputDecibels (-12.0f + (c.event == Event::outputUp ? 0.0f : 12.0f) * 0.5f);

        // One low note for Output, whose slow waveform shows a jump in level; sixteen low notes
        // held at a moderate level for the voices, so that the soft clip stays out of the way.
        juce::MidiBuffer chord;
        const auto voicesBusy = c.event != Event::outputUp && c.event != Event::outputDown;
        for (int i = 0; i < (voicesBusy ? 16 : 1); ++i)
            chord.addEvent (juce::MidiMessage::noteOn (1, 24 + 2 * i, (juce::uint8) (voicesBusy ? 50 : 100)), 0);
        player.play (player.blocksIn (0.5), chord);

        const auto at = player.left.size();

        switch (c.event)
        {
            case Event::outputUp:
                player.setOutputDecibels (0.0f);
                player.play (player.blocksIn (0.2));
                break;
            case Event::outputDown:
                player.setOutputDecibels (-12.0f);
                player.play (player.blocksIn (0.2));
                break;
            case Event::steal: player.play (player.blocksIn (0.2), noteOn (25, 50)); break;
            case Event::restrike: player.play (player.blocksIn (0.2), noteOn (24, 50)); break;
            case Event::allSoundOff: player.play (player.blocksIn (0.2), controller (120, 0)); break;
        }

        const auto before = largestStepAgainstSlope (player.left, at - 9600, at - 1, 48);
        const auto after = largestStepAgainstSlope (player.left, at, player.left.size() - 1, 48);
        EXPECT_LT (before, 5.0) << c.name;
        EXPECT_LT (after, 5.0) << c.name;

        if (c.event == Event::allSoundOff)
        {
            // Silent 5 ms after the message.
            EXPECT_EQ (peakOf (player.left, at + 240), 0.0f);
        }
    }
}

TEST (VoiceTailHosting, AllNotesOffAndTheSustainPedalStillReleaseWithTheirTail)
{
    struct Case
    {
        const char* name;
        juce::MidiBuffer (*events)();
        bool silentSoon;
    };
    const Case cases[] = {
        { "All Notes Off", []
          { return controller (123, 0); },
          false },
        { "note-off under the pedal", []
          {
              auto midi = controller (64, 127);
              midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1);
              return midi;
          },
          false },
        { "All Sound Off under the pedal", []
          {
              auto midi = controller (64, 127);
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 1);
              return midi;
          },
          true },
    };

    for (const auto& c : cases)
    {
        Player player (48000.0);
        ASSERT_NE (player.instance, nullptr);
        player.set ("reverbMix", 0.0f);
        player.play (player.blocksIn (0.3), noteOn (60, 100));
        const auto held = peakOf (player.left, player.left.size() - 4800);

        const auto at = player.left.size();
        player.play (player.blocksIn (0.1), c.events());
        const auto later = peakOf (player.left, at + 2400, at + 4800); // 50 to 100 ms after

        if (c.silentSoon)
        {
            EXPECT_EQ (later, 0.0f) << c.name;
        }
        else
        {
            EXPECT_GT (later, 0.1f * held) << c.name; // still ringing, above -20 dB of the held note
        }
    }
}

TEST (VoiceTailHosting, LayersAndSlotsAnEarlierNoteLeftStaySilentWhenSwitchedOn)
{
    // Sub on, a low note struck and released; Sub off, a high note; Sub on again while it rings.
    // The low note's sub partials (16 and 33 Hz) must not come back under the high note.
    Player player (48000.0);
    ASSERT_NE (player.instance, nullptr);
    player.set ("reverbMix", 0.0f);
    player.set ("damping", 1.0f);
    player.set ("octaveBlendSub", 1.0f);

    player.play (player.blocksIn (0.05));
    player.play (player.blocksIn (0.1), noteOn (36, 127));
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
    player.play (player.blocksIn (3.85), off);

    player.set ("octaveBlendSub", 0.0f);
    player.play (player.blocksIn (0.2));
    player.play (player.blocksIn (0.8), noteOn (84, 127));
    player.set ("octaveBlendSub", 1.0f);
    player.play (player.blocksIn (0.05));

    const auto from = player.left.size();
    player.play (player.blocksIn (1.0));

    // Key 84 has nothing below its partial 0 at 523 Hz; the low note's layer sat at 10 to 120 Hz.
    constexpr int n = 32768;
    const auto magnitudes = spectrum::magnitudes (player.left.data() + from, n);
    const auto binHz = 48000.0 / n;
    const auto strongest = *std::max_element (magnitudes.begin(), magnitudes.end());
    ASSERT_GT (strongest, 0.0);
    const auto low = *std::max_element (magnitudes.begin() + (int) (10.0 / binHz), magnitudes.begin() + (int) (120.0 / binHz));
    std::printf ("[ figure ] strongest below 120 Hz: %.1f dB\n", decibels (low / strongest));
    EXPECT_LT (decibels (low / strongest), -60.0);
}

TEST (VoiceTailHosting, KnobsTurnedWhileNotesRingMakeNoClick)
{
    struct Case
    {
        const char* name;
        const char* id;
        float before, after, low, high;
    };
    const Case cases[] {
        { "Unison 4 to 1", "unisonCount", 4.0f, 1.0f, 1.0f, 4.0f },
        { "Unison 1 to 4", "unisonCount", 1.0f, 4.0f, 1.0f, 4.0f },
        { "Sub 0 to 1", "octaveBlendSub", 0.0f, 1.0f, 0.0f, 1.0f },
        { "Sub 1 to 0", "octaveBlendSub", 1.0f, 0.0f, 0.0f, 1.0f },
        { "Air 0 to 1", "airAbsorption", 0.0f, 1.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        Player player (48000.0);
        ASSERT_NE (player.instance, nullptr);
        player.set ("reverbMix", 0.0f);
        player.set ("humanize", 0.0f);
        player.set (c.id, c.before, c.low, c.high);

        juce::MidiBuffer chord;
        chord.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        chord.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        player.play (player.blocksIn (1.0), chord);

        const auto at = player.left.size();
        player.set (c.id, c.after, c.low, c.high);
        player.play (player.blocksIn (0.2));

        const auto before = largestStepAgainstSlope (player.left, at - 4800, at - 1, 48);
        const auto after = largestStepAgainstSlope (player.left, at, player.left.size() - 1, 48);
        std::printf ("[ figure ] %-14s before %.2f after %.2f\n", c.name, before, after);
        EXPECT_LT (before, 5.0) << c.name;
        EXPECT_LT (after, 5.0) << c.name;
    }
}

TEST (VoiceTailHosting, AttackAmountDoesNotShortenTheRing)
{
    // A hard mallet's loud click must not move the held note's end. Each note draws its own
    // partial levels at random, which moves its end by a few tenths of a second: the ends are
    // averaged over a few notes. (The click used to end the note a second early.)
    std::vector<double> ends;

    for (auto attack : { 0.0f, 1.0f })
    {
        auto sum = 0.0;
        constexpr int numNotes = 4;

        for (int i = 0; i < numNotes; ++i)
        {
            Player player (48000.0);
            ASSERT_NE (player.instance, nullptr);
            player.set ("reverbMix", 0.0f);
            player.set ("humanize", 0.0f);
            player.set ("malletHardness", 1.0f);
            player.setNormalised ("strikeNoiseChar", 0.0f);
            player.set ("bodyTime", 100.0f, 100.0f, 5000.0f);
            player.set ("attackLevel", attack);
            // A short ring, so that the quiet rule ends the held note within the render.
            player.setNormalised ("material", 0.75f); // Aluminum
            player.set ("humSustain", 0.0f, 0.0f, 100.0f);
            player.set ("damping", 1.0f);
            player.set ("shimmer", 0.0f);
            player.play (player.blocksIn (12.0), noteOn (96, 127));
            sum += lastAbove (player.left, 0.0f, player.sampleRate);
        }

        ends.push_back (sum / numNotes);
    }

    std::printf ("[ figure ] the note ends at %.2f s with attack amount 0, %.2f s with 1 (means)\n", ends[0], ends[1]);
    EXPECT_GT (ends[0], 1.0);
    EXPECT_LT (ends[0], 11.0); // the notes ended
    EXPECT_NEAR (ends[1], ends[0], 0.4);
}

} // namespace zelvane
