// The page can send any number where a native function expects an int or a float. juce::var's
// own conversions are undefined beyond the target type's range, so the functions saturate first
// and then clamp as usual.

#include "editor/EditorNativeFunctions.h"
#include "ProcessorTestAccess.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

namespace zelvane
{

namespace
{
// Finds a native function by name and calls it. It returns whatever the reply callback has stored
// by the time the function returns, or a void var if it stored nothing. An unknown name records a
// test failure and also returns a void var.
juce::var call (EditorNativeFunctions& functions, const char* name, const juce::Array<juce::var>& arguments)
{
    for (auto& [functionName, function] : functions.makeNativeFunctions())
    {
        if (functionName.toString() == name)
        {
            juce::var reply;
            function (arguments, [&reply] (juce::var value)
                      { reply = value; });
            return reply;
        }
    }

    ADD_FAILURE() << "no native function " << name;
    return {};
}
} // namespace

TEST (OutsideNativeArguments, NumbersBeyondIntAndFloatSaturateBeforeTheyAreClamped)
{
    ZelvaneAudioProcessor processor;
    std::shared_ptr<juce::FileChooser> presetChooser, tuningFileChooser;
    EditorNativeFunctions functions { processor, presetChooser, tuningFileChooser };
    auto& engine = processor.getTuningEngine();

    // 1e307 first saturates to the int maximum and is then clamped to 11, the highest tonic;
    // -1e307 clamps to 0 the same way.
    EXPECT_EQ (call (functions, "setTonicNote", { 1.0e307 }), juce::var (true));
    EXPECT_EQ (engine.getTonic(), 11);
    EXPECT_EQ (call (functions, "setTonicNote", { -1.0e307 }), juce::var (true));
    EXPECT_EQ (engine.getTonic(), 0);

    // Octave stretch clamps to 0.95 to 1.25 once the value has been saturated.
    EXPECT_EQ (call (functions, "setOctaveStretch", { 1.0e300 }), juce::var (true));
    EXPECT_FLOAT_EQ (engine.getOctaveStretch(), 1.25f);
    EXPECT_EQ (call (functions, "setOctaveStretch", { -1.0e300 }), juce::var (true));
    EXPECT_FLOAT_EQ (engine.getOctaveStretch(), 0.95f);

    // Note and velocity 1e300 clamp to note 127, which is bit 63 of the second mask (127 - 64).
    // -1e300 clamps to note 0, bit 0 of the first mask, and the note-off clears it.
    call (functions, "sendMidiNote", { 1.0e300, 1.0e300, true });
    EXPECT_NE (ProcessorTestAccess::heldNoteMasks (processor)[1].load() & (std::uint64_t { 1 } << 63), 0u);
    call (functions, "sendMidiNote", { -1.0e300, -1.0e300, false });
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[0].load() & 1u, 0u);

    // The saturated int reaches the engine unclamped here, so the preset reads back as the int
    // maximum.
    EXPECT_EQ (call (functions, "setTemperamentPreset", { 3.0e9 }), juce::var (true));
    EXPECT_EQ (engine.getTemperamentPreset(), std::numeric_limits<int>::max());
    EXPECT_EQ (call (functions, "setSingleInterval", { -3.0e9, 100.0 }), juce::var (true));

    // Whole numbers beyond int arrive from the page's JSON as int64: they saturate too, not wrap
    // (4294967360 would wrap to 64).
    ProcessorTestAccess::heldNoteMasks (processor)[0] = 0;
    ProcessorTestAccess::heldNoteMasks (processor)[1] = 0;
    // 4294967360 is 2^32 + 64. It saturates to the int maximum and clamps to note 127. Wrapping
    // would give 64 instead, setting bit 0 of the second mask rather than bit 63.
    call (functions, "sendMidiNote", { juce::var ((juce::int64) 4294967360), 0.5, true });
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[0].load(), 0u);
    EXPECT_EQ (ProcessorTestAccess::heldNoteMasks (processor)[1].load(), std::uint64_t { 1 } << 63);
    // -4294967296 is -2^32, which would wrap to 0; saturating gives the int minimum instead.
    EXPECT_EQ (call (functions, "setTemperamentPreset", { juce::var ((juce::int64) -4294967296) }), juce::var (true));
    EXPECT_EQ (engine.getTemperamentPreset(), std::numeric_limits<int>::min());

    // Each generator still replies with a string when its counts or sizes are pushed to the
    // extremes.
    EXPECT_TRUE (call (functions, "generateEDO", { 1.0e300, 1200.0 }).isString());
    EXPECT_TRUE (call (functions, "generateHarmonicSeries", { -1.0e300, 1.0e300 }).isString());
    EXPECT_TRUE (call (functions, "generateRank2", { 701.955, 1200.0, 1.0e300 }).isString());
}

} // namespace zelvane
