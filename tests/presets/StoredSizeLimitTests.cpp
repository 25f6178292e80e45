// How large a scale, a state or a preset may be, on every road they come in by; and that the
// largest that Zelvane itself writes stays well inside every limit and comes back whole.

#include "PresetTestSupport.h"
#include "../robustness/OutsideInputSupport.h"

#include "tuning/ScalaFiles.h"
#include "text/TextNesting.h"

#include <climits>
#include <functional>
#include <string>

namespace zelvane
{

namespace
{
// Each test gets its own ScratchHome: the largest-state test saves its preset under presetsRoot(),
// and the refusal tests write their scale and preset files into its folder.
class StoredSizeLimits : public ::testing::Test
{
protected:
    // A member, so files written under it stay in place for the whole test while the processors
    // read them back.
    ScratchHome home;
};

/** A scale of the given number of degrees, each value with all the decimals a double holds (and
    at least 100 cents, so that the fifteen decimals that states and presets keep bring it back
    exactly). */
ScaleIntervals scaleOfDegrees (int degrees)
{
    // Entry 0 is the tonic at 0 cents, so the vector holds degrees + 1 values. Entry i is 100 +
    // 1099·i/degrees plus the fixed decimal tail, so the values rise strictly: with 4 degrees they
    // run 374.873…, 649.623…, 924.373… and 1199.123…, and the last entry is 1199.123456789012345
    // for any count.
    ScaleIntervals scale { 0.0 };

    for (int i = 1; i <= degrees; ++i)
        scale.push_back (100.0 + 1099.0 * i / degrees + 0.123456789012345);

    return scale;
}

// Serialises the scale as the tuning's JSON object on one line, with every interval (the leading 0
// included), the name "Huge" and tonic 0; the state and preset roads below overwrite the name
// before use.
juce::String jsonOfScale (int degrees)
{
    juce::Array<juce::var> intervals;

    for (const auto cents : scaleOfDegrees (degrees))
        intervals.add (cents);

    // The var takes the reference-counted object, so it is freed together with the last var that
    // holds it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("intervals", intervals);
    object->setProperty ("scaleName", "Huge");
    object->setProperty ("tonic", 0);
    return juce::JSON::toString (juce::var (object), true);
}

juce::String stateTextOf (const juce::MemoryBlock& block)
{
    // copyXmlToBinary puts an 8-byte header (a magic number and the size) before the UTF-8 text
    // and a terminating null after it, so skipping 8 bytes and taking size − 9 yields exactly the
    // XML text.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** The processor's own state with its tuning's JSON replaced. */
juce::MemoryBlock stateWithTuningText (ZelvaneAudioProcessor& processor, const juce::String& json)
{
    // Built from the processor's own state, so every parameter keeps its current value and only
    // the CustomState element's data attribute changes; packing it with copyXmlToBinary gives
    // restore() the same binary form a host hands back.
    auto xml = processor.getPresetManager().createStateXml();
    xml->getChildByName ("CustomState")->setAttribute ("data", json);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** The largest tuning Zelvane keeps: the most degrees, the longest name (of quotes, which the
    state's text writes longest), and the largest keyboard mapping with the longest entries. */
void setLargestTuning (ZelvaneAudioProcessor& processor)
{
    auto& engine = processor.getTuningEngine();
    ASSERT_TRUE (engine.setScale (scaleOfDegrees (maxScaleDegrees), juce::String::repeatedString ("\"", maxScaleNameLength)));
    // A tonic other than 0, so each round trip below can show it came back.
    engine.setTonic (11);

    KeyboardMapping mapping;
    // Every field at its largest or with the most digits, so the stored text is as long as an
    // accepted mapping can make it; setKeyboardMapping must still accept it, and any problem it
    // reports is printed with the failure.
    mapping.mapSize = maxKeyboardMapSize;
    mapping.firstNote = 0;
    mapping.lastNote = 127;
    mapping.middleNote = 60;
    mapping.referenceNote = 69;
    mapping.referenceFrequency = 432.123456789012345;
    mapping.octaveDegree = maxScaleDegrees;
    // INT_MIN has the longest decimal text of any int, eleven characters, so every entry of the
    // largest map is written at its longest; only entry 9 gets a small value.
    mapping.mapping.assign ((size_t) maxKeyboardMapSize, INT_MIN);
    mapping.mapping[9] = 9;
    juce::String problem;
    ASSERT_TRUE (engine.setKeyboardMapping (mapping, &problem)) << problem;
}
} // namespace

TEST_F (StoredSizeLimits, TheLargestStateAndPresetZelvaneWritesStayWellInsideTheLimitsAndComeBackWhole)
{
    ZelvaneAudioProcessor source;
    setLargestTuning (source);

    // The state as a host would store it; checkXmlReading measures its text the way the reader
    // would, filling load with the number of names and the bytes taken by references, and must
    // rate it safe.
    const auto block = stateOf (source);
    XmlReadingLoad load;
    ASSERT_EQ (checkXmlReading (stateTextOf (block), &load), XmlReading::safe);

    // Saving under the name "Largest" is expected to land in User/Largest.json beneath the presets
    // root, whose size is then measured against the same text limit as the state.
    ASSERT_TRUE (source.getPresetManager().savePreset ("Largest"));
    const auto presetFile = home.presetsRoot().getChildFile ("User/Largest.json");
    ASSERT_TRUE (presetFile.existsAsFile());

    // A third of each limit at most, so that the limits sit well above anything Zelvane writes.
    RecordProperty ("stateBytes", (int) block.getSize());
    // The measured sizes go into the test report, so the headroom between what is written and each
    // limit can be read from a passing run too.
    RecordProperty ("presetBytes", (int) presetFile.getSize());
    RecordProperty ("stateNames", load.names);
    RecordProperty ("stateReferenceBytes", std::to_string (load.referenceBytes));
    // Widened to int64 before multiplying, so three times the size is compared as a signed 64-bit
    // number, as the File size below already is.
    EXPECT_LT (3 * (juce::int64) block.getSize(), (juce::int64) maxStoredTextBytes);
    EXPECT_LT (3 * presetFile.getSize(), (juce::int64) maxStoredTextBytes);
    EXPECT_LT (3 * load.names, ZelvaneAudioProcessor::maxStateNames);
    EXPECT_LT (3 * load.referenceBytes, ZelvaneAudioProcessor::maxStateReferenceBytes);

    // Both roads restore into a fresh processor from the same source: false restores the binary
    // state, true loads the saved preset file.
    for (const auto fromPreset : { false, true })
    {
        SCOPED_TRACE (fromPreset ? "preset" : "state");
        ZelvaneAudioProcessor target;
        // Collects log lines while it lives; an accepted restore must log nothing, and any lines
        // that appear are printed with the failure.
        CapturedLog log;

        if (fromPreset)
            ASSERT_TRUE (target.getPresetManager().loadPresetFromFile (presetFile));
        else
            restore (target, block);

        EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
        // Compared exactly: the intervals were chosen so the fifteen kept decimals reproduce them,
        // and the map entries, INT_MIN included, must come back unchanged.
        EXPECT_EQ (target.getTuningEngine().getScaleIntervals(), source.getTuningEngine().getScaleIntervals());
        EXPECT_EQ (target.getTuningEngine().getScaleName(), source.getTuningEngine().getScaleName());
        EXPECT_EQ (target.getTuningEngine().getTonic(), 11);
        EXPECT_EQ (target.getTuningEngine().getKeyboardMapping().mapping, source.getTuningEngine().getKeyboardMapping().mapping);
    }
}

TEST_F (StoredSizeLimits, AStateWithTheTuningOnManyLinesAsOlderVersionsWroteItStillRestores)
{
    ZelvaneAudioProcessor source;
    ASSERT_TRUE (source.getTuningEngine().setScale (scaleOfDegrees (1000), "Many \"lines\""));
    source.getTuningEngine().setTonic (3);
    // With allOnOneLine false and 15 decimal places the tuning's JSON spreads over many lines, and
    // those line ends are escaped as &#10; inside the data attribute.
    const auto block = stateWithTuningText (source, juce::JSON::toString (source.getCustomState(), false, 15));
    // Confirms the premise: without an escaped line end in the text, this test would not exercise
    // the many-lines form at all.
    ASSERT_TRUE (stateTextOf (block).contains ("&#10;"));

    ZelvaneAudioProcessor target;
    restore (target, block);

    EXPECT_EQ (target.getTuningEngine().getScaleIntervals(), source.getTuningEngine().getScaleIntervals());
    // The name's double quotes must survive both the XML attribute escaping and the JSON escaping.
    EXPECT_EQ (target.getTuningEngine().getScaleName(), "Many \"lines\"");
    EXPECT_EQ (target.getTuningEngine().getTonic(), 3);
}

TEST_F (StoredSizeLimits, ScalesWithMoreDegreesOrALongerNameAreRefusedOnEveryRoad)
{
    // One way a scale reaches the processor. apply returns true only when the scale was taken,
    // judged mostly by the engine's name afterwards; logged is the start of the single line a
    // refusal must log.
    struct Road
    {
        const char* name;
        std::function<bool (ZelvaneAudioProcessor&, int degrees, const juce::String& scaleName)> apply;
        const char* logged; // the start of the refusal's log line
    };

    const Road roads[] {
        { "the engine (the page, generators and library call it)",
          [] (ZelvaneAudioProcessor& p, int degrees, const juce::String& name)
          { return p.getTuningEngine().setScale (scaleOfDegrees (degrees), name); },
          "[TuningEngine] Refused scale" },
        { "a scale file",
          [this] (ZelvaneAudioProcessor& p, int degrees, const juce::String& name)
          {
              const auto file = home.folder.getChildFile ("huge.scl");
              // Written through a stream: appending to one juce::String copies the whole text for
              // every line, which takes minutes for 100,000 lines in the sanitizer builds.
              juce::MemoryOutputStream text;
              text << name << "\n"
                   << juce::String (degrees) << "\n";
              const auto scale = scaleOfDegrees (degrees);
              // A Scala file lists every degree after the tonic, so entry 0 is skipped and the
              // count line matches the lines that follow; six decimals lose precision, which does
              // not matter because only acceptance and the name are checked.
              for (size_t i = 1; i < scale.size(); ++i)
                  text << formatSixDecimals (scale[i]) << "\n";
              file.replaceWithText (text.toString());
              // Success needs both the load to report true and the engine to hold the file's name
              // afterwards.
              return p.getTuningEngine().loadSclFile (file) && p.getTuningEngine().getScaleName() == name;
          },
          "[TuningEngine] Refused Scala file huge.scl" },
        { "a plug-in state",
          [] (ZelvaneAudioProcessor& p, int degrees, const juce::String& name)
          {
              // The name in the JSON is replaced with the case's name, and success is read from
              // the engine's name after the restore.
              auto json = juce::JSON::parse (jsonOfScale (degrees));
              json.getDynamicObject()->setProperty ("scaleName", name);
              restore (p, stateWithTuningText (p, juce::JSON::toString (json, true)));
              return p.getTuningEngine().getScaleName() == name;
          },
          "[" },
        { "a preset file",
          [this] (ZelvaneAudioProcessor& p, int degrees, const juce::String& name)
          {
              // Starts from the processor's own preset JSON so every other field is the
              // processor's own, and swaps in the oversized tuning as customState; the load's
              // return value is not used, the engine's name decides.
              auto preset = p.getPresetManager().createPresetJSON();
              auto json = juce::JSON::parse (jsonOfScale (degrees));
              json.getDynamicObject()->setProperty ("scaleName", name);
              preset.getDynamicObject()->setProperty ("customState", json);
              const auto file = home.folder.getChildFile ("huge.json");
              file.replaceWithText (juce::JSON::toString (preset));
              p.getPresetManager().loadPresetFromFile (file);
              return p.getTuningEngine().getScaleName() == name;
          },
          "[" },
    };

    const auto shortName = juce::String ("Fine");
    // Exactly maxScaleNameLength characters, accepted, while the same name with one more "n" is
    // refused below.
    const auto longestName = juce::String::repeatedString ("n", maxScaleNameLength);

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);

        // Both the combined maximum and an ordinary 12-degree scale must be taken on every road
        // without any log line.
        for (const auto& [degrees, name] : { std::pair { maxScaleDegrees, longestName }, std::pair { 12, shortName } })
        {
            ZelvaneAudioProcessor processor;
            CapturedLog log;
            EXPECT_TRUE (road.apply (processor, degrees, name)) << degrees;
            EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
        }

        // One degree over the limit, far over it (100,000 degrees), and a name one character too
        // long.
        for (const auto& [degrees, name] : { std::pair { maxScaleDegrees + 1, shortName }, std::pair { 100000, shortName },
                                             std::pair { 12, longestName + "n" } })
        {
            // Meantone through its parameter, which presets and states carry too.
            ZelvaneAudioProcessor processor;
            auto* temperament = processor.getParameterTree().getParameter ("tuning_temperamentPreset");
            temperament->setValueNotifyingHost (temperament->convertTo0to1 (3.0f));
            // Captured after the temperament change, so a refusal is shown to keep the current
            // scale and not merely fall back to the default one.
            const auto before = processor.getTuningEngine().getScaleIntervals();
            CapturedLog log;

            EXPECT_FALSE (road.apply (processor, degrees, name)) << degrees;
            EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), before) << degrees;
            ASSERT_EQ (log.lines.size(), 1) << degrees;
            EXPECT_TRUE (log.lines[0].startsWith (road.logged)) << log.lines[0];
            // The log line must state the reason: "name" for an over-long name, otherwise "more
            // than" for the degree count.
            EXPECT_TRUE (log.lines[0].contains (name.length() > maxScaleNameLength ? "name" : "more than")) << log.lines[0];
        }
    }
}

