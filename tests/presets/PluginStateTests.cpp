/*
 * Tests how a ZelvaneAudioProcessor saves and restores its plugin state. The state is a binary
 * block around single-line XML whose root carries the current preset name, one PARAM per
 * parameter, and a CustomState child whose data attribute holds the tuning as JSON. Helpers read
 * or rewrite the block's length field, extract the XML text, or rebuild a block from edited XML.
 * Snapshot and expectSameState compare everything the state carries. The tests feed good, edited
 * and broken blocks or custom states back in, and check which parts are taken, truncated, clamped
 * or left alone.
 */
#include "PresetTestSupport.h"

#include <cstring>
#include <set>

namespace zelvane
{

namespace
{
std::uint32_t lengthField (const juce::MemoryBlock& block)
{
    // Bytes 4 to 7, after the "VC2!" header, hold the XML length as a little-endian 32-bit value.
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
}

void setLengthField (juce::MemoryBlock& block, std::uint32_t length)
{
    // Writes the length at offset 4, least significant byte first, so lengthField reads the same
    // value back; the block must be at least 8 bytes long.
    auto* bytes = static_cast<std::uint8_t*> (block.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t> (length >> (8 * i));
}

juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    // The text starts after the 8 header bytes and runs for the stored length, so a wrong length
    // field yields wrong text here.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) lengthField (block));
}

/** A state block around the XML of a processor's state after an edit, as a host would hand it back. */
juce::MemoryBlock editedState (ZelvaneAudioProcessor& processor, const std::function<void (juce::XmlElement&)>& edit)
{
    auto xml = processor.getPresetManager().createStateXml();
    edit (*xml);
    juce::MemoryBlock block;
    // copyXmlToBinary gives the same layout that the first test checks in stateOf's output.
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void setCustomStateData (juce::XmlElement& root, const juce::String& json)
{
    // Relies on the XML having a CustomState child, as createStateXml's output does.
    root.getChildByName ("CustomState")->setAttribute ("data", json);
}

/** Everything the state carries, for comparing two processors. */
struct Snapshot
{
    explicit Snapshot (ZelvaneAudioProcessor& p)
        : scale (p.getTuningEngine().getScaleIntervals()),
          scaleName (p.getTuningEngine().getScaleName()),
          tonic (p.getTuningEngine().getTonic()),
          presetName (p.getPresetManager().getCurrentPresetName())
    {
        // Reads the parameters in parameterIDs order, so two snapshots line up index by index.
        for (auto* id : ZelvaneAudioProcessor::parameterIDs)
            values.push_back (raw (p, id));
    }

    std::vector<float> values;
    ScaleIntervals scale;
    juce::String scaleName;
    int tonic;
    juce::String presetName;
};

void expectSameState (const Snapshot& actual, const Snapshot& expected, const char* what = "")
{
    // Both snapshots come from the same parameterIDs list, so their sizes agree; what labels the
    // failing case.
    for (size_t i = 0; i < expected.values.size(); ++i)
        EXPECT_EQ (actual.values[i], expected.values[i]) << what << " " << ZelvaneAudioProcessor::parameterIDs[i];

    EXPECT_EQ (actual.scale, expected.scale) << what;
    EXPECT_EQ (actual.scaleName, expected.scaleName) << what;
    EXPECT_EQ (actual.tonic, expected.tonic) << what;
    EXPECT_EQ (actual.presetName, expected.presetName) << what;
}

class PluginState : public ::testing::Test
{
protected:
    ScratchHome home;
};
} // namespace

TEST_F (PluginState, DefaultBlockWrapsSingleLineXmlWithTwelveToneTuning)
{
    ZelvaneAudioProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    // A block needs more than 9 bytes to hold any XML: 4 header bytes, 4 length bytes and 1
    // trailing zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length covers only the XML text, which is the total size minus the 8 header bytes and
    // the trailing zero byte.
    EXPECT_EQ (lengthField (block), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    // The declaration and the root are separated by a space, not a line break, because the whole
    // text is one line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters ")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Default");
    // 45 PARAM children, one per parameter ID, then CustomState last at index 45.
    ASSERT_EQ (xml->getNumChildElements(), 46);

    // One PARAM per parameter, in whatever order the parameter tree keeps them.
    std::set<juce::String> ids;

    for (int i = 0; i < 45; ++i)
    {
        EXPECT_TRUE (xml->getChildElement (i)->hasTagName ("PARAM"));
        ids.insert (xml->getChildElement (i)->getStringAttribute ("id"));
    }

    EXPECT_EQ (ids, std::set<juce::String> (ZelvaneAudioProcessor::parameterIDs.begin(), ZelvaneAudioProcessor::parameterIDs.end()));

    const auto* custom = xml->getChildElement (45);
    ASSERT_TRUE (custom->hasTagName ("CustomState"));
    // data is its only attribute.
    EXPECT_EQ (custom->getNumAttributes(), 1);

    // The tuning's JSON on one line: no line end for the XML writer to turn into references.
    const auto data = custom->getStringAttribute ("data");
    EXPECT_FALSE (data.containsAnyOf ("\r\n")) << "one-line JSON";
    EXPECT_FALSE (text.contains ("&#")) << "no character references";

    const auto json = juce::JSON::parse (data);
    ASSERT_TRUE (json["intervals"].isArray());
    // 12-TET as 13 cents values from 0 to 1200 in steps of 100, with both ends included.
    ASSERT_EQ (json["intervals"].size(), 13);

    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (static_cast<double> (json["intervals"][i]), 100.0 * i);

    EXPECT_EQ (json["scaleName"].toString(), "12-TET Standard");
    // The tonic is stored as an integer, not a double.
    EXPECT_TRUE (json["tonic"].isInt());
    EXPECT_EQ (static_cast<int> (json["tonic"]), 0);
}

TEST_F (PluginState, RoundTripIntoAFreshProcessorRestoresEverything)
{
    ZelvaneAudioProcessor original;
    // The fixed seed 3 means every run sets the same random normalised values on all parameters.
    juce::Random random (3);

    for (auto* parameter : original.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    // A temperament picked on the page only: the host parameter does not move, the scale is stored.
    original.getTuningEngine().loadTemperamentPreset (4);
    original.getTuningEngine().setTonic (7);
    // The preset name is part of the state too.
    original.getPresetManager().setCurrentPresetName ("Night Bells");

    ZelvaneAudioProcessor restored;
    restore (restored, stateOf (original));

    // Every parameter, the scale, the tonic and the name must match exactly.
    expectSameState (Snapshot (restored), Snapshot (original));
    EXPECT_EQ (restored.getTuningEngine().getScaleName(), "Werckmeister III");
    EXPECT_EQ (restored.getTuningEngine().getTonic(), 7);
    EXPECT_EQ (restored.getPresetManager().getCurrentPresetName(), "Night Bells");
}

TEST_F (PluginState, RestoredStateSavedAgainCarriesTheLatestTuning)
{
    ZelvaneAudioProcessor first;
    first.getTuningEngine().setScale ({ 0.0, 300.0, 1200.0 }, "Old");

    ZelvaneAudioProcessor second;
    restore (second, stateOf (first));
    // A scale change made after the restore must be what the next save writes.
    second.getTuningEngine().setScale ({ 0.0, 500.0, 700.0, 1200.0 }, "New");

    const auto block = stateOf (second);
    const auto xml = juce::parseXML (xmlTextOf (block));
    int customStates = 0;

    // Counts the CustomState children; the restored tuning must not linger beside the new one.
    for (auto* child : xml->getChildWithTagNameIterator ("CustomState"))
        customStates += child != nullptr ? 1 : 0;

    EXPECT_EQ (customStates, 1);

    ZelvaneAudioProcessor third;
    restore (third, block);
    // The third processor gets "New", not "Old".
    EXPECT_EQ (third.getTuningEngine().getScaleName(), "New");
    EXPECT_EQ (third.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 500.0, 700.0, 1200.0 }));
}

TEST_F (PluginState, LengthFieldBeyondTheDataReadsTheBytesPresent)
{
    ZelvaneAudioProcessor original;
    original.getPresetManager().setCurrentPresetName ("Long");
    original.getParameterTree().getParameter ("damping")->setValueNotifyingHost (0.25f);

    auto block = stateOf (original);
    // Claims 1000 bytes more than the block holds; the restore must still use the XML that is
    // present.
    setLengthField (block, (std::uint32_t) block.getSize() + 1000);

    ZelvaneAudioProcessor restored;
    restore (restored, block);

    EXPECT_EQ (restored.getPresetManager().getCurrentPresetName(), "Long");
    EXPECT_FLOAT_EQ (raw (restored, "damping"), 0.25f);
}

TEST_F (PluginState, UnreadableBlocksChangeNothing)
{
    ZelvaneAudioProcessor source;
    source.getParameterTree().getParameter ("damping")->setValueNotifyingHost (0.25f);
    source.getTuningEngine().setTonic (5);
    source.getPresetManager().setCurrentPresetName ("Source");
    const auto good = stateOf (source);

    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock()> make;
    };
    // Each case breaks the block a different way. They are an altered first header byte, a header
    // and length with no text, a block shorter than the header, an empty block and a zero length.
    // The last two are a length of 0xfffffff0, which is negative as a signed 32-bit int, and a
    // well-formed header around 9 bytes of non-XML text.
    const Case cases[] = {
        { "wrong header", [&]
          { auto b = good; static_cast<char*> (b.getData())[0] = 'X'; return b; } },
        { "eight bytes", [&]
          { return juce::MemoryBlock (good.getData(), 8); } },
        { "five bytes", [&]
          { return juce::MemoryBlock (good.getData(), 5); } },
        { "empty", [&]
          { return juce::MemoryBlock(); } },
        { "zero length", [&]
          { auto b = good; setLengthField (b, 0); return b; } },
        { "negative length", [&]
          { auto b = good; setLengthField (b, 0xfffffff0u); return b; } },
        { "not XML", [&]
          {
              juce::MemoryBlock b;
              juce::MemoryOutputStream out (b, false);
              out.write ("VC2!", 4);
              // MemoryOutputStream writes ints little-endian, matching how lengthField reads them.
              out.writeInt (9);
              out.write ("not xml!!", 9);
              out.writeByte (0);
              return b;
          } },
    };

