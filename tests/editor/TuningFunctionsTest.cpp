/*
 * Checks the native functions the editor registers for the page: their names and order, how they
 * take their arguments, what they reply, and what they change in the tuning engine, the host
 * parameters, the presets and the held notes. EngineSnapshot captures everything a call could
 * change, so a test can show that a refused call changed nothing. rebuildSentinel is written into
 * the frequency table to detect whether a setter rebuilt it. The PageKeyboard fixture puts in a
 * recording voice to show that notes from the page reach the synthesiser only when the next block
 * is processed. The last test shows that destroying an EditorNativeFunctions releases the notes it
 * holds and keeps the notes the host holds.
 */
#include "EditorTestSupport.h"
#include "ProcessorTestAccess.h"
#include "TuningEngineTestAccess.h"

#include "tuning/TuningLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <utility>

namespace zelvane
{

namespace
{
// The default scale as getTuningIntervals writes it: a leading 0 and six decimals for each degree.
const char* const twelveToneText = "[0.000000,100.000000,200.000000,300.000000,400.000000,500.000000,600.000000,"
                                   "700.000000,800.000000,900.000000,1000.000000,1100.000000,1200.000000]";

/** Everything a native function could change, to show that a refused call changed nothing. */
struct EngineSnapshot
{
    ScaleIntervals scale;
    juce::String name;
    int tonic;
    float stretch;
    double masterTune;
    int temperament;
    // The two held-note words: bits for notes 0 to 63, then for notes 64 to 127.
    std::uint64_t lowNotes, highNotes;
    juce::String currentPreset;

    // Reads the held-note masks with load(), because they are atomics shared with the audio
    // thread.
    static EngineSnapshot of (ZelvaneAudioProcessor& processor)
    {
        auto& engine = processor.getTuningEngine();
        return { engine.getScaleIntervals(), engine.getScaleName(), engine.getTonic(),
                 engine.getOctaveStretch(), engine.getMasterTune(), engine.getTemperamentPreset(),
                 ProcessorTestAccess::heldNoteMasks (processor)[0].load(), ProcessorTestAccess::heldNoteMasks (processor)[1].load(),
                 processor.getPresetManager().getCurrentPresetName() };
    }

