/*
 * Checks the JavaScript the editor sends to the page on each timer tick. Pure builders turn meter
 * levels, changes in the held-note masks, and held notes with their frequencies into script text.
 * makeTimerScripts reads the processor and a PageReport, which keeps the masks last sent and
 * whether the page has said it started. As the tests show, a tick sends meters, then note changes
 * when the masks differ, then the held notes, then a tuning-changed script when one is due. The
 * last test checks which changes to the tuning make a tick tell the page to read it again, and
 * that the page is told only once per change.
 */
#include "EditorTestSupport.h"
#include "ProcessorTestAccess.h"

#include "editor/EditorTimerScripts.h"

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <limits>

namespace zelvane
{

namespace
{
// The script every tick sends when no voice sounds.
const juce::String noHeldNotes = "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([],[]);";

juce::String meters (int left, int right)
{
    return "if (window.updateMeterLevels) window.updateMeterLevels(" + juce::String (left) + ", " + juce::String (right) + ");";
}

// Each script checks first that the page function exists, so a page that has not loaded it yet
// skips the call without an error.
juce::String noteOn (int note) { return "if(window.tuningNoteOn)window.tuningNoteOn(" + juce::String (note) + ");"; }
juce::String noteOff (int note) { return "if(window.tuningNoteOff)window.tuningNoteOff(" + juce::String (note) + ");"; }
} // namespace

TEST (TimerScripts, MeterLevelsAreTruncatedPercentagesCappedAtOneHundred)
{
    struct Case
    {
        float left, right;
        int sentLeft, sentRight;
    };

    // Each level is multiplied by 100, truncated and capped: 0.999 gives 99, 0.123 gives 12, 0.009
    // gives 0, and any level of 1 or more gives 100.
    const Case cases[] = {
        { 0.0f, 0.0f, 0, 0 },
        { 1.7f, 0.999f, 100, 99 },
        { 1.0f, 0.5f, 100, 50 },
        { 0.009f, 0.25f, 0, 25 },
        { 100.0f, 0.123f, 100, 12 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeMeterLevelsScript (c.left, c.right), meters (c.sentLeft, c.sentRight)) << c.left << " " << c.right;
}

TEST (TimerScripts, NoteChangesListNoteOnsBeforeNoteOffsInAscendingOrder)
{
    constexpr auto bit = [] (int n)
    { return std::uint64_t { 1 } << n; };

    struct Case
    {
        NoteMaskWords lastSent, now;
        juce::String expected;
    };

    // Word 0 holds notes 0 to 63 and word 1 holds notes 64 to 127, so bit 0 of word 1 is 64 and
    // bit 10 is 74; presses come first in ascending order, then releases in ascending order.
    const Case cases[] = {
        { { 0, 0 }, { 0, 0 }, "" },
        { { bit (5), bit (1) }, { bit (5), bit (1) }, "" },
        { { bit (3), 0 }, { 0, bit (0) }, noteOn (64) + noteOff (3) },
        { { 0, 0 }, { bit (63) | bit (0), bit (63) }, noteOn (0) + noteOn (63) + noteOn (127) },
        { { bit (60) | bit (2), bit (10) }, { bit (2) | bit (61), 0 }, noteOn (61) + noteOff (60) + noteOff (74) },
        { { ~std::uint64_t { 0 }, 0 }, { ~bit (7), 0 }, noteOff (7) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeNoteChangesScript (c.lastSent, c.now), c.expected);
}

TEST (TimerScripts, HeldNotesCarryFrequenciesWithFourDecimals)
{
    // Frequencies are rounded to four decimals, so 261.62556 becomes 261.6256 and 12.00006 becomes
    // 12.0001; a repeated note such as 60 stays in the list.
    EXPECT_EQ (makeHeldNotesScript ({}, {}), noHeldNotes);
    EXPECT_EQ (makeHeldNotesScript ({ 69 }, { 440.0 }),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);");
    EXPECT_EQ (makeHeldNotesScript ({ 60, 64, 60 }, { 261.6255653005986, 329.62755691286986, 12.00006 }),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([60,64,60],[261.6256,329.6276,12.0001]);");
}

TEST (TimerScripts, HeldNotesTunedOutOfRangeStillMakeAScriptThePageCanRun)
{
    // A scale from a file can send a note's frequency to infinity; C's "inf" and "nan" are no
    // JavaScript, and the page would drop the whole held-notes update.
    const auto inf = std::numeric_limits<double>::infinity();
    // Non-finite values are written as JavaScript's Infinity, -Infinity and NaN.
    EXPECT_EQ (makeHeldNotesScript ({ 60, 61, 62, 63 }, { inf, 440.0, -inf, std::numeric_limits<double>::quiet_NaN() }),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([60,61,62,63],[Infinity,440.0000,-Infinity,NaN]);");
}

TEST (TimerScripts, HeldNotesTunedFarOutOfRangeCarryEveryDigit)
{
    // A finite frequency of any size is written out in full; JUCE's own conversion cut 1e300
    // to a number near 1e47.
    const std::vector<double> frequencies { 1.0e300, 4.0e27 / 3.0, 1.0e-7 };
    juce::StringArray expected;

    for (const auto frequency : frequencies)
    {
        char buffer[400];
        // The expected text comes from "%.4f", which writes every digit of 1e300 before the point.
        std::snprintf (buffer, sizeof (buffer), "%.4f", frequency);
        expected.add (buffer);
    }

    const auto script = makeHeldNotesScript ({ 127, 100, 0 }, frequencies);
    EXPECT_EQ (script, "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([127,100,0],["
                           + expected.joinIntoString (",") + "]);");

    // Takes the frequency list after the last ",[" and reads its first number back; getting
    // exactly 1e300 shows no digits were lost.
    const auto list = script.fromLastOccurrenceOf (",[", false, false).upToFirstOccurrenceOf ("]", false, false);
    EXPECT_EQ (std::strtod (list.upToFirstOccurrenceOf (",", false, false).toRawUTF8(), nullptr), 1.0e300);
}

//==============================================================================
class TimerTick : public ::testing::Test
{
protected:
    TimerTick()
    {
        // Prepared so that play can run processBlock.
        processor.prepareToPlay (44100.0, 512);
    }

    // told lasts across ticks, so each tick is compared with what the tick before it sent.
    juce::StringArray tick() { return makeTimerScripts (processor, told); }

    /** One block in which the host plays the notes; the editor lists what sounded at its end. */
    void play (std::initializer_list<int> notes)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (auto note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
        processor.processBlock (buffer, midi);
    }

    ScratchHome home;
    ZelvaneAudioProcessor processor;
    PageReport told;
};

TEST_F (TimerTick, WithNothingHeldSendsMetersAndEmptyHeldNotesEveryTick)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes }));
}

TEST_F (TimerTick, SendsMeterLevelsOfTheProcessor)
{
    // Raw levels written straight into the processor: 1.7 is capped at 100 and 0.999 is truncated
    // to 99.
    ProcessorTestAccess::meterLevels (processor)[0] = 1.7f;
    ProcessorTestAccess::meterLevels (processor)[1] = 0.999f;
    EXPECT_EQ (tick()[0], meters (100, 99));
}

TEST_F (TimerTick, ReportsNotesAlreadyHeldWhenTheEditorOpens)
{
    // Bit 60 of word 0 is note 60 and bit 3 of word 1 is note 67.
    ProcessorTestAccess::heldNoteMasks (processor)[0] = std::uint64_t { 1 } << 60;
    ProcessorTestAccess::heldNoteMasks (processor)[1] = std::uint64_t { 1 } << 3;

    // The first tick reports both notes, because told starts empty; the held-notes list stays
    // empty because no voice was started, only masks were set.
    EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noteOn (60) + noteOn (67), noHeldNotes }));
    EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes }));
    EXPECT_EQ (told.noteMasks, (NoteMaskWords { std::uint64_t { 1 } << 60, std::uint64_t { 1 } << 3 }));
}