    for (const auto& c : cases)
    {
        ZelvaneAudioProcessor target;
        const Snapshot before (target);

        const auto block = c.make();
        // Passed straight into setStateInformation; the snapshot taken beforehand must still match
        // afterwards, covering parameters, tuning and name alike.
        target.setStateInformation (block.getData(), (int) block.getSize());

        expectSameState (Snapshot (target), before, c.what);
    }
}

TEST_F (PluginState, RootWithAnotherNameKeepsParametersButTakesTuningAndName)
{
    ZelvaneAudioProcessor source;
    source.getParameterTree().getParameter ("damping")->setValueNotifyingHost (0.25f);
    source.getTuningEngine().setScale ({ 0.0, 200.0, 1200.0 }, "Wide");
    source.getPresetManager().setCurrentPresetName ("Renamed");

    const auto block = editedState (source, [] (juce::XmlElement& root)
                                    { root.setTagName ("SomethingElse"); });

    ZelvaneAudioProcessor target;
    const auto dampingBefore = raw (target, "damping");
    restore (target, block);

    // Parameters are not applied under another root name, yet the tuning and preset name in the
    // same XML still are.
    EXPECT_EQ (raw (target, "damping"), dampingBefore);
    EXPECT_EQ (target.getTuningEngine().getScaleName(), "Wide");
    EXPECT_EQ (target.getPresetManager().getCurrentPresetName(), "Renamed");
}

TEST_F (PluginState, StoredTonicIsTruncatedAndClamped)
{
    struct Case
    {
        const char* tonicJson;
        int expected;
    };
    // Stored tonic and expected result: 14 clamps to 11, -3 to 0, 4.7 truncates to 4, the string
    // "6" reads as 6, and 1e300 clamps to 11.
    const Case cases[] = { { "14", 11 }, { "-3", 0 }, { "4.7", 4 }, { "11", 11 }, { "\"6\"", 6 }, { "1e300", 11 } };

    for (const auto& c : cases)
    {
        ZelvaneAudioProcessor processor;
        const auto block = editedState (processor, [&] (juce::XmlElement& root)
                                        { setCustomStateData (root, juce::String ("{\"intervals\": [0, 100, 1200], \"tonic\": ") + c.tonicJson + "}"); });

        restore (processor, block);
        EXPECT_EQ (processor.getTuningEngine().getTonic(), c.expected) << c.tonicJson;
    }
}

TEST_F (PluginState, CustomStateEdgesFollowTheirRules)
{
    ZelvaneAudioProcessor processor;

    // An empty scale name becomes "Custom", and intervals without a leading 0 get one, giving 0,
    // 100, 700, 1200.
    processor.setCustomState (juce::JSON::parse ("{\"intervals\": [100, 700, 1200], \"scaleName\": \"\", \"tonic\": 2}"));
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Custom");
    EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 100.0, 700.0, 1200.0 }));
    EXPECT_EQ (processor.getTuningEngine().getTonic(), 2);

    // No scale, or an empty one: the scale stays, while a missing tonic still resets to C.
    processor.setCustomState (juce::JSON::parse ("{\"intervals\": [], \"scaleName\": \"Ignored\", \"tonic\": 5}"));
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Custom");
    EXPECT_EQ (processor.getTuningEngine().getTonic(), 5);

    // intervals that is not an array keeps the scale, and the absent tonic resets to 0.
    processor.setCustomState (juce::JSON::parse ("{\"intervals\": 3}"));
    EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 100.0, 700.0, 1200.0 }));
    EXPECT_EQ (processor.getTuningEngine().getTonic(), 0);

    // Not an object: nothing at all.
    processor.getTuningEngine().setTonic (3);
    // A void var and a JSON array are both ignored whole, so the tonic set just before stays at 3.
    processor.setCustomState (juce::var());
    processor.setCustomState (juce::JSON::parse ("[0, 1200]"));
    EXPECT_EQ (processor.getTuningEngine().getTonic(), 3);
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Custom");
}