    bool operator== (const EngineSnapshot& other) const
    {
        return scale == other.scale && name == other.name && tonic == other.tonic && stretch == other.stretch
               && masterTune == other.masterTune && temperament == other.temperament
               && lowNotes == other.lowNotes && highNotes == other.highNotes && currentPreset == other.currentPreset;
    }
};

/** A frequency-table entry no rebuild can produce: it survives exactly when nothing rebuilt. */
constexpr double rebuildSentinel = 1.0;
} // namespace

using TuningFunctions = NativeFunctionTest;

TEST_F (TuningFunctions, RegistersTheThirtySixFunctionsInOrder)
{
    const juce::StringArray expected {
        "sendMidiNote", "getPresetList", "getPresetListWithCategories", "getCurrentPreset", "loadPreset",
        "loadPresetFromCategory", "savePreset", "selectNextPreset", "selectPreviousPreset",
        "savePresetWithDialog", "loadPresetFromFile", "getTuningIntervals", "setTuningIntervals",
        "getTuningName", "setSingleInterval", "setSingleIntervalEncoded", "setTonicNote", "getTonicNote",
        "getOctaveStretch", "setOctaveStretch", "getMasterTune", "setMasterTune", "setTemperamentPreset",
        "getTemperamentPreset", "loadScalaFile", "saveScalaFile", "loadKBMFile", "saveKBMFile", "generateEDO",
        "generateHarmonicSeries", "generateRank2", "applyGeneratedScale", "getEmbeddedTuningList",
        "getEmbeddedTuningCategories", "loadEmbeddedTuning", "exportTuningHTML"
    };

    juce::StringArray registered;

    // Each entry is a name with its function, and the names are compared in registration order.
    for (auto& [name, function] : functions.makeNativeFunctions())
    {
        registered.add (name.toString());
        EXPECT_TRUE (function != nullptr) << name.toString();
    }

    EXPECT_EQ (registered, expected);
}

// Every function is called with each shorter argument list, from none up to one fewer than it
// needs; each call must reply the function's failure value and leave every part of the state
// unchanged.
TEST_F (TuningFunctions, TooFewArgumentsReplyTheFailureValueAndChangeNothing)
{
    struct Case
    {
        const char* name;
        juce::Array<juce::var> fullArguments;
        bool failsWithFalse; // otherwise with void
    };

    // clang-format off
    const Case cases[] = {
        { "sendMidiNote",             { 60, 1.0, true },                 false },
        { "setTuningIntervals",       { "[100,1200]" },                  true },
        { "setSingleInterval",        { 3, 250.0 },                      true },
        { "setSingleIntervalEncoded", { 3, 250.0 },                      true },
        { "setTonicNote",             { 5 },                             true },
        { "setOctaveStretch",         { 1.1 },                           true },
        { "setMasterTune",            { 432.0 },                         true },
        { "setTemperamentPreset",     { 3 },                             true },
        { "generateEDO",              { 12, 1200.0 },                    false },
        { "generateHarmonicSeries",   { 8, 16 },                         false },
        { "generateRank2",            { 700.0, 1200.0, 12 },             false },
        { "applyGeneratedScale",      { "[100,1200]", "Mine" },          true },
        { "loadEmbeddedTuning",       { "world/slendro" },               true },
        { "loadPreset",               { "Warm Glow" },                   true },
        { "loadPresetFromCategory",   { "Ambient", "Warm Glow" },        true },
        { "savePreset",               { "Mine" },                        true },
    };
    // clang-format on

    const auto before = EngineSnapshot::of (processor);

    for (const auto& c : cases)
    {
        // count stops one short of the full list, so no call here is complete.
        for (int count = 0; count < c.fullArguments.size(); ++count)
        {
            juce::Array<juce::var> args;

            for (int i = 0; i < count; ++i)
                args.add (c.fullArguments[i]);

            const auto reply = call (c.name, args);

            // Setters and loaders fail with false; sendMidiNote and the generators fail with void.
            if (c.failsWithFalse)
                EXPECT_TRUE (reply.isBool() && ! static_cast<bool> (reply)) << c.name << " with " << count;
            else
                EXPECT_TRUE (reply.isVoid()) << c.name << " with " << count;
        }
    }

    EXPECT_TRUE (EngineSnapshot::of (processor) == before);
    // savePreset was never called with a name, so the User folder must not have been created.
    EXPECT_FALSE (presets().getPresetsRootFolder().getChildFile ("User").exists());
}

TEST_F (TuningFunctions, GettersReplyTheEngineDefaultsWithTheirTypes)
{
    EXPECT_EQ (call ("getTuningIntervals").toString(), twelveToneText);
    EXPECT_EQ (call ("getTuningName").toString(), "12-TET Standard");

    // The reply types matter to the page: the tonic and temperament are ints, and the stretch and
    // reference pitch are doubles.
    const auto tonic = call ("getTonicNote");
    EXPECT_TRUE (tonic.isInt());
    EXPECT_EQ (static_cast<int> (tonic), 0);

    const auto stretch = call ("getOctaveStretch");
    EXPECT_TRUE (stretch.isDouble());
    EXPECT_EQ (static_cast<double> (stretch), 1.0);

    const auto masterTune = call ("getMasterTune");
    EXPECT_TRUE (masterTune.isDouble());
    EXPECT_EQ (static_cast<double> (masterTune), 440.0);

    const auto temperament = call ("getTemperamentPreset");
    EXPECT_TRUE (temperament.isInt());
    EXPECT_EQ (static_cast<int> (temperament), 0);
}

TEST_F (TuningFunctions, OctaveStretchRepliesTheSinglePrecisionValueWidened)
{
    EXPECT_TRUE (static_cast<bool> (call ("setOctaveStretch", { 1.1 })));
    // The stretch is kept as a float, so 1.1 comes back widened as 1.100000023841858.
    EXPECT_EQ (static_cast<double> (call ("getOctaveStretch")), 1.100000023841858);
    EXPECT_EQ (juce::String (static_cast<double> (call ("getOctaveStretch")), 15), "1.100000023841858");
}

TEST_F (TuningFunctions, SettersClampAndConvertTheirArguments)
{
    struct Case
    {
        const char* setter;
        juce::var argument;
        const char* getter;
        double expected;
    };

    // Tonic is clamped to 0 to 11 and truncated (3.9 gives 3); stretch is clamped to 0.95 to 1.25
    // in float; reference pitch is clamped to 400 to 480, so 100.5 gives 400.
    const Case cases[] = {
        { "setTonicNote", 14, "getTonicNote", 11.0 },
        { "setTonicNote", -3, "getTonicNote", 0.0 },
        { "setTonicNote", 3.9, "getTonicNote", 3.0 },         // truncated toward zero
        { "setTonicNote", "7", "getTonicNote", 7.0 },         // text converts to its number
        { "setTonicNote", juce::var(), "getTonicNote", 0.0 }, // void converts to 0
        { "setOctaveStretch", 2, "getOctaveStretch", 1.25 },
        { "setOctaveStretch", 0.5, "getOctaveStretch", (double) 0.95f }, // clamped as a float
        { "setOctaveStretch", "1.2", "getOctaveStretch", (double) 1.2f },
        { "setMasterTune", 1000, "getMasterTune", 480.0 },
        { "setMasterTune", 100.5, "getMasterTune", 400.0 },
        { "setMasterTune", "432", "getMasterTune", 432.0 },
        { "setMasterTune", true, "getMasterTune", 400.0 }, // true is 1, clamped
    };

    for (const auto& c : cases)
    {
        const auto reply = call (c.setter, { c.argument });
        EXPECT_TRUE (reply.isBool() && static_cast<bool> (reply)) << c.setter << " " << c.argument.toString();
        EXPECT_EQ (static_cast<double> (call (c.getter)), c.expected) << c.setter << " " << c.argument.toString();
    }
}

TEST_F (TuningFunctions, SettersIgnoreChangesBelowTheirThresholdAndStillReplyTrue)
{
    struct Case
    {
        const char* setter;
        juce::var start;
        juce::var tooSmall;
        juce::var bigEnough;
        const char* getter;
        double afterTooSmall;
    };

    // A tonic of 14 clamps to the 11 already set, so nothing changes; a stretch change of 0.0005
    // and a pitch change of 0.005 are ignored, while 0.002 and 0.1 are applied.
    const Case cases[] = {
        { "setTonicNote", 11, 14, 10, "getTonicNote", 11.0 }, // 14 clamps to the held 11
        { "setOctaveStretch", 1.0, 1.0005, 1.002, "getOctaveStretch", 1.0 },
        // The reference pitch moves by the host parameter's steps of 0.1 Hz.
        { "setMasterTune", 440, 440.005, 440.1, "getMasterTune", 440.0 },
    };

    for (const auto& c : cases)
    {
        call (c.setter, { c.start });
        // The sentinel goes in after the starting value is set, so it survives only if the next
        // call does not rebuild the table.
        TuningEngineTestAccess::setTableEntry (engine(), 0, rebuildSentinel);

        EXPECT_TRUE (static_cast<bool> (call (c.setter, { c.tooSmall }))) << c.setter;
        EXPECT_EQ (static_cast<double> (call (c.getter)), c.afterTooSmall) << c.setter;
        EXPECT_EQ (engine().getUnbentFrequencyForNote (0), rebuildSentinel) << c.setter << " rebuilt for a change below its threshold";

        EXPECT_TRUE (static_cast<bool> (call (c.setter, { c.bigEnough }))) << c.setter;
        EXPECT_NE (engine().getUnbentFrequencyForNote (0), rebuildSentinel) << c.setter << " did not rebuild";
    }
}

TEST_F (TuningFunctions, TonicChangeRotatesTheScaleAndMovesTheTable)
{
    // Index 8 is Just Intonation, so ratios from the new tonic can be checked.
    call ("setTemperamentPreset", { 8 }); // Just Intonation
    EXPECT_TRUE (static_cast<bool> (call ("setTonicNote", { 2 })));

    EXPECT_EQ (engine().getTonic(), 2);
    // Note 62 stays at its equal-tempered 293.665, and note 69, seven steps up, becomes a pure
    // fifth above it: 293.665 × 3/2 ≈ 440.498.
    EXPECT_NEAR (engine().getFrequencyForNote (62), 293.665, 0.001);
    EXPECT_NEAR (engine().getFrequencyForNote (69), 440.498, 0.001);
}

namespace
{
/** What a host sees of one parameter: "begin", "end" and each value change. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Listens from construction until destruction, so an enclosing scope limits what it records.
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { seen.add ("value"); }
    void parameterGestureChanged (int, bool starting) override { seen.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    juce::StringArray seen;
};

/** The processor's state restored into a fresh instance. */
std::unique_ptr<ZelvaneAudioProcessor> reloaded (ZelvaneAudioProcessor& processor)
{
    // A round trip through the saved state into a new processor, which shows what a reload
    // restores.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto fresh = std::make_unique<ZelvaneAudioProcessor>();
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    return fresh;
}
} // namespace

TEST_F (TuningFunctions, TuningSettersMoveTheHostParametersAsOneGestureEachAndAReloadRestoresWhatTheySet)
{
    struct Case
    {
        const char* setter;
        juce::var argument;
        const char* parameterID;
        const char* getter;
        double expected; // the getter's reply, before and after the reload
        const char* parameterText;
    };

    // 1000 clamps to 480; the parameter text shows the stretch with three decimals and shows
    // temperaments by name, with 10 as "Custom".
    const Case cases[] = {
        { "setMasterTune", 432, "tuning_masterTune", "getMasterTune", 432.0, "432.0" },
        { "setMasterTune", 1000, "tuning_masterTune", "getMasterTune", 480.0, "480.0" },
        { "setOctaveStretch", 1.1, "tuning_octaveStretch", "getOctaveStretch", 1.100000023841858, "1.100" },
        { "setTemperamentPreset", 1, "tuning_temperamentPreset", "getTemperamentPreset", 1.0, "Pythagorean" },
        { "setTemperamentPreset", 10, "tuning_temperamentPreset", "getTemperamentPreset", 10.0, "Custom" },
    };

    for (const auto& c : cases)
    {
        auto& parameter = *processor.getParameterTree().getParameter (c.parameterID);

        {
            // Placed in its own block so the listener is removed before the text check and the
            // reload.
            GestureLog host (parameter);
            EXPECT_TRUE (static_cast<bool> (call (c.setter, { c.argument }))) << c.setter;
            // One setter call gives exactly one begin, one value change and one end.
            EXPECT_EQ (host.seen, (juce::StringArray { "begin", "value", "end" })) << c.setter << " " << c.argument.toString();
        }

        EXPECT_EQ (parameter.getText (parameter.getValue(), 32), c.parameterText) << c.setter << " " << c.argument.toString();
        EXPECT_EQ (static_cast<double> (call (c.getter)), c.expected) << c.setter << " " << c.argument.toString();

        const auto fresh = reloaded (processor);
        auto& freshEngine = fresh->getTuningEngine();
        // Reads from the new engine the value that matches the case's getter.
        const double restored = juce::String (c.getter) == "getMasterTune"      ? freshEngine.getMasterTune()
                                : juce::String (c.getter) == "getOctaveStretch" ? (double) freshEngine.getOctaveStretch()
                                                                                : (double) freshEngine.getTemperamentPreset();
        EXPECT_EQ (restored, c.expected) << c.setter << " " << c.argument.toString() << " after the reload";
    }
}

TEST_F (TuningFunctions, ATemperamentTheHostParameterCannotHoldOrHoldsAlreadyStillLoads)
{
    auto& parameter = *processor.getParameterTree().getParameter ("tuning_temperamentPreset");

    EXPECT_TRUE (static_cast<bool> (call ("setTemperamentPreset", { 3 })));
    // Index 3 gives degree 1 at 76.05 cents.
    EXPECT_EQ (engine().getScaleIntervals()[1], 76.05);
    // Saved so that an index past the choices can be shown to leave the parameter here.
    const auto meantone = parameter.getValue();

    // The index is the one the parameter holds, but a scale was set since: the temperament loads again.
    call ("setTuningIntervals", { "[100,200,1200]" });
    EXPECT_TRUE (static_cast<bool> (call ("setTemperamentPreset", { 3 })));
    EXPECT_EQ (engine().getScaleIntervals()[1], 76.05);
    EXPECT_EQ (engine().getScaleName(), "Meantone (1/4 comma)");

    // Past the choices: the engine's bare period, and the parameter keeps the last temperament.
    EXPECT_TRUE (static_cast<bool> (call ("setTemperamentPreset", { 12 })));
    EXPECT_EQ (static_cast<int> (call ("getTemperamentPreset")), 12);
    // An index past the choices leaves only the period, {0, 1200}, and the getter reports 12.
    EXPECT_EQ (engine().getScaleIntervals(), (ScaleIntervals { 0.0, 1200.0 }));
    EXPECT_EQ (parameter.getValue(), meantone);

    // Custom keeps the scale as it is.
    call ("setTemperamentPreset", { 8 });
    const auto just = engine().getScaleIntervals();
    EXPECT_TRUE (static_cast<bool> (call ("setTemperamentPreset", { 10 })));
    EXPECT_EQ (engine().getScaleIntervals(), just);
}

TEST_F (TuningFunctions, ReferencePitchAndStretchLeaveTheEngineHoldingTheirParametersValues)
{
    auto& masterTune = *processor.getParameterTree().getParameter ("tuning_masterTune");

    // The parameter's step is 0.1 Hz; the engine takes the parameter's value.
    call ("setMasterTune", { 432.26 });
    // 432.26 rounds to the parameter's 0.1 Hz step, 432.3, and the engine takes that rounded
    // value.
    EXPECT_EQ (masterTune.getText (masterTune.getValue(), 32), "432.3");
    EXPECT_NEAR (static_cast<double> (call ("getMasterTune")), 432.3, 1.0e-4);

    // The engine alone was moved elsewhere; a setter whose value the parameter holds already
    // brings the engine back to the parameter.
    engine().setMasterTune (435.0);
    engine().setOctaveStretch (1.2f);
    call ("setMasterTune", { 432.3 });
    call ("setOctaveStretch", { 1.0 });
    EXPECT_NEAR (static_cast<double> (call ("getMasterTune")), 432.3, 1.0e-4);
    // A stretch of 1.0 restores the engine's 1.2 to 1.0, even though the parameter already held
    // 1.0.
    EXPECT_EQ (static_cast<double> (call ("getOctaveStretch")), 1.0);

    // A value that is no number changes nothing.
    call ("setMasterTune", { juce::var (std::numeric_limits<double>::quiet_NaN()) });
    EXPECT_NEAR (static_cast<double> (call ("getMasterTune")), 432.3, 1.0e-4);
    EXPECT_EQ (masterTune.getText (masterTune.getValue(), 32), "432.3");
}

TEST_F (TuningFunctions, ScaleFromJsonTextIsStoredInOrderOrRefused)
{
    struct Case
    {
        const char* function;
        juce::var json;
        ScaleIntervals expected; // empty: refused, the scale stays
        const char* expectedName;
    };

    const auto twelveTone = engine().getScaleIntervals();

    // Degrees are kept in the given order with a 0 added in front unless they start with 0; text
    // elements convert to their numbers ("250" gives 250, true gives 1, "x" and {} give 0);
    // anything other than text holding a JSON array is refused.
    const Case cases[] = {
        { "setTuningIntervals", "[100,200,1200]", { 0, 100, 200, 1200 }, "Custom" },
        { "setTuningIntervals", "[0,700,300,1200]", { 0, 700, 300, 1200 }, "Custom" },
        { "setTuningIntervals", "[]", { 0 }, "Custom" },
        { "setTuningIntervals", "[\"250\",true,1200]", { 0, 250, 1, 1200 }, "Custom" },
        { "setTuningIntervals", "[0.5,\"x\",{}]", { 0, 0.5, 0, 0 }, "Custom" },
        { "setTuningIntervals", "{}", {}, nullptr },
        { "setTuningIntervals", "not json", {}, nullptr },
        { "setTuningIntervals", "", {}, nullptr },
        { "setTuningIntervals", 42, {}, nullptr },
        { "setTuningIntervals", juce::Array<juce::var> { 100, 1200 }, {}, nullptr }, // an array is not text
        { "applyGeneratedScale", "[0,386.3,701.96,1200]", { 0, 386.3, 701.96, 1200 }, "Just Triad" },
        { "applyGeneratedScale", "\"[0,1200]\"", {}, nullptr },
    };

    for (const auto& c : cases)
    {
        // Temperament 0 before each case, so a refused case can be compared with the 12-tone scale
        // named "Equal 12-TET".
        call ("setTemperamentPreset", { 0 });
        juce::Array<juce::var> args { c.json };

        // applyGeneratedScale also takes a name; a refused case gets a placeholder name.
        if (juce::String (c.function) == "applyGeneratedScale")
            args.add (c.expectedName != nullptr ? c.expectedName : "Refused");

        const auto reply = call (c.function, args);
        const auto accepted = ! c.expected.empty();

        EXPECT_TRUE (reply.isBool()) << c.json.toString();
        EXPECT_EQ (static_cast<bool> (reply), accepted) << c.json.toString();
        EXPECT_EQ (engine().getScaleIntervals(), accepted ? c.expected : twelveTone) << c.json.toString();
        EXPECT_EQ (engine().getScaleName(), accepted ? juce::String (c.expectedName) : juce::String ("Equal 12-TET"))
            << c.json.toString();
        // Setting a scale this way does not change the temperament index.
        EXPECT_EQ (engine().getTemperamentPreset(), 0) << c.json.toString();
    }
}

TEST_F (TuningFunctions, ValuesThatReadAsNaNOrInfinityAreRefusedAndTheListStaysReadable)
{
    struct Case
    {
        const char* function;
        juce::Array<juce::var> args;
    };

    // JUCE's JSON reader turns 1e999 into an infinity and a text element into its number, "nan" included.
    const Case cases[] = {
        { "setTuningIntervals", { "[0,1e999,1200]" } },
        { "setTuningIntervals", { "[0,\"nan\",1200]" } },
        { "setTuningIntervals", { "[\"-inf\",700,1200]" } },
        { "applyGeneratedScale", { "[0,700,\"inf\"]", "Broken" } },
        { "setSingleInterval", { 3, "nan" } },
        { "setSingleInterval", { 12, "inf" } },
        { "setSingleIntervalEncoded", { 0, "-inf" } },
    };

    // Just Intonation first, so a refused call can be seen to leave that scale and its name in
    // place.
    call ("setTemperamentPreset", { 8 });
    const auto scale = engine().getScaleIntervals();

    for (const auto& c : cases)
    {
        const auto reply = call (c.function, c.args);
        EXPECT_TRUE (reply.isBool() && ! static_cast<bool> (reply)) << c.function << " " << c.args[0].toString();

        EXPECT_EQ (engine().getScaleIntervals(), scale) << c.function << " " << c.args[0].toString();
        EXPECT_EQ (engine().getScaleName(), "Just Intonation");

        const auto text = call ("getTuningIntervals").toString();
        // After a refusal, the list the page reads still contains no nan or inf and still parses
        // as a JSON array.
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << text;
        EXPECT_TRUE (juce::JSON::parse (text).isArray()) << text;
    }
}

TEST_F (TuningFunctions, ScaleListWritesNumbersOfAnySizeInFull)
{
    const ScaleIntervals values { 0.0, 1.0e300, -2.5e40, 123456789012.125, 1.0e20 / 3.0, 1200.0 };
    // Set on the engine directly, because these values are checked only for how they are written
    // out.
    ASSERT_TRUE (engine().setScale (values, "Huge"));

    const auto text = call ("getTuningIntervals").toString();

    // Expected from C's own formatting, which writes every digit before the point.
    juce::StringArray expected;

    for (const auto value : values)
    {
        char buffer[400];
        std::snprintf (buffer, sizeof (buffer), "%.6f", value);
        expected.add (buffer);
    }

    EXPECT_EQ (text, "[" + expected.joinIntoString (",") + "]");

    // JavaScript, like strtod, reads each number back as the value the engine holds.
    auto numbers = juce::StringArray::fromTokens (text.substring (1, text.length() - 1), ",", "");
    ASSERT_EQ (numbers.size(), (int) values.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (std::strtod (numbers[(int) i].toRawUTF8(), nullptr), values[i]) << numbers[(int) i];
}

TEST_F (TuningFunctions, SingleIntervalAndItsEncodedTwinLeaveTheSameState)
{
    struct Case
    {
        juce::var index, cents;
    };

    const Case cases[] = { { 3, 250.5 }, { 0, 10 }, { 12, 1250 }, { 13, 5 }, { -1, 5 }, { "4", "410.25" } };

    // A second processor with its own native functions and choosers, so both variants start from
    // the same state.
    ZelvaneAudioProcessor twinProcessor;
    std::shared_ptr<juce::FileChooser> twinPresetChooser, twinTuningChooser;
    EditorNativeFunctions twin { twinProcessor, twinPresetChooser, twinTuningChooser };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (static_cast<bool> (call ("setSingleInterval", { c.index, c.cents })));

        juce::var twinReply;
        // Calls the encoded variant directly, without going through call.
        twin.tuning().setSingleIntervalEncoded ({ c.index, c.cents }, [&] (juce::var reply)
                                                { twinReply = reply; });
        EXPECT_TRUE (static_cast<bool> (twinReply));

        EXPECT_EQ (engine().getScaleIntervals(), twinProcessor.getTuningEngine().getScaleIntervals())
            << c.index.toString() << " " << c.cents.toString();
        EXPECT_EQ (engine().getScaleName(), twinProcessor.getTuningEngine().getScaleName());
    }

    // The cases add up in turn: index 0 replaces the leading 0 with 10 and index 12 sets 1250;
    // indices 13 and -1 still reply true but change no degree, and "4" with "410.25" converts from
    // text.
    const ScaleIntervals expected { 10, 100, 200, 250.5, 410.25, 500, 600, 700, 800, 900, 1000, 1100, 1250 };
    EXPECT_EQ (engine().getScaleIntervals(), expected);
}

TEST_F (TuningFunctions, GeneratorsReplyScaleTextAndChangeNothing)
{
    struct Case
    {
        const char* function;
        juce::Array<juce::var> args;
        juce::String expected;
    };

    // Rank-2 with a 701.955 generator and a 1200 period gives 1200 − 701.955 = 498.045; the other
    // outputs, including those for out-of-range arguments, are fixed here as the functions produce
    // them.
    const Case cases[] = {
        { "generateEDO", { 12, 1200 }, twelveToneText },
        { "generateEDO", { 1, 5000 }, scaleText ({ "0.000000", "1200.000000", "2400.000000" }) },
        { "generateEDO", { "12", "1200" }, twelveToneText },
        { "generateHarmonicSeries", { 8, 16 }, scaleText ({ "0.000000", "203.910002", "386.313714", "551.317942", "701.955001", "840.527662", "968.825906", "1088.268715", "1200.000000" }) },
        { "generateHarmonicSeries", { 40, 10 }, scaleText ({ "0.000000", "53.272943", "1200.000000" }) },
        { "generateRank2", { 701.955, 1200, 3 }, scaleText ({ "0.000000", "498.045000", "701.955000", "1200.000000" }) },
        { "generateRank2", { 5000, 5000, 5 }, scaleText ({ "0.000000", "199.000000", "398.000000", "2002.000000", "2201.000000", "2400.000000" }) },
    };

    const auto before = EngineSnapshot::of (processor);

    for (const auto& c : cases)
    {
        const auto reply = call (c.function, c.args);
        EXPECT_TRUE (reply.isString()) << c.function;
        EXPECT_EQ (reply.toString(), c.expected) << c.function;
    }

    // Generators only reply text; the scale stays until the page passes it to applyGeneratedScale.
    EXPECT_TRUE (EngineSnapshot::of (processor) == before);
}

TEST_F (TuningFunctions, LibraryListsAreHandBuiltJson)
{
    EXPECT_EQ (call ("getEmbeddedTuningCategories").toString(),
               "[\"Historical\",\"Just Intonation\",\"Equal Divisions\",\"Non-Octave\",\"World\"]");

    const auto listText = call ("getEmbeddedTuningList").toString();
    EXPECT_TRUE (listText.contains ("{\"id\":\"world/slendro\",\"name\":\"Gamelan Slendro\",\"category\":\"World\",\"noteCount\":5}"));
    EXPECT_TRUE (listText.startsWith ("[{\"id\":\"historical/young1799\",\"name\":\"Young 1799\",\"category\":\"Historical\",\"noteCount\":12},{"));
    EXPECT_TRUE (listText.endsWith ("\"noteCount\":7}]"));

    const auto parsed = juce::JSON::parse (listText);
    ASSERT_TRUE (parsed.isArray());

    // Degree counts in library order, paired by index with getEmbeddedTuningLibrary.
    const int noteCounts[] = { 12, 12, 12, 12, 12, 12, 12, 12, 41, 17, 19, 22, 31, 41, 53, 13, 16, 19, 21, 24, 17, 22, 5, 7 };
    ASSERT_EQ (parsed.size(), (int) std::size (noteCounts));

    for (int i = 0; i < parsed.size(); ++i)
    {
        const auto& entry = getEmbeddedTuningLibrary()[(size_t) i];
        EXPECT_EQ (parsed[i]["id"].toString(), entry.id);
        EXPECT_EQ (parsed[i]["name"].toString(), entry.name);
        EXPECT_EQ (parsed[i]["category"].toString(), entry.category);
        EXPECT_EQ (static_cast<int> (parsed[i]["noteCount"]), noteCounts[i]) << entry.id;
    }
}

TEST_F (TuningFunctions, LibraryEntryLoadsOnlyByItsExactId)
{
    struct Case
    {
        juce::var id;
        bool loads;
    };

    // Changing the case, adding a trailing space, giving only the category, or passing a number
    // instead of text all fail, because the id must match exactly.
    const Case refused[] = { { "World/Slendro", false }, { "", false }, { "world/slendro ", false }, { "world", false }, { 42, false } };

    for (const auto& c : refused)
    {
        const auto reply = call ("loadEmbeddedTuning", { c.id });
        EXPECT_TRUE (reply.isBool() && ! static_cast<bool> (reply)) << c.id.toString();
        EXPECT_EQ (engine().getScaleName(), "12-TET Standard") << c.id.toString();
    }

    EXPECT_TRUE (static_cast<bool> (call ("loadEmbeddedTuning", { "world/slendro" })));
    EXPECT_EQ (engine().getScaleIntervals(), (ScaleIntervals { 0, 240, 480, 720, 960, 1200 }));
    EXPECT_EQ (call ("getTuningName").toString(), "Gamelan Slendro");
    EXPECT_EQ (call ("getTuningIntervals").toString(),
               scaleText ({ "0.000000", "240.000000", "480.000000", "720.000000", "960.000000", "1200.000000" }));

    EXPECT_TRUE (static_cast<bool> (call ("loadEmbeddedTuning", { "nonoctave/gamma" })));
    const auto gamma = engine().getScaleIntervals();
    // A scale with no octave period: its last degree is 737.1 rather than 1200.
    EXPECT_EQ (gamma.size(), 22u);
    EXPECT_EQ (gamma.back(), 737.1);
}

//==============================================================================
class PageKeyboard : public NativeFunctionTest
{
protected:
    PageKeyboard()
    {
        // Preparing stops every voice, so it comes before the recording voice joins.
        processor.prepareToPlay (44100.0, 64);
        // Only one recording voice and a sound that accepts every note remain, so each note from
        // the page reaches that voice.
        ProcessorTestAccess::clearVoices (processor);
        ProcessorTestAccess::synth (processor).clearSounds();
        // The synthesiser owns the voice; the fixture keeps a raw pointer only to read what it
        // recorded.
        voice = static_cast<RecordingVoice*> (ProcessorTestAccess::synth (processor).addVoice (new RecordingVoice()));
        ProcessorTestAccess::synth (processor).addSound (new AnyNoteSound());
    }

