// Knobs turned while notes ring. A slot or layer that a note did not start stays silent for it,
// whatever an earlier note left there; gains glide; the unison count and a layer switched on take
// effect at the next note; a layer switched off and the air filter fade. None of it may step, and
// the fast renderer stays with the reference throughout.

#include "BellVoiceTestSupport.h"
#include "StepMeasure.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace zelvane
{

namespace
{
constexpr double liveRate = 48000.0;
constexpr int liveBlock = 512;

/** One voice per held key, rendered block by block and summed; settings change between blocks. */
struct HeldKeys
{
    HeldKeys (const VoiceSettings& settings, std::vector<int> keys, float velocity = 0.8f)
    {
        for (auto key : keys)
        {
            voices.push_back (std::make_unique<VoiceHarness> (settings, liveRate));
            voices.back()->start (key, velocity);
        }
    }

    void change (const std::function<void (VoiceSettings&)>& edit)
    {
        for (auto& harness : voices)
        {
            edit (harness->settings);
            harness->settings.applyTo (harness->voice);
        }
    }

    void play (int numBlocks, bool reference = false, int blockSize = liveBlock)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();

            for (auto& harness : voices)
            {
                if (reference)
                    harness->voice.renderNextBlockReference (buffer, 0, blockSize);
                else
                    harness->voice.renderNextBlock (buffer, 0, blockSize);
            }

            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    }

    std::vector<std::unique_ptr<VoiceHarness>> voices;
    std::vector<float> left;
};

double rms (const std::vector<float>& samples, size_t from, size_t to)
{
    auto sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / (double) (to - from));
}

struct LiveChange
{
    const char* name;
    std::function<void (VoiceSettings&)> before, after;
    int changeBlock = 94;    // about 1.0 s into the notes
    bool levelHolds = false; // the notes' level stays where it was (the change waits for the next note)
    int blockSize = liveBlock;
};

const LiveChange liveChanges[] {
    { "unison 4 to 1", [] (VoiceSettings& s)
      { s.unisonCount = 4; },
      [] (VoiceSettings& s)
      { s.unisonCount = 1; },
      94, true },
    { "unison 1 to 4", [] (VoiceSettings&) {}, [] (VoiceSettings& s)
      { s.unisonCount = 4; },
      94, true },
    { "sub 0 to 1", [] (VoiceSettings&) {}, [] (VoiceSettings& s)
      { s.octaveBlendSub = 1.0f; },
      94, true },
    { "oct 0 to 1", [] (VoiceSettings&) {}, [] (VoiceSettings& s)
      { s.octaveBlendOct = 1.0f; },
      94, true },
    { "sub 1 to 0", [] (VoiceSettings& s)
      { s.octaveBlendSub = 1.0f; },
      [] (VoiceSettings& s)
      { s.octaveBlendSub = 0.0f; } },
    { "oct 1 to 0", [] (VoiceSettings& s)
      { s.octaveBlendOct = 1.0f; },
      [] (VoiceSettings& s)
      { s.octaveBlendOct = 0.0f; } },
    { "sub 0.2 to 1 with unison 3", [] (VoiceSettings& s)
      { s.octaveBlendSub = 0.2f; s.unisonCount = 3; },
      [] (VoiceSettings& s)
      { s.octaveBlendSub = 1.0f; } },
    { "air 0 to 1", [] (VoiceSettings&) {}, [] (VoiceSettings& s)
      { s.airAbsorption = 1.0f; } },
    { "air 1 to 0", [] (VoiceSettings& s)
      { s.airAbsorption = 1.0f; },
      [] (VoiceSettings& s)
      { s.airAbsorption = 0.0f; } },
    { "air 1 to 0.3", [] (VoiceSettings& s)
      { s.airAbsorption = 1.0f; },
      [] (VoiceSettings& s)
      { s.airAbsorption = 0.3f; } },
    { "air time 2 s to 8 s", [] (VoiceSettings& s)
      { s.airAbsorption = 1.0f; },
      [] (VoiceSettings& s)
      { s.airAbsorptionTime = 8.0f; } },
    { "nonlinear 0 to 1", [] (VoiceSettings&) {}, [] (VoiceSettings& s)
      { s.nonlinearEffects = 1.0f; } },
    { "shimmer 1 to 0", [] (VoiceSettings& s)
      { s.shimmer = 1.0f; },
      [] (VoiceSettings& s)
      { s.shimmer = 0.0f; } },
    { "pitch envelope 1 to 0 in the glide", [] (VoiceSettings& s)
      { s.pitchEnvelope = 1.0f; s.pitchEnvTime = 200.0f; },
      [] (VoiceSettings& s)
      { s.pitchEnvelope = 0.0f; },
      7 },
    { "strike time 100 to 5 ms", [] (VoiceSettings& s)
      { s.strikeTime = 100.0f; },
      [] (VoiceSettings& s)
      { s.strikeTime = 5.0f; },
      4 },
    { "body time 5000 to 100 ms", [] (VoiceSettings& s)
      { s.bodyTime = 5000.0f; },
      [] (VoiceSettings& s)
      { s.bodyTime = 100.0f; } },
    { "output 0 to 12 dB", [] (VoiceSettings&) {}, [] (VoiceSettings& s)
      { s.outputGain = 12.0f; } },
};

double largestStep (const std::vector<float>& left, size_t from, size_t to)
{
    return largestStepAgainstSlope (left, from, to, (size_t) (0.001 * liveRate));
}
} // namespace