TEST_F (TimerTick, ANotePressedAndReleasedBetweenTicksIsNotReported)
{
    tick();
    // Both changes fall between two ticks, and the tick compares masks only, so a change that
    // cancels out sends nothing.
    processor.setNoteHeld (72, true);
    processor.setNoteHeld (72, false);

    EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes }));
}

TEST_F (TimerTick, PressAndReleaseInOneTickGiveOneScriptWithNoteOnFirst)
{
    processor.setNoteHeld (3, true);
    tick();

    processor.setNoteHeld (64, true);
    processor.setNoteHeld (3, false);

    // Meters, one combined note-change script, then the held notes.
    const auto scripts = tick();
    ASSERT_EQ (scripts.size(), 3);
    EXPECT_EQ (scripts[1], noteOn (64) + noteOff (3));
}

TEST_F (TimerTick, HeldNotesListTheSoundingVoicesWithTheirTunedFrequencies)
{
    // At the default 440 Hz reference, note 69 is 440.0000 and note 60 is 261.6256, listed in the
    // order they were played.
    play ({ 69, 60 });

    EXPECT_EQ (tick().strings.getLast(),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69,60],[440.0000,261.6256]);");

    // After the reference becomes 432, voices already sounding report retuned pitches: 69 gives
    // 432, 60 gives 432 × 2^(-9/12) ≈ 256.8687, and 81 gives 864.
    processor.getTuningEngine().setMasterTune (432.0);
    play ({ 81 });

    EXPECT_TRUE (tick().strings.getLast().endsWith ("[69,60,81],[432.0000,256.8687,864.0000]);"));
}