    /** The page's notes reach the synthesiser on the audio thread, with the next block. */
    void renderBlock()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer none;
        processor.processBlock (buffer, none);
    }

    RecordingVoice* voice = nullptr;
};

TEST_F (PageKeyboard, ClampsNoteAndVelocityAndSetsTheBitOnChannelOne)
{
    struct Case
    {
        juce::Array<juce::var> args;
        int note;
        float velocity;
        size_t word;
        int bit;
    };

    // The velocity travels as a MIDI velocity, 1 to 127 (0 would be a note-off).
    const Case cases[] = {
        { { 200, 2.5, true }, 127, 1.0f, 1, 63 },
        { { 60, 0.5, true }, 60, 64.0f / 127.0f, 0, 60 },
        { { 64, -1, true }, 64, 1.0f / 127.0f, 1, 0 },
        { { 63, "0.25", 1 }, 63, 32.0f / 127.0f, 0, 63 },
        { { 12.9, 1, "1" }, 12, 1.0f, 0, 12 },
    };

    for (const auto& c : cases)
    {
        // Masks and voices are reset, so each case starts with no note held.
        ProcessorTestAccess::heldNoteMasks (processor)[0] = 0;
        ProcessorTestAccess::heldNoteMasks (processor)[1] = 0;
        ProcessorTestAccess::synth (processor).allNotesOff (0, false);

        const auto reply = call ("sendMidiNote", c.args);
        EXPECT_EQ (voice->startedNote, -1) << "started before the audio thread's next block";
        renderBlock();

        EXPECT_TRUE (reply.isVoid());
        EXPECT_EQ (voice->startedNote, c.note);
        EXPECT_FLOAT_EQ (voice->startVelocity, c.velocity);
        // Reset so that the next case's check before rendering means something.
        voice->startedNote = -1;
        EXPECT_TRUE (voice->isPlayingChannel (1));
        EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[c.word].load(), std::uint64_t { 1 } << c.bit) << c.note;
        EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1 - c.word].load(), 0u) << c.note;
    }
}

