// The voice's tail: which samples reach the buffer when a note ends inside a block, and the
// pitch glide's shortcut past its power.

#include "BellVoiceTestSupport.h"

#include <cstring>
#include <vector>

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
        bool fastRelease;     // released without tail-off before the first block
    };

    VoiceSettings quietNote()
    {
        auto s = VoiceSettings::plain();
        s.material = 2.0f;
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
}

class NoteEndInsideABlock : public ::testing::TestWithParam<std::tuple<NoteEnd, BlockLayout>> {};

// The release's end leaves its sample out; the partials' end and the quiet rule's end keep
// theirs. The fast renderer gathers a run before it adds it to the buffer, so it must stop at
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

    while (reference.probe.noteActive() && blocks++ < 2000)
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
    const auto endedAt = (reference.probe.sampleCount() - 1) % layout.blockSize;   // index of the ending sample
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
                                           NoteEnd { "quiet", quietNote(), 69, 0.12f, false },
                                           NoteEnd { "partials", shortNote(), 100, 0.5f, false }),
                        ::testing::Values (BlockLayout { 2, 0, 512, 512 },
                                           BlockLayout { 1, 37, 300, 337 },
                                           BlockLayout { 2, 100, 700, 500 })),
    [] (const ::testing::TestParamInfo<std::tuple<NoteEnd, BlockLayout>>& info)
    {
        const auto& layout = std::get<1> (info.param);
        return std::string (std::get<0> (info.param).name) + "_" + std::to_string (layout.channels) + "ch_from"
             + std::to_string (layout.startSample) + "_block" + std::to_string (layout.blockSize) + "_buffer"
             + std::to_string (layout.bufferSamples);
    });
