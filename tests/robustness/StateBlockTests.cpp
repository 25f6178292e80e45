// State blocks come back from the host's project file, which may be damaged: text that is not
// UTF-8 inside an otherwise well-formed block must be refused, not read past its end, and text
// that JUCE's XML reader never returns from must be refused without refusing what it reads fine.

#include "OutsideInputSupport.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zelvane
{

TEST (OutsideStateBlock, TextTheXmlReaderCannotTakeIsRefusedAndChangesNothing)
{
    const std::string damagedTexts[] {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"\xca\xfb\xde\x64\"/>",
        "<Parameters currentPreset=\"Bells\"><PARAM id=\"damping\" value=\"0.1\"/>\xfb",
        "<Parameters currentPreset=\"\xf0\x90\x80\"/>",
        // JUCE's XML reader loops for ever on an instruction followed by text inside an element,
        // whatever white space, comments or further instructions stand between them.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Bells\"><?xml version=\"1.0\"?>></Parameters>",
        "<Parameters currentPreset=\"Bells\"><PARAM id=\"damping\" value=\"0.1\"/><?pi?>text</Parameters>",
        "<Parameters currentPreset=\"Bells\">text<?pi?>more</Parameters>",
        "<Parameters currentPreset=\"Bells\"><?pi?> <!-- note --><?pi?>&amp;</Parameters>",
        // ... also inside the elements an unknown entity's name is read as.
        "<Parameters currentPreset=\"Bells\">&<PARAM><?pi?>text;</Parameters>",
        // It steps past the end of the text after a cut-off hexadecimal character reference.
        "<Parameters currentPreset=\"Bells\">&#x",
        "<Parameters currentPreset=\"Bells\"><PARAM id=\"damping\" value=\"&#x",
    };

    for (const auto& text : damagedTexts)
    {
        SCOPED_TRACE (text);
        ZelvaneAudioProcessor processor;
        juce::MemoryBlock before;
        processor.getStateInformation (before);

        const auto block = stateBlock (text);
        runOnSmallStack ("damaged state", [&]
                         { processor.setStateInformation (block.getData(), (int) block.getSize()); });

        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before);
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Default");
    }
}

TEST (OutsideStateBlock, WellFormedUtf8NamesStillRestore)
{
    ZelvaneAudioProcessor processor;
    const auto block = stateBlock ("<Parameters currentPreset=\"Gl\xc3\xb6"
                                   "ckchen \xf0\x9f\x94\x94\"/>");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), juce::String::fromUTF8 ("Gl\xc3\xb6"
                                                                                            "ckchen \xf0\x9f\x94\x94"));
}

TEST (OutsideStateBlock, StoredValuesThatAreNotNumbersOrOutOfRangeStayInsideTheRange)
{
    struct Case
    {
        const char* stored;
        float expectedDamping;     // raw value, range 0..1, default 0.7
        float expectedUnisonCount; // raw value, 1..4 in whole steps, default 1
    };

    const Case cases[] {
        { "nan", 0.7f, 1.0f },
        { "inf", 1.0f, 4.0f },
        { "-inf", 0.0f, 1.0f },
        { "1e400", 1.0f, 4.0f },
        { "432", 1.0f, 4.0f },
        { "2.6", 1.0f, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        ZelvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);

        const std::string stored = c.stored;
        const auto block = stateBlock ("<Parameters currentPreset=\"x\"><PARAM id=\"damping\" value=\"" + stored
                                       + "\"/><PARAM id=\"unisonCount\" value=\"" + stored
                                       + "\"/><PARAM id=\"outputGain\" value=\"" + stored + "\"/></Parameters>");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("damping")->load(), c.expectedDamping);
        EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("unisonCount")->load(), c.expectedUnisonCount);
        EXPECT_TRUE (std::isfinite (processor.getParameterTree().getRawParameterValue ("outputGain")->load()));

        // What it writes now is what it holds, and restores to itself.
        juce::MemoryBlock saved, again;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        processor.getStateInformation (again);
        EXPECT_EQ (again, saved);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        for (int round = 0; round < 20; ++round)
        {
            processor.processBlock (buffer, midi);
            midi.clear();

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));
        }
    }
}