TEST_F (PageKeyboard, ReleaseClearsOnlyItsBitAndStopsWithTailOff)
{
    call ("sendMidiNote", { 0, 1.0, true });
    renderBlock();
    // Set after note 0 was pressed, so the release must clear bit 0 and leave these bits alone.
    ProcessorTestAccess::heldNoteMasks (processor)[0] |= 0b1010; // other notes held by the host's MIDI
    ProcessorTestAccess::heldNoteMasks (processor)[1] = 7;

    // -5 clamps to note 0.
    EXPECT_TRUE (call ("sendMidiNote", { -5, 0.5, false }).isVoid());
    EXPECT_EQ (voice->stopCount, 0) << "stopped before the audio thread's next block";
    renderBlock();

    EXPECT_EQ (voice->stopCount, 1);
    EXPECT_EQ (voice->stopVelocity, 0.0f);
    EXPECT_TRUE (voice->stoppedWithTailOff);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[0].load(), 0b1010u);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1].load(), 7u);
}

TEST_F (PageKeyboard, ReleasesAtTheWordBoundaryAndBeyondTheRangeClearOnlyTheirOwnBit)
{
    struct Case
    {
        juce::var note;
        size_t word;
        int bit;
    };

    // Notes 0, 63, 64 and 127 held: the lowest and highest bit of each word.
    const auto ends = (std::uint64_t { 1 } << 63) | 1u;
    // 500 clamps to 127, so bit 63 of word 1, and -1 clamps to 0; each release clears its bit
    // without waiting for a block.
    const Case cases[] = { { 63, 0, 63 }, { 64, 1, 0 }, { 500, 1, 63 }, { -1, 0, 0 } };

    for (const auto& c : cases)
    {
        ProcessorTestAccess::heldNoteMasks (processor)[0] = ends;
        ProcessorTestAccess::heldNoteMasks (processor)[1] = ends;

        EXPECT_TRUE (call ("sendMidiNote", { c.note, 0, false }).isVoid());

        EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[c.word].load(), ends & ~(std::uint64_t { 1 } << c.bit)) << c.note.toString();
        EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1 - c.word].load(), ends) << c.note.toString();
    }
}

