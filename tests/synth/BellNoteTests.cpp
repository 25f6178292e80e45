// Note start on its own: a function of the settings, the fundamental and a random source, with
// the source handed in; and the voice drawing from the source it is given.

#include "BellVoiceTestSupport.h"

#include <vector>

namespace zelvane
{

namespace
{
/** The host's defaults with no random draws but the partials' spreads. */
BellSettings plainNoteSettings()
{
    BellSettings s;
    s.shimmer = 0.0f;
    s.humanize = 0.0f;
    return s;
}

/** A source that always draws the same values. */
struct ConstantBellRandom final : BellRandomSource
{
    float nextBellCurve() override { return bellCurve; }
    int nextShimmerStep() override { return shimmerStep; }

    float bellCurve = 0.0f;
    int shimmerStep = 0;
};

std::vector<float> fieldsOf (const BellNote& note)
{
    std::vector<float> fields { note.velocityGain, note.strikeHumanize, note.malletHumanize, note.onsetHumanize,
                                note.silenceLevel, note.partialSilenceLevel, note.pitchEnvLevel, note.pitchEnvFactor,
                                (float) note.onsetLength, note.bend.value, note.strike.level, note.strike.decay };

    for (const auto* table : { &note.strikeStageFactors, &note.bodyStageFactors, &note.tailStageFactors })
        fields.insert (fields.end(), table->begin(), table->end());

    for (const auto* layer : { &note.mainLayer, &note.subLayer, &note.octLayer })
    {
        for (const auto& slot : *layer)
        {
            fields.push_back (slot.detuneCents);
            fields.push_back (slot.pan);

            for (const auto& p : slot.partials)
                fields.insert (fields.end(), { p.phase, p.phaseIncrement, p.amplitude, p.frequency, p.active ? 1.0f : 0.0f,
                                               p.bloomProgress, p.bloomIncrement, p.bloomStart, p.bloomTarget,
                                               p.shimmerPhase, p.shimmerIncrement, p.shimmerDepth, p.nyquistGain });
        }
    }

    return fields;
}

BellSettings busySettings()
{
    auto s = plainNoteSettings();
    s.humanize = 0.6f;
    s.shimmer = 0.4f;
    s.unisonCount = 3;
    s.octaveBlendSub = 0.5f;
    s.octaveBlendOct = 0.8f;
    s.bloomAmount = 0.7f;
    return s;
}
}

TEST (BellNoteStart, TheSameInputsAndDrawsGiveTheSameNote)
{
    const BellNoteStart start { 0.8f, 261.6f, 1.0f, 48000.0 };
    BellNote a, b, c;
    SeededBellRandom first (11), second (11), other (12);

    startBellNote (a, busySettings(), start, first);
    startBellNote (b, busySettings(), start, second);
    startBellNote (c, busySettings(), start, other);

    EXPECT_EQ (fieldsOf (a), fieldsOf (b));
    EXPECT_NE (fieldsOf (a), fieldsOf (c));
}

TEST (BellNoteStart, DrawsHumanizeThenEachSlotsSpreadsAndShimmersInTurn)
{
    struct Case
    {
        float humanize, shimmer, sub, oct;
        int unison;
        int bellCurves, shimmerSteps;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 1, 8, 0 },            // one amplitude spread per partial
        { 0.3f, 0.0f, 0.0f, 0.0f, 1, 11, 0 },           // three humanize factors first
        { 0.0f, 0.5f, 0.0f, 0.0f, 2, 16, 16 },          // one shimmer phase per partial
        { 0.3f, 0.5f, 1.0f, 0.0f, 4, 3 + 32 + 64, 64 }, // the sub layer: a pitch and an amplitude spread
        { 0.3f, 0.5f, 1.0f, 1.0f, 3, 3 + 24 + 96, 72 },
    };

    for (const auto& c : cases)
    {
        auto s = plainNoteSettings();
        s.humanize = c.humanize;
        s.shimmer = c.shimmer;
        s.octaveBlendSub = c.sub;
        s.octaveBlendOct = c.oct;
        s.unisonCount = c.unison;

        BellNote note;
        SeededBellRandom random (3);
        startBellNote (note, s, { 1.0f, 440.0f, 1.0f, 44100.0 }, random);

        EXPECT_EQ (random.bellCurveDraws, c.bellCurves) << c.unison << " slots";
        EXPECT_EQ (random.shimmerDraws, c.shimmerSteps) << c.unison << " slots";
    }
}

