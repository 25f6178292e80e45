// The voice's tail: which samples reach the buffer when a note ends inside a block, and the
// pitch glide's shortcut past its power.

#include "BellVoiceTestSupport.h"
#include "StepMeasure.h"

#include <cstring>
#include <vector>

namespace zelvane
{

namespace
{
float floatFromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}
}

TEST (BellVoiceTail, PowerOfTwoOfAnExponentBelowTheBoundIsExactlyOne)
{
    // Every magnitude from 0 up to the bound in steps, and every one of the last few below it.
    const auto bound = bitsOf (powerOfTwoIsOneBelow);
    std::vector<std::uint32_t> magnitudes;

    for (std::uint32_t bits = 0; bits < bound; bits += 997)
        magnitudes.push_back (bits);

    for (auto bits = bound - 20000; bits < bound; ++bits)
        magnitudes.push_back (bits);

    int checked = 0, differing = 0;

    for (auto bits : magnitudes)
    {
        for (auto sign : { 0u, 0x80000000u })
        {
            const auto x = floatFromBits (bits | sign);
            ASSERT_LT (std::abs (x), powerOfTwoIsOneBelow);
            ++checked;

            if (! juce::exactlyEqual (std::exp2 (x), 1.0f))
                ++differing;
        }
    }

    EXPECT_GT (checked, 1000000);
    EXPECT_EQ (differing, 0);
}

//==============================================================================
namespace
{
struct NoteEnd
{
    const char* name;
    VoiceSettings settings;
    int note;
    float velocity;
    bool fastRelease; // released without tail-off before the first block
};

VoiceSettings quietNote()
{
    auto s = VoiceSettings::plain();
    s.strikeTime = 5.0f;
    s.bodyTime = 100.0f;
    s.humSustain = 0.0f;
    s.brilliance = 0.0f;
    s.outputGain = -24.0f;
    return s;
}

VoiceSettings fadedNote()
{
    auto s = VoiceSettings::plain();
    s.highFidelity = true;
    return s;
}

VoiceSettings shortNote()
{
    auto s = VoiceSettings::plain();
    s.strikeTime = 5.0f;
    s.bodyTime = 100.0f;
    s.humSustain = 0.0f;
    s.brilliance = 0.0f;
    s.highFidelity = true;
    return s;
}

struct BlockLayout
{
    int channels, startSample, blockSize, bufferSamples;
};

void PrintTo (const NoteEnd& end, std::ostream* out) { *out << end.name << " end of note " << end.note; }

void PrintTo (const BlockLayout& layout, std::ostream* out)
{
    *out << layout.channels << " channel(s) from sample " << layout.startSample << " in blocks of " << layout.blockSize
         << " into a buffer of " << layout.bufferSamples;
}
}

class NoteEndInsideABlock : public ::testing::TestWithParam<std::tuple<NoteEnd, BlockLayout>>
{
};