TEST (BellVoiceLiveChange, KnobsTurnedWhileNotesRingMakeNoStepAndTheFastRendererFollowsTheReference)
{
    for (const auto& c : liveChanges)
    {
        auto settings = VoiceSettings::plain();
        c.before (settings);
        HeldKeys fast (settings, { 57, 64 }), reference (settings, { 57, 64 });
        const auto watchBlocks = (int) (0.2 * liveRate) / c.blockSize;

        fast.play (c.changeBlock, false, c.blockSize);
        reference.play (c.changeBlock, true, c.blockSize);
        fast.change (c.after);
        reference.change (c.after);
        fast.play (watchBlocks, false, c.blockSize);
        reference.play (watchBlocks, true, c.blockSize);

        const auto at = (size_t) (c.changeBlock * c.blockSize);
        const auto before = largestStep (fast.left, at - std::min (at - 1, (size_t) (0.1 * liveRate)), at - 1);
        const auto after = largestStep (fast.left, at, fast.left.size() - 1);
        std::printf ("[ figure ] %-40s before %.2f after %.2f\n", c.name, before, after);
        EXPECT_LT (before, 4.5) << c.name; // the notes themselves are clean
        EXPECT_LT (after, 4.5) << c.name;

        if (c.levelHolds)
        {
            const auto span = (size_t) (0.05 * liveRate);
            const auto ratio = rms (fast.left, at + span, at + 2 * span) / rms (fast.left, at - span, at);
            EXPECT_NEAR (20.0 * std::log10 (ratio), 0.0, 1.0) << c.name;
        }

        const auto peak = peakOf (reference.left);
        auto worst = 0.0f;
        for (size_t i = 0; i < fast.left.size(); ++i)
            worst = std::max (worst, std::abs (fast.left[i] - reference.left[i]));
        EXPECT_LE (worst, 1.0e-5f * peak) << c.name;
    }
}

TEST (BellVoiceLiveChange, ASlotOrLayerTheNoteDidNotStartNeverPlaysAnEarlierNotesPartials)
{
    // A low note leaves its partials in the slots and layers it started; it is released and
    // ends, and a high note starts without them. Switched on while the high note rings, they
    // stay silent: nothing sounds at the low note's pitches.
    struct Case
    {
        const char* name;
        std::function<void (VoiceSettings&, bool on)> set;
        double lowPartialHz; // partial 1 of the low note in the slot or layer switched on
    };
    const auto lowHz = 440.0 * std::pow (2.0, (36 - 69) / 12.0);
    const Case cases[] {
        { "sub layer", [] (VoiceSettings& s, bool on)
          { s.octaveBlendSub = on ? 1.0f : 0.0f; },
          0.5 * lowHz },
        { "octave layer", [] (VoiceSettings& s, bool on)
          { s.octaveBlendOct = on ? 1.0f : 0.0f; },
          2.0 * lowHz },
        { "unison slots", [] (VoiceSettings& s, bool on)
          { s.unisonCount = on ? 4 : 1; },
          lowHz },
    };

    for (const auto& c : cases)
    {
        auto settings = VoiceSettings::plain();
        settings.damping = 1.0f;
        c.set (settings, true);
        VoiceHarness harness (settings, liveRate);
        harness.start (36, 1.0f);
        harness.render ((int) (0.1 * liveRate));
        harness.voice.stopNote (0.0f, true);
        harness.renderUntilEnd ((int) (20.0 * liveRate));
        ASSERT_FALSE (harness.probe.noteActive()) << c.name;

        c.set (harness.settings, false);
        harness.settings.applyTo (harness.voice);
        harness.start (84, 1.0f);
        harness.render ((int) (0.8 * liveRate));

        c.set (harness.settings, true);
        harness.settings.applyTo (harness.voice);
        harness.render (liveBlock);
        const auto after = harness.render ((int) (0.5 * liveRate));
        const auto* samples = after.getReadPointer (0);
        const auto n = after.getNumSamples();

        const auto stale = toneMagnitude (samples, n, c.lowPartialHz, liveRate);
        const auto own = toneMagnitude (samples, n, 440.0 * std::pow (2.0, (84 - 69) / 12.0), liveRate);
        ASSERT_GT (own, 0.0) << c.name;
        EXPECT_LT (20.0 * std::log10 (stale / own), -80.0) << c.name;
    }
}

TEST (BellVoiceLiveChange, TheRingLastsAsLongWhateverTheClicksLevel)
{
    // A hard mallet's click peaks far above the ringing partials; the quiet rule measures the
    // note against the partials, so Attack Amount does not shorten the ring.
    std::vector<int> lengths;

    for (auto attack : { 0.0f, 0.5f, 1.0f })
    {
        auto settings = VoiceSettings::plain();
        settings.malletHardness = 1.0f;
        settings.strikeNoiseChar = 0;
        settings.bodyTime = 300.0f;
        settings.attackLevel = attack;
        VoiceHarness harness (settings, liveRate);
        harness.start (96, 1.0f);
        lengths.push_back (harness.renderUntilEnd ((int) (120.0 * liveRate)));
        ASSERT_FALSE (harness.probe.noteActive()) << attack;
    }

    std::printf ("[ figure ] ring at attack amount 0, 0.5, 1: %.2f, %.2f, %.2f s\n", lengths[0] / liveRate,
                 lengths[1] / liveRate, lengths[2] / liveRate);
    EXPECT_GT (lengths[0], (int) (1.0 * liveRate));
    EXPECT_NEAR (lengths[1], lengths[0], 0.01 * liveRate);
    EXPECT_NEAR (lengths[2], lengths[0], 0.01 * liveRate);
}

} // namespace zelvane