TEST (BellNoteStart, WithoutSpreadThePartialsFollowTheAmplitudeLawAndTheBellRatios)
{
    // Every draw 0: no spread, no humanize; velocity 1 gives a velocity gain of exactly 1.
    ConstantBellRandom random;
    auto s = plainNoteSettings();
    s.humanize = 0.5f;
    BellNote note;
    startBellNote (note, s, { 1.0f, 440.0f, 1.0f, 48000.0 }, random);

    EXPECT_EQ (note.velocityGain, 1.0f);
    EXPECT_EQ (note.strikeHumanize, 1.0f);
    EXPECT_EQ (note.malletHumanize, 1.0f);
    EXPECT_EQ (note.onsetHumanize, 1.0f);
    EXPECT_EQ (note.onsetLength, 1200); // 25 ms at 48 kHz for a mallet of 0.5

    // The amplitude law at brightness, strike position and mallet 0.5, worked out by hand: the
    // first partial 0.575; the last 1/8 * 1.04375 * 0.575 * 1.4375.
    EXPECT_NEAR (note.mainLayer[0].partials[0].amplitude, 0.575, 1e-6);
    EXPECT_NEAR (note.mainLayer[0].partials[7].amplitude, 0.107840576, 1e-6);

    const double ratios[] = { 0.5, 1.0, 2.4, 3.0, 4.0, 5.2, 6.0, 8.0 };

    for (size_t k = 0; k < numBellPartials; ++k)
    {
        const auto& p = note.mainLayer[0].partials[k];
        EXPECT_NEAR (p.frequency, ratios[k] * 440.0, 1e-3) << k;
        EXPECT_NEAR (p.phaseIncrement, ratios[k] * 440.0 / 48000.0, 1e-7) << k;
        EXPECT_TRUE (p.active) << k;
        EXPECT_EQ (p.bloomProgress, 1.0f) << k;
    }
}

TEST (BellNoteStart, SlotsBeyondTheUnisonCountAndSilentLayersKeepWhatTheEarlierNoteLeft)
{
    auto wide = busySettings();
    wide.unisonCount = 4;
    BellNote note;
    SeededBellRandom random (5);
    startBellNote (note, wide, { 0.9f, 330.0f, 1.0f, 48000.0 }, random);
    const auto earlier = note;

    auto narrow = busySettings();
    narrow.unisonCount = 2;
    narrow.octaveBlendOct = 0.0f;
    startBellNote (note, narrow, { 0.5f, 550.0f, 1.0f, 48000.0 }, random);

    for (size_t j = 2; j < maxUnisonSlots; ++j)
        for (size_t k = 0; k < numBellPartials; ++k)
        {
            EXPECT_EQ (note.mainLayer[j].partials[k].frequency, earlier.mainLayer[j].partials[k].frequency) << j << " " << k;
            EXPECT_EQ (note.subLayer[j].partials[k].amplitude, earlier.subLayer[j].partials[k].amplitude) << j << " " << k;
        }

    for (size_t j = 0; j < maxUnisonSlots; ++j)
        for (size_t k = 0; k < numBellPartials; ++k)
            EXPECT_EQ (note.octLayer[j].partials[k].frequency, earlier.octLayer[j].partials[k].frequency) << j << " " << k;

    EXPECT_NE (note.mainLayer[0].partials[1].frequency, earlier.mainLayer[0].partials[1].frequency);
}

TEST (BellNoteStart, TheVoiceDrawsFromTheSourceItIsGiven)
{
    auto settings = VoiceSettings::plain();
    settings.humanize = 0.5f;
    settings.shimmer = 0.5f;
    settings.unisonCount = 2;
    settings.octaveBlendSub = 0.7f;

    VoiceHarness a (settings), b (settings), c (settings);
    SeededBellRandom sourceA (21), sourceB (21), sourceC (22);
    a.voice.setRandomSource (sourceA);
    b.voice.setRandomSource (sourceB);
    c.voice.setRandomSource (sourceC);

    // The voice's own generators are left alone: the harness seeds them, and no draw moves them on.
    a.start (64, 0.8f);
    b.start (64, 0.8f);
    c.start (64, 0.8f);
    EXPECT_EQ (a.voice.getOwnRandomSource().bellCurveSeed(), VoiceHarness::seed);
    EXPECT_EQ (a.voice.getOwnRandomSource().shimmerSeed(), VoiceHarness::shimmerSeed);

    EXPECT_EQ (sourceA.bellCurveDraws, 3 + 16 + 32);
    EXPECT_EQ (sourceA.shimmerDraws, 32);
    EXPECT_EQ (fieldsOf (a.probe.state()), fieldsOf (b.probe.state()));
    EXPECT_NE (fieldsOf (a.probe.state()), fieldsOf (c.probe.state()));

    // And the note it builds is the note start's, from the same draws.
    BellNote expected;
    SeededBellRandom replay (21);
    auto noteSettings = plainNoteSettings();
    noteSettings.humanize = 0.5f;
    noteSettings.shimmer = 0.5f;
    noteSettings.unisonCount = 2;
    noteSettings.octaveBlendSub = 0.7f;
    startBellNote (expected, noteSettings, { 0.8f, (float) (440.0 * std::pow (2.0, -5.0 / 12.0)), 1.0f, VoiceHarness::defaultRate },
                   replay);
    EXPECT_EQ (fieldsOf (a.probe.state()), fieldsOf (expected));
}

} // namespace zelvane