// The release's end leaves its sample out; the partials' end and the end of the quiet rule's
// fade keep theirs. The fast renderer gathers a run before it adds it to the buffer, so it must stop at
// the same sample, on any channel count, offset and buffer length.
TEST_P (NoteEndInsideABlock, FastRendererWritesTheSameSamplesAsTheReference)
{
    const auto& [end, layout] = GetParam();
    VoiceHarness fast (end.settings), reference (end.settings);
    fast.start (end.note, end.velocity);
    reference.start (end.note, end.velocity);

    if (end.fastRelease)
    {
        fast.voice.stopNote (0.0f, false);
        reference.voice.stopNote (0.0f, false);
    }

    juce::AudioBuffer<float> fastBuffer (layout.channels, layout.bufferSamples);
    juce::AudioBuffer<float> referenceBuffer (layout.channels, layout.bufferSamples);
    int blocks = 0;

    while (reference.probe.noteActive() && blocks++ < 20000)
    {
        fastBuffer.clear();
        referenceBuffer.clear();
        fast.voice.renderNextBlock (fastBuffer, layout.startSample, layout.blockSize);
        reference.voice.renderNextBlockReference (referenceBuffer, layout.startSample, layout.blockSize);

        ASSERT_EQ (fast.probe.noteActive(), reference.probe.noteActive()) << end.name << " block " << blocks;
        ASSERT_EQ (fast.probe.sampleCount(), reference.probe.sampleCount()) << end.name;

        for (int channel = 0; channel < layout.channels; ++channel)
        {
            for (int i = 0; i < layout.bufferSamples; ++i)
            {
                const auto a = fastBuffer.getSample (channel, i), b = referenceBuffer.getSample (channel, i);
                ASSERT_EQ (juce::exactlyEqual (a, 0.0f), juce::exactlyEqual (b, 0.0f))
                    << end.name << " channel " << channel << " sample " << i << " block " << blocks;
                ASSERT_NEAR (a, b, 1.0e-5f) << end.name << " channel " << channel << " sample " << i;
            }
        }
    }

    ASSERT_FALSE (reference.probe.noteActive()) << end.name;

    // The block where the note ended: its last sample in the output is where each rule puts it.
    const auto endedAt = (reference.probe.sampleCount() - 1) % layout.blockSize; // index of the ending sample
    const auto lastWritten = layout.startSample + (end.fastRelease ? endedAt - 1 : endedAt);

    if (lastWritten >= 0 && lastWritten < layout.bufferSamples)
    {
        EXPECT_NE (fastBuffer.getSample (0, lastWritten), 0.0f) << end.name;
    }

    for (int i = std::max (0, lastWritten + 1); i < layout.bufferSamples; ++i)
        ASSERT_EQ (fastBuffer.getSample (0, i), 0.0f) << end.name << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (BellVoiceTail, NoteEndInsideABlock,
                          ::testing::Combine (::testing::Values (NoteEnd { "release", fadedNote(), 60, 0.9f, true },
                                                                 NoteEnd { "quiet", quietNote(), 100, 0.12f, false },
                                                                 NoteEnd { "partials", shortNote(), 100, 0.5f, false }),
                                              ::testing::Values (BlockLayout { 2, 0, 512, 512 },
                                                                 BlockLayout { 1, 37, 300, 337 },
                                                                 BlockLayout { 2, 100, 700, 500 })),
                          [] (const ::testing::TestParamInfo<std::tuple<NoteEnd, BlockLayout>>& caseInfo)
                          {
                              const auto& layout = std::get<1> (caseInfo.param);
                              return std::string (std::get<0> (caseInfo.param).name) + "_" + std::to_string (layout.channels) + "ch_from"
                                     + std::to_string (layout.startSample) + "_block" + std::to_string (layout.blockSize) + "_buffer"
                                     + std::to_string (layout.bufferSamples);
                          });

//==============================================================================
// What a musician does to a sounding note besides releasing it: moves Output, plays a note that
// takes the voice, or sends All Sound Off. None of these may click, measured as the largest
// sample step against the signal's own slope (a clean bell scores 3 to 4), and the fast renderer
// must follow the reference through each.
namespace
{
struct TailEvent
{
    const char* name;
    void (*act) (VoiceHarness&);
    double watchSeconds; // how long after the event the step is measured
};

void setOutput (VoiceHarness& harness, float decibels)
{
    auto settings = harness.settings;
    settings.outputGain = decibels;
    settings.applyTo (harness.voice);
}

const TailEvent tailEvents[] {
    { "output up 12 dB", [] (VoiceHarness& h)
      { setOutput (h, 12.0f); },
      0.1 },
    { "output down 6 dB", [] (VoiceHarness& h)
      { setOutput (h, -6.0f); },
      0.1 },
    { "voice stolen", [] (VoiceHarness& h)
      { h.voice.stopNote (0.0f, false); h.start (72, 0.9f); },
      0.1 },
    { "all sound off", [] (VoiceHarness& h)
      { h.voice.fadeOutNow(); },
      0.02 },
};

constexpr double tailRate = 48000.0;
constexpr int tailBlock = 512;
constexpr int eventBlock = 28; // the event comes at a block's edge, 0.3 s into the note

std::vector<float> renderAround (VoiceHarness& harness, const TailEvent& event, bool reference, int numBlocks)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, tailBlock);

    for (int block = 0; block < numBlocks; ++block)
    {
        if (block == eventBlock)
            event.act (harness);

        buffer.clear();

        if (reference)
            harness.voice.renderNextBlockReference (buffer, 0, tailBlock);
        else
            harness.voice.renderNextBlock (buffer, 0, tailBlock);

        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + tailBlock);
    }

    return left;
}
}