TEST (OutsideStateBlock, ARepeatedValueAttributeLeavesOneValueInsideTheRange)
{
    ZelvaneAudioProcessor processor;
    const auto block = stateBlock ("<Parameters currentPreset=\"x\">"
                                   "<PARAM id=\"tuning_masterTune\" value=\"tuning\" value=\"3.0\"/></Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("tuning_masterTune")->load(), 400.0f);

    juce::MemoryBlock saved, again;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST (OutsideStateBlock, ASecondCustomStateIsNotCarriedIntoTheNextState)
{
    ZelvaneAudioProcessor processor;
    const auto block = stateBlock ("<Parameters currentPreset=\"x\">"
                                   "<CustomState data=\"{&quot;intervals&quot;: [0, 240, 1200], &quot;tonic&quot;: 0}\"/>"
                                   "<CustomState data=\"{&quot;intervals&quot;: [0, 500, 1200], &quot;tonic&quot;: 0}\"/>"
                                   "</Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    juce::MemoryBlock saved, again;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    int customStates = 0;
    for (auto* child : xml->getChildIterator())
        customStates += child->hasTagName ("CustomState") ? 1 : 0;
    EXPECT_EQ (customStates, 1);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST (OutsideStateBlock, InstructionsTheXmlReaderTakesStillRestore)
{
    // Processing instructions wherever JUCE's reader passes them by: before the root, between
    // elements, at the end of an element's content, after the root.
    const std::string texts[] {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <?editor seen?><Parameters currentPreset=\"Bells\">"
        "<PARAM id=\"damping\" value=\"0.25\"/></Parameters>",
        "<Parameters currentPreset=\"Bells\"><?pi?> <PARAM id=\"damping\" value=\"0.25\"/></Parameters>",
        "<Parameters currentPreset=\"Bells\"><PARAM id=\"damping\" value=\"0.25\"/><?pi?></Parameters>",
        "<Parameters currentPreset=\"Bells\">\n  <PARAM id=\"damping\" value=\"0.25\"><?pi?></PARAM>\n  <?pi?>\n</Parameters>",
        "<Parameters currentPreset=\"Bells\"><PARAM id=\"damping\" value=\"0.25\"/></Parameters><?pi?> trailing",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        ZelvaneAudioProcessor processor;
        const auto block = stateBlock (text);
        runOnSmallStack ("state with instructions", [&]
                         { processor.setStateInformation (block.getData(), (int) block.getSize()); });

        EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("damping")->load(), 0.25f);
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Bells");
    }
}

TEST (OutsideStateBlock, TheRootAndTheCustomStateAreFoundByTheirExactNames)
{
    const juce::String stale = "{&quot;intervals&quot;: [0, 240, 1200], &quot;scaleName&quot;: &quot;Stale&quot;, &quot;tonic&quot;: 0}";

    // A root that differs in case is another name: the parameters stay, every later state is
    // written under the right root, and only the exactly named tuning applies.
    {
        ZelvaneAudioProcessor processor;
        const auto block = stateBlock ("<parameters currentPreset=\"Lower\"><PARAM id=\"damping\" value=\"0.25\"/>"
                                       "<customstate data=\""
                                       + stale.toStdString() + "\"/></parameters>");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("damping")->load(), 0.7f);
        EXPECT_EQ (processor.getTuningEngine().getScaleName(), "12-TET Standard");
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Lower");

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Parameters");
    }

    // A "customstate" child does not apply, so it cannot come back ahead of a later tuning.
    {
        ZelvaneAudioProcessor processor;
        const auto block = stateBlock ("<Parameters currentPreset=\"x\"><customstate data=\"" + stale.toStdString() + "\"/></Parameters>");
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.getTuningEngine().getScaleName(), "12-TET Standard");

        processor.getTuningEngine().setScale ({ 0.0, 500.0, 1200.0 }, "Fresh");
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        ZelvaneAudioProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (restored.getTuningEngine().getScaleName(), "Fresh");
        EXPECT_EQ (restored.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 500.0, 1200.0 }));
    }
}

} // namespace zelvane