TEST_F (PluginState, MissingOrBrokenTuningLeavesItAndMissingNameMeansDefault)
{
    ZelvaneAudioProcessor processor;
    processor.getTuningEngine().setScale ({ 0.0, 250.0, 1200.0 }, "Kept");
    processor.getTuningEngine().setTonic (4);
    processor.getPresetManager().setCurrentPresetName ("Before");

    // Three ways to lose the tuning: no CustomState child, empty data, and truncated JSON.
    const std::function<void (juce::XmlElement&)> edits[] = {
        [] (juce::XmlElement& root)
        { root.removeChildElement (root.getChildByName ("CustomState"), true); },
        [] (juce::XmlElement& root)
        { setCustomStateData (root, ""); },
        [] (juce::XmlElement& root)
        { setCustomStateData (root, "{\"intervals\": [0, "); },
    };

    for (const auto& edit : edits)
    {
        const auto block = editedState (processor, [&] (juce::XmlElement& root)
                                        {
            edit (root);
            // Every block also lacks the currentPreset attribute.
            root.removeAttribute ("currentPreset"); });

        // Resets the name before each restore, so a "Default" name afterwards comes from this
        // restore and not from an earlier one.
        processor.getPresetManager().setCurrentPresetName ("Before");
        restore (processor, block);

        // The scale and tonic set before the loop survive each broken tuning.
        EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Kept");
        EXPECT_EQ (processor.getTuningEngine().getTonic(), 4);
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Default");
    }
}

