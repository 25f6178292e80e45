// Text from outside that nests 100,000 levels deep, read where a host reads it: on a thread with
// a stack as small as Windows gives (1 MB). JUCE's readers recurse once per level, so each of
// these took the host process down with a stack overflow; now each is refused as text that does
// not parse.

#include "OutsideInputSupport.h"
#include "editor/EditorNativeFunctions.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane
{

namespace
{
// Builds each nested input from 100,000 repetitions of one opener, for example 300,000 characters
// of "<a>".
constexpr int deep = 100000;

// Captures the full saved state so that a state before and after a load can be compared byte for
// byte.
juce::MemoryBlock savedState (ZelvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
// If any part of a refused state were applied, this entry would change damping to 0.25, and the
// byte comparison would catch it.
const std::string dampingQuarter = "<PARAM id=\"damping\" value=\"0.25\"/>";
} // namespace

TEST (OutsideDeepNesting, DeepStatesAreRefusedWholeOnASmallStack)
{
    struct Case
    {
        const char* what;
        std::string xml;
    };

    // Only the first case closes its elements. The second opens elements after an "&" and never
    // closes them, and the third uses a DOCTYPE entity.
    const Case cases[] {
        { "elements 100,000 deep",
          header + "<Parameters currentPreset=\"Deep\">" + dampingQuarter + repeat ("<a>", deep) + repeat ("</a>", deep) + "</Parameters>" },
        { "elements 100,000 deep through an entity reference",
          header + "<Parameters currentPreset=\"Deep\">" + dampingQuarter + "&" + repeat ("<a>", deep) + ";</Parameters>" },
        { "an entity that names itself",
          "<!DOCTYPE Parameters [<!ENTITY e \"&xe;\">]><Parameters currentPreset=\"Deep\">" + dampingQuarter + "&e;</Parameters>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZelvaneAudioProcessor processor;
        // The reference state comes from a fresh processor, so equality afterwards means nothing
        // in the block was applied, not even the flat damping entry.
        const auto before = savedState (processor);
        const auto block = stateBlock (c.xml);

        runOnSmallStack (c.what, [&]
                         { processor.setStateInformation (block.getData(), (int) block.getSize()); });

        EXPECT_EQ (savedState (processor), before);
        // The currentPreset attribute "Deep" must not take effect either.
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Default");
    }
}

TEST (OutsideDeepNesting, DeepCustomStateLeavesTheTuningAsTextThatDoesNotParse)
{
    ZelvaneAudioProcessor processor;
    // Captured before the load to show that the unparseable tuning leaves the scale as it was.
    const auto scaleBefore = processor.getTuningEngine().getScaleIntervals();

    // The XML itself is flat: the parameters and the name are restored, the tuning is not.
    const auto block = stateBlock (header + "<Parameters currentPreset=\"Deep\">" + dampingQuarter
                                   + "<CustomState data=\"{&quot;intervals&quot;: " + repeat ("[", deep) + "\"/></Parameters>");

    runOnSmallStack ("deep CustomState", [&]
                     { processor.setStateInformation (block.getData(), (int) block.getSize()); });

    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("damping")->load(), 0.25f);
    EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Deep");
    EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), scaleBefore);
}

TEST (OutsideDeepNesting, DeepPresetFilesFailToLoadOnASmallStack)
{
    struct Case
    {
        const char* what;
        std::string json;
    };

    // None of these JSON texts is closed. The third wraps the deep array inside customState beside
    // a valid damping entry, which must not be applied on its own.
    const Case cases[] {
        { "arrays 100,000 deep", repeat ("[", deep) },
        { "objects 100,000 deep", "{" + repeat ("\"a\": {", deep) },
        { "a preset whose tuning nests 100,000 deep",
          "{\"parameters\": {\"damping\": 0.25}, \"customState\": {\"intervals\": " + repeat ("[", deep) + "}}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZelvaneAudioProcessor processor;
        const auto before = savedState (processor);
        const juce::TemporaryFile temporary (".json");
        ASSERT_TRUE (temporary.getFile().replaceWithData (c.json.data(), c.json.size()));

        // Starts true so that the check below fails if the call never runs and never assigns it.
        bool loaded = true;
        runOnSmallStack (c.what, [&]
                         { loaded = processor.getPresetManager().loadPresetFromFile (temporary.getFile()); });

        EXPECT_FALSE (loaded);
        // Comparing whole states shows that a failed load changes nothing, not even the damping
        // entry in the third case.
        EXPECT_EQ (savedState (processor), before);
    }
}

TEST (OutsideDeepNesting, BracketsInsideStringsOfAPresetDoNotNest)
{
    ZelvaneAudioProcessor processor;
    // Each repeat is "[{\" inside a JSON string, and the escaped quote keeps the string open.
    // Brackets here are text, so a correct reader sees no nesting.
    const auto json = "{\"parameters\": {\"damping\": 0.25}, \"note\": \"" + repeat ("[{\\\"", deep) + "\"}";
    const juce::TemporaryFile temporary (".json");
    ASSERT_TRUE (temporary.getFile().replaceWithData (json.data(), json.size()));

    // Starts false for the opposite reason to the deep-file test: only a real successful call can
    // make the check pass.
    bool loaded = false;
    runOnSmallStack ("brackets in a string", [&]
                     { loaded = processor.getPresetManager().loadPresetFromFile (temporary.getFile()); });

    EXPECT_TRUE (loaded);
    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("damping")->load(), 0.25f);
}

TEST (OutsideDeepNesting, DeepScaleTextFromThePageIsRefusedOnASmallStack)
{
    ZelvaneAudioProcessor processor;
    std::shared_ptr<juce::FileChooser> presetChooser, tuningFileChooser;
    EditorNativeFunctions functions { processor, presetChooser, tuningFileChooser };
    const auto scaleBefore = processor.getTuningEngine().getScaleIntervals();
    const juce::String deepText (repeat ("[", deep));

    // Walks every native function but calls only the two that take scale text; any others are
    // skipped.
    for (const auto& entry : functions.makeNativeFunctions())
    {
        const auto name = entry.first.toString();
        const auto& function = entry.second;
        juce::Array<juce::var> arguments;

        if (name == "setTuningIntervals")
            arguments = { deepText };
        else if (name == "applyGeneratedScale")
            arguments = { deepText, "Deep" };
        else
            continue;

        SCOPED_TRACE (name);
        juce::var reply;
        runOnSmallStack (name.toRawUTF8(), [&]
                         { function (arguments, [&reply] (juce::var value)
                                     { reply = value; }); });

        // A false reply marks the text as refused, and the scale stays as it was.
        EXPECT_EQ (reply, juce::var (false));
        EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), scaleBefore);
    }
}

} // namespace zelvane