TEST_F (StoredSizeLimits, StatesAndPresetsThatWouldKeepTheReaderBusyAreRefusedUnread)
{
    ZelvaneAudioProcessor reference;
    // The default state's text, as a std::string to splice into; rootEnd is just after the root
    // element's tag name, so attributes inserted there belong to the root.
    const auto defaultText = stateTextOf (stateOf (reference)).toStdString();
    const auto rootEnd = defaultText.find ("<Parameters") + std::string ("<Parameters").size();

    auto withRootAttributes = [&] (int count, int valueLength)
    {
        // Each attribute a<i>="vv…" adds one name and valueLength bytes: one attribute of
        // maxStoredTextBytes bytes outgrows the text limit alone, and maxStateNames one-byte
        // attributes outgrow the name limit on top of the names already there.
        std::string attributes;
        for (int i = 0; i < count; ++i)
            attributes += " a" + std::to_string (i) + "=\"" + std::string ((size_t) valueLength, 'v') + "\"";
        return std::string (defaultText).insert (rootEnd, attributes);
    };

    auto withReferencesInTheTuning = [&] (int count)
    {
        // Just inside the first data=" attribute's value, where the inserted references then lead;
        // each "&#32;" is 5 bytes, so 600,000 of them add 3,000,000 bytes.
        const auto dataStart = defaultText.find ("data=\"") + std::string ("data=\"").size();
        // Spaces: unlike line ends, the reader takes no literal one in place of the reference.
        std::string references;
        for (int i = 0; i < count; ++i)
            references += "&#32;";
        return std::string (defaultText).insert (dataStart, references);
    };

    struct Case
    {
        const char* what;
        std::string text;
        const char* logged;
    };

    // Each case must be refused before anything is applied, with one log line naming its own
    // reason.
    const Case cases[] {
        { "a text longer than the limit", withRootAttributes (1, maxStoredTextBytes), "bytes is longer than" },
        { "more names than the limit", withRootAttributes (ZelvaneAudioProcessor::maxStateNames, 1), "names, more than" },
        { "references that would cost the reader too much", withReferencesInTheTuning (600000), "references" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZelvaneAudioProcessor processor;
        // Damping moved off its default so an applied state would show in stateOf; an unchanged
        // state shows that nothing was applied.
        processor.getParameterTree().getParameter ("damping")->setValueNotifyingHost (0.25f);
        const auto before = stateOf (processor);
        CapturedLog log;

        // The spliced text is packed back into a state block and restored as a host would.
        restore (processor, stateBlock (c.text));

        EXPECT_EQ (stateOf (processor), before);
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].startsWith ("[ZelvaneAudioProcessor] Refused the stored state: ")) << log.lines[0];
        EXPECT_TRUE (log.lines[0].contains (c.logged)) << log.lines[0];
    }

    // A preset file beyond the limit is not read either.
    const auto file = home.folder.getChildFile ("long.json");
    {
        // Scoped so the stream is closed and flushed before the file is loaded. The preset's JSON
        // is followed by maxStoredTextBytes spaces, so the file is over the limit by the JSON's
        // whole length while the spaces add no content.
        juce::FileOutputStream out (file);
        out << juce::JSON::toString (reference.getPresetManager().createPresetJSON());
        out.writeRepeatedByte (' ', (size_t) maxStoredTextBytes);
    }

    CapturedLog log;
    // Refused with one log line that names the file.
    EXPECT_FALSE (reference.getPresetManager().loadPresetFromFile (file));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].startsWith ("[PresetManager] Refused preset long.json: ")) << log.lines[0];
}

} // namespace zelvane