TEST (BellVoiceTail, OutputJumpStolenVoiceAndAllSoundOffMakeNoClick)
{
    for (const auto& event : tailEvents)
    {
        const auto numBlocks = eventBlock + (int) (event.watchSeconds * tailRate) / tailBlock + 2;
        VoiceHarness fast (VoiceSettings::plain(), tailRate), reference (VoiceSettings::plain(), tailRate);
        fast.start (48, 0.9f);
        reference.start (48, 0.9f);

        const auto left = renderAround (fast, event, false, numBlocks);
        const auto expected = renderAround (reference, event, true, numBlocks);

        const auto at = (size_t) (eventBlock * tailBlock);
        const auto halfWindow = (size_t) (0.001 * tailRate);
        const auto before = largestStepAgainstSlope (left, at - 4800, at - 1, halfWindow);
        const auto after = largestStepAgainstSlope (left, at, at + (size_t) (event.watchSeconds * tailRate), halfWindow);
        EXPECT_LT (before, 4.5) << event.name; // the note itself is clean
        EXPECT_LT (after, 4.5) << event.name;

        const auto peak = peakOf (expected);
        auto worst = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            worst = std::max (worst, std::abs (left[i] - expected[i]));
        EXPECT_LE (worst, 1.0e-5f * peak) << event.name;
        EXPECT_EQ (fast.probe.noteActive(), reference.probe.noteActive()) << event.name;
    }
}

TEST (BellVoiceTail, OutputGlidesToItsNewSettingWithinFortyMilliseconds)
{
    VoiceHarness harness (VoiceSettings::plain(), tailRate);
    harness.start (48, 0.9f);
    harness.render (tailBlock);
    EXPECT_EQ (harness.probe.currentGain(), 1.0f);

    setOutput (harness, 12.0f);
    harness.render (1);
    EXPECT_LT (harness.probe.currentGain(), 1.1f); // no jump at the block's edge
    harness.render ((int) (0.04 * tailRate));
    EXPECT_NEAR (harness.probe.currentGain(), std::pow (10.0f, 12.0f / 20.0f), 1.0e-5f);

    // A new note starts at the present setting, without a glide of its own.
    harness.start (60, 0.9f);
    EXPECT_NEAR (harness.probe.currentGain(), std::pow (10.0f, 12.0f / 20.0f), 1.0e-5f);
}

TEST (BellVoiceTail, AllSoundOffEndsTheNoteWithinFiveMillisecondsWhateverItsRelease)
{
    VoiceHarness harness (VoiceSettings::plain(), tailRate);
    harness.start (48, 0.9f);
    harness.render (eventBlock * tailBlock);

    harness.voice.fadeOutNow();
    harness.voice.stopNote (0.0f, true); // a note-off after it does not slow the fade
    const auto fade = harness.render ((int) (0.005 * tailRate) + 1);
    EXPECT_FALSE (harness.probe.noteActive());
    EXPECT_EQ (fade.getSample (0, (int) (0.005 * tailRate)), 0.0f);
}

TEST (BellVoiceTail, AStolenNoteFadesOutWhileTheNewOneStarts)
{
    // The old note goes on for 5 ms under half a cosine from 1 to 0, even when the new note makes
    // no sound at all; afterwards the voice is silent.
    VoiceHarness stolen (VoiceSettings::plain(), tailRate), kept (VoiceSettings::plain(), tailRate);
    stolen.start (48, 0.9f);
    kept.start (48, 0.9f);
    stolen.render (eventBlock * tailBlock);
    kept.render (eventBlock * tailBlock);

    stolen.start (60, 0.0f);
    const auto after = stolen.render (tailBlock);
    const auto continued = kept.render (tailBlock);
    const auto fadeLength = (int) std::lround (0.005 * tailRate);
    const auto peak = continued.getMagnitude (0, 0, tailBlock);
    ASSERT_GT (peak, 0.0f);

    for (int i = 0; i < fadeLength; ++i)
    {
        const auto fade = (1.0 + std::cos (juce::MathConstants<double>::pi * i / fadeLength)) / 2.0;
        ASSERT_NEAR (after.getSample (0, i), continued.getSample (0, i) * fade, 1.0e-5 * peak) << i;
    }

    EXPECT_EQ (after.getMagnitude (0, fadeLength, tailBlock - fadeLength), 0.0f);
    EXPECT_FALSE (stolen.probe.noteActive());
}

} // namespace zelvane