TEST_F (TimerTick, AfterThePageStartedRepeatsEveryHeldNoteAndEndsThoseReleasedMeanwhile)
{
    constexpr auto bit = [] (int n)
    { return std::uint64_t { 1 } << n; };

    // The editor reopens while the host holds 60, 62 and 70: the first ticks find no page to hear them.
    ProcessorTestAccess::heldNoteMasks (processor)[0] = bit (60) | bit (62);
    ProcessorTestAccess::heldNoteMasks (processor)[1] = bit (6);
    // This tick records the masks in told, so the next tick finds nothing new to send.
    tick();
    ASSERT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes }));

    // The page says it is ready; 62 was let go since the last tick.
    told.pageStarted = true;
    processor.setNoteHeld (62, false);
    const auto scripts = tick();
    ASSERT_EQ (scripts.size(), 4) << scripts.joinIntoString ("\n");
    EXPECT_EQ (scripts[1], noteOn (60) + noteOn (70) + noteOff (62));
    EXPECT_EQ (scripts[3], makeTuningChangedScript());
    EXPECT_FALSE (told.pageStarted);

    // From then on only changes are reported again.
    EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes }));
}

TEST_F (TimerTick, AfterThePageStartedWithNothingHeldOnlyTheTuningIsReadAgain)
{
    tick();
    told.pageStarted = true;
    // With nothing held there is no note script, only the tuning-changed script added at the end.
    EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes, makeTuningChangedScript() }));
    EXPECT_EQ (tick(), (juce::StringArray { meters (0, 0), noHeldNotes }));
}

namespace
{
/** A change of the tuning that reaches the engine by some road, and whether the panel shows it. */
struct TuningRoad
{
    const char* name;
    std::function<void (NativeFunctionHost&)> change;
    bool shown;
};

// Builds a saved state in a separate processor with a five-degree scale and the given tonic, so
// that restoring it changes what the panel shows.
juce::MemoryBlock stateWithTonic (int tonic)
{
    ZelvaneAudioProcessor other;
    other.getTuningEngine().setScale ({ 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 }, "Stored Five");
    other.getTuningEngine().setTonic (tonic);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    return state;
}

void hostSets (ZelvaneAudioProcessor& processor, const char* parameterID, float realValue)
{
    // Converts the real value to the parameter's 0 to 1 range and sets it the way a host does,
    // with notification.
    auto* parameter = processor.getParameterTree().getParameter (parameterID);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}
} // namespace

TEST (TuningChangedTick, FollowsEveryRoadThatChangesWhatThePanelShowsAndNoOther)
{
    // Temperament, restored state, preset, tonic, a single degree and a library entry all change
    // the panel; reference pitch, stretch, a tonic already set and a refused degree must not
    // trigger a reread.
    const TuningRoad roads[] = {
        { "the host's temperament", [] (auto& h)
          { hostSets (h.processor, "tuning_temperamentPreset", 1.0f); },
          true },
        { "a restored state", [] (auto& h)
          { const auto state = stateWithTonic (4); h.processor.setStateInformation (state.getData(), (int) state.getSize()); },
          true },
        { "a preset", [] (auto& h)
          { ZelvaneAudioProcessor other;
            other.getTuningEngine().setScale ({ 0.0, 500.0, 1200.0 }, "Preset Pair");
            h.presets().applyPresetJSON (other.getPresetManager().createPresetJSON()); },
          true },
        { "a page call of the tonic", [] (auto& h)
          { h.call ("setTonicNote", { 5 }); },
          true },
        { "a page call of one degree", [] (auto& h)
          { h.call ("setSingleInterval", { 3, 310.0 }); },
          true },
        { "a library entry", [] (auto& h)
          { h.call ("loadEmbeddedTuning", { "world/slendro" }); },
          true },
        { "the host's reference pitch", [] (auto& h)
          { hostSets (h.processor, "tuning_masterTune", 432.0f); },
          false },
        { "the host's stretch", [] (auto& h)
          { hostSets (h.processor, "tuning_octaveStretch", 1.1f); },
          false },
        { "the tonic it has already", [] (auto& h)
          { h.call ("setTonicNote", { 0 }); },
          false },
        { "a refused degree", [] (auto& h)
          { h.call ("setSingleInterval", { 3, std::numeric_limits<double>::quiet_NaN() }); },
          false },
    };

    for (const auto& road : roads)
    {
        // A fresh host and report for each road, so one road's change cannot leak into the next.
        NativeFunctionHost host;
        PageReport told;
        // The first tick records the starting state, so the tick after the change sees only that
        // change.
        makeTimerScripts (host.processor, told);

        road.change (host);

        EXPECT_EQ (makeTimerScripts (host.processor, told).contains (makeTuningChangedScript()), road.shown) << road.name;

        // Told once per change.
        EXPECT_FALSE (makeTimerScripts (host.processor, told).contains (makeTuningChangedScript())) << road.name;
    }
}

} // namespace zelvane