TEST_F (PluginState, UserPresetTuningWinsOverTheTemperamentItStores)
{
    ZelvaneAudioProcessor processor;
    auto* temperament = processor.getParameterTree().getParameter ("tuning_temperamentPreset");

    // The temperament parameter is at 8 while the engine holds an unrelated custom scale, and the
    // preset saved below stores both.
    temperament->setValueNotifyingHost (temperament->convertTo0to1 (8.0f));
    processor.getTuningEngine().setScale ({ 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 }, "Five Equal");
    processor.getTuningEngine().setTonic (1);
    ASSERT_TRUE (processor.getPresetManager().savePreset ("Five"));

    temperament->setValueNotifyingHost (0.0f);
    processor.getTuningEngine().setTonic (0);
    // Moving the temperament parameter back to 0 loads the equal-tempered scale, so the load below
    // has to bring the custom scale back on its own.
    ASSERT_EQ (processor.getTuningEngine().getScaleName(), "Equal 12-TET");

    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Five"));

    // The parameter returns to 8, yet the stored custom scale wins over the temperament it
    // selects.
    EXPECT_EQ (raw (processor, "tuning_temperamentPreset"), 8.0f);
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Five Equal");
    EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 240.0, 480.0, 720.0, 960.0, 1200.0 }));
    EXPECT_EQ (processor.getTuningEngine().getTonic(), 1);
}

TEST_F (PluginState, ScaleValuesThatReadAsNaNOrInfinityNeverEnterTheScale)
{
    // JUCE's JSON reader turns 1e999 into an infinity, and a text element into its number,
    // "nan" and "-inf" included.
    const char* const brokenIntervals[] = { "[0, 1e999, 1200]", "[0, \"nan\", 1200]", "[\"-inf\", 700, 1200]",
                                            "[0, 700, \"inf\"]" };

    for (const auto* intervals : brokenIntervals)
    {
        SCOPED_TRACE (intervals);
        // The shape is valid apart from the one broken value, so any change to the scale could
        // only come from that value.
        const auto customState = juce::String ("{\"intervals\": ") + intervals + ", \"scaleName\": \"Broken\", \"tonic\": 2}";

        // Through a saved state.
        {
            ZelvaneAudioProcessor processor;
            processor.getTuningEngine().setScale ({ 0.0, 250.0, 1200.0 }, "Kept");
            const auto block = editedState (processor, [&] (juce::XmlElement& root)
                                            { setCustomStateData (root, customState); });

            // The intervals are refused as a whole, yet tonic 2 is still applied.
            restore (processor, block);

            EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 250.0, 1200.0 }));
            EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Kept");
            EXPECT_EQ (processor.getTuningEngine().getTonic(), 2); // the tonic is still applied
        }

        // Through a preset file.
        {
            ZelvaneAudioProcessor processor;
            processor.getTuningEngine().setScale ({ 0.0, 250.0, 1200.0 }, "Kept");
            // A preset file with empty parameters, so only its customState can change anything.
            const auto file = writeTextFile (home.folder.getChildFile ("Broken.json"),
                                             "{\"name\": \"Broken\", \"parameters\": {}, \"customState\": " + customState + "}");

            // The return value is not checked; only the scale is asserted.
            processor.getPresetManager().loadPresetFromFile (file);

            EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 250.0, 1200.0 }));
            EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Kept");
        }
    }
}

} // namespace zelvane