TEST_F (PageKeyboard, TwoArgumentsPlayNothing)
{
    // Only two arguments: no note starts, and the reply is still void.
    EXPECT_TRUE (call ("sendMidiNote", { 60, 1.0 }).isVoid());
    renderBlock();
    EXPECT_EQ (voice->startedNote, -1);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[0].load(), 0u);
}

TEST_F (TuningFunctions, ClosingThePageReleasesEveryNoteItHolds)
{
    processor.prepareToPlay (44100.0, 512);

    // The page's notes and their releases reach the voices with the audio thread's next block.
    const auto renderBlock = [this] (juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        processor.processBlock (buffer, midi);
    };

    const auto keysDown = [this]
    {
        std::set<int> notes;
        for (int i = 0; i < ProcessorTestAccess::synth (processor).getNumVoices(); ++i)
            if (auto* voice = ProcessorTestAccess::synth (processor).getVoice (i); voice->isKeyDown())
                notes.insert (voice->getCurrentlyPlayingNote());
        return notes;
    };

    // A note the host's MIDI holds is not the page's to release.
    juce::MidiBuffer hostNote;
    // The host holds note 30 on channel 2, which the page never pressed.
    hostNote.addEvent (juce::MidiMessage::noteOn (2, 30, 0.8f), 0);
    renderBlock (hostNote);

    {
        std::shared_ptr<juce::FileChooser> pagePresetChooser, pageTuningChooser;
        // The page's functions live only inside this block; when they are destroyed they release
        // 60 and 100, while 64 was already released.
        EditorNativeFunctions page { processor, pagePresetChooser, pageTuningChooser };

        for (const auto& [note, on] : std::initializer_list<std::pair<int, bool>> { { 60, true }, { 64, true }, { 100, true }, { 64, false } })
            page.keyboard().sendMidiNote ({ note, 0.8, on }, [] (juce::var) {});

        renderBlock ({});
        ASSERT_EQ (keysDown(), (std::set<int> { 30, 60, 100 }));
    }

    // The releases take effect on the next block, and only the host's note 30 stays down and keeps
    // its bit.
    renderBlock ({});
    EXPECT_EQ (keysDown(), (std::set<int> { 30 }));
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[0].load(), std::uint64_t { 1 } << 30);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1].load(), 0u);
}

} // namespace zelvane
