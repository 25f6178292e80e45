// A loaded keyboard mapping is part of the sound, so the state and preset files carry it beside
// the scale; states and presets written without one restore as they always did.

#include "PresetTestSupport.h"

#include <vector>

namespace zelvane
{

namespace
{
// Frequencies of every note the tuning engine covers, in note order, so two processors can be
// compared.
std::vector<double> frequenciesOf (ZelvaneAudioProcessor& processor)
{
    std::vector<double> frequencies;

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        frequencies.push_back (processor.getTuningEngine().getFrequencyForNote (note));

    return frequencies;
}

juce::var storedTuning (ZelvaneAudioProcessor& processor)
{
    const auto xml = processor.getPresetManager().createStateXml();
    // The tuning travels as JSON in the data attribute of the state XML's CustomState child.
    return juce::JSON::parse (xml->getChildByName ("CustomState")->getStringAttribute ("data"));
}

class KeyboardMappingState : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        // Writes the text into the scratch home's folder and returns that file.
        return writeTextFile (home.folder.getChildFile (name), text);
    }

    /** 31-EDO, twelve keys that repeat at degree 31, one key unmapped, middle C at 261.625565 Hz. */
    void loadMeantoneMapping (ZelvaneAudioProcessor& processor) const
    {
        // A Scala scale: a description line, the count 31, then 30 cents values 1200·i/31 at six
        // decimals; the 2/1 appended below is the 31st degree and closes the octave.
        juce::String scl = "31-EDO\n31\n";

        for (int i = 1; i < 31; ++i)
            scl << juce::String (1200.0 * i / 31.0, 6) << "\n";

        ASSERT_TRUE (processor.getTuningEngine().loadSclFile (write ("31.scl", scl + "2/1\n")));
        // Keyboard map lines in order: map size 12, first note 0, last note 127, middle note 60,
        // reference note 60 at 261.625565 Hz, octave degree 31, then twelve key entries where x
        // leaves the seventh key unmapped.
        ASSERT_TRUE (processor.getTuningEngine().loadKbmFile (
            write ("meantone.kbm", "12\n0\n127\n60\n60\n261.625565\n31\n0\n2\n5\n8\n10\n13\nx\n18\n20\n23\n26\n28\n")));
    }

    ScratchHome home;
};
} // namespace

TEST_F (KeyboardMappingState, SavedStateRestoresTheSameFrequenciesInAFreshInstance)
{
    ZelvaneAudioProcessor original;
    loadMeantoneMapping (original);
    const auto expected = frequenciesOf (original);

    ZelvaneAudioProcessor fresh;
    // Guards that the mapping really changes the frequencies; otherwise the restore below would
    // prove nothing.
    ASSERT_NE (frequenciesOf (fresh), expected);

    restore (fresh, stateOf (original));

    EXPECT_TRUE (fresh.getTuningEngine().getKeyboardMapping().loaded);
    // The mapping's reference frequency does not move the master tune.
    EXPECT_EQ (fresh.getTuningEngine().getMasterTune(), 440.0);

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_DOUBLE_EQ (fresh.getTuningEngine().getFrequencyForNote (note), expected[(size_t) note]) << "note " << note;

    // Written again, the restored state is the same state.
    EXPECT_EQ (stateOf (fresh), stateOf (original));
}

TEST_F (KeyboardMappingState, MappingIsAnAddedPropertyOfTheTuningObject)
{
    ZelvaneAudioProcessor processor;
    loadMeantoneMapping (processor);

    const auto tuning = storedTuning (processor);
    const auto* object = tuning.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const auto& properties = object->getProperties();
    // Four properties, with the mapping at index 3, appended after the three it sits beside.
    ASSERT_EQ (properties.size(), 4);
    EXPECT_EQ (properties.getName (0).toString(), "intervals");
    EXPECT_EQ (properties.getName (1).toString(), "scaleName");
    EXPECT_EQ (properties.getName (2).toString(), "tonic");
    EXPECT_EQ (properties.getName (3).toString(), "keyboardMapping");

    const auto mapping = tuning["keyboardMapping"];
    EXPECT_EQ (static_cast<int> (mapping["mapSize"]), 12);
    EXPECT_EQ (static_cast<int> (mapping["firstNote"]), 0);
    EXPECT_EQ (static_cast<int> (mapping["lastNote"]), 127);
    EXPECT_EQ (static_cast<int> (mapping["middleNote"]), 60);
    EXPECT_EQ (static_cast<int> (mapping["referenceNote"]), 60);
    // Exact double equality: the reference frequency round-trips through the JSON unchanged.
    EXPECT_EQ (static_cast<double> (mapping["referenceFrequency"]), 261.625565);
    EXPECT_EQ (static_cast<int> (mapping["octaveDegree"]), 31);
    ASSERT_TRUE (mapping["mapping"].isArray());
    ASSERT_EQ (mapping["mapping"].size(), 12);
    EXPECT_EQ (static_cast<int> (mapping["mapping"][1]), 2);
    // The x in the key map is stored as -1.
    EXPECT_EQ (static_cast<int> (mapping["mapping"][6]), -1);
}

TEST_F (KeyboardMappingState, WithoutAMappingTheTuningObjectIsAsItWas)
{
    ZelvaneAudioProcessor processor;
    // With no mapping loaded the property is absent altogether.
    EXPECT_FALSE (storedTuning (processor).hasProperty ("keyboardMapping"));

    // Loading the linear mapping at 440 Hz on A4 is the way back to no mapping.
    loadMeantoneMapping (processor);
    // Map size 0 with note 69 at 440 Hz counts as no mapping, so loaded drops to false and the
    // property leaves the state again.
    ASSERT_TRUE (processor.getTuningEngine().loadKbmFile (write ("linear.kbm", "0\n0\n127\n60\n69\n440.0\n0\n")));
    EXPECT_FALSE (processor.getTuningEngine().getKeyboardMapping().loaded);
    EXPECT_FALSE (storedTuning (processor).hasProperty ("keyboardMapping"));
}

TEST_F (KeyboardMappingState, OlderStateWithoutAMappingLeavesTheMappingInForce)
{
    ZelvaneAudioProcessor older;
    // The older state carries a temperament scale and no keyboardMapping property.
    older.getTuningEngine().loadTemperamentPreset (4);
    const auto olderState = stateOf (older);

    ZelvaneAudioProcessor processor;
    loadMeantoneMapping (processor);
    const auto mappingBefore = processor.getTuningEngine().exportKbm();

    restore (processor, olderState);

    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Werckmeister III");
    EXPECT_TRUE (processor.getTuningEngine().getKeyboardMapping().loaded);
    // The exported map from its "! Generated" line onward is unchanged after the restore, while
    // the scale did change.
    EXPECT_TRUE (processor.getTuningEngine().exportKbm().endsWith (mappingBefore.fromFirstOccurrenceOf ("\n! Generated", true, false)));
}

TEST_F (KeyboardMappingState, UserPresetCarriesTheMappingAndFactoryPresetsLeaveIt)
{
    ZelvaneAudioProcessor original;
    loadMeantoneMapping (original);
    const auto expected = frequenciesOf (original);
    ASSERT_TRUE (original.getPresetManager().savePreset ("Meantone Keys"));

    const auto file = juce::JSON::parse (home.presetsRoot().getChildFile ("User/Meantone Keys.json").loadFileAsString());
    // The user preset file keeps the tuning, mapping included, under customState.
    EXPECT_TRUE (file["customState"].hasProperty ("keyboardMapping"));

    ZelvaneAudioProcessor fresh;
    ASSERT_TRUE (fresh.getPresetManager().loadPreset ("Meantone Keys"));

    for (int note = 0; note < TuningEngine::numNotes; ++note)
        EXPECT_DOUBLE_EQ (fresh.getTuningEngine().getFrequencyForNote (note), expected[(size_t) note]) << "note " << note;

    // A factory preset stores no tuning, so the loaded mapping stays.
    const auto categories = fresh.getPresetManager().getPresetsByCategory();
    ASSERT_FALSE (categories.empty());
    // The first category must be a factory one, so that the load below uses a factory preset and
    // not the user preset just saved.
    ASSERT_NE (categories.begin()->first, "User");
    ASSERT_TRUE (fresh.getPresetManager().loadFactoryPreset (categories.begin()->first, categories.begin()->second[0]));
    EXPECT_TRUE (fresh.getTuningEngine().getKeyboardMapping().loaded);
    // Still the meantone map's reference frequency.
    EXPECT_EQ (fresh.getTuningEngine().getKeyboardMapping().referenceFrequency, 261.625565);
}

TEST_F (KeyboardMappingState, DamagedStoredMappingIsRefusedAndLogged)
{
    // Each text replaces a valid mapping. The second has one degree for a map size of 2, the third
    // a fractional degree, the fourth a negative reference frequency and the fifth a last note of
    // 200. The sixth has no reference frequency, the seventh a degree of two billion, and the last
    // is an array instead of an object.
    const char* damaged[] = {
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 127, "middleNote": 60, "referenceNote": 60, "referenceFrequency": 300, "octaveDegree": 0, "mapping": [-1, 1]})",
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 127, "middleNote": 60, "referenceNote": 60, "referenceFrequency": 300, "octaveDegree": 0, "mapping": [0]})",
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 127, "middleNote": 60, "referenceNote": 60, "referenceFrequency": 300, "octaveDegree": 0, "mapping": [0, 1.5]})",
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 127, "middleNote": 60, "referenceNote": 60, "referenceFrequency": -1, "octaveDegree": 0, "mapping": [0, 1]})",
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 200, "middleNote": 60, "referenceNote": 60, "referenceFrequency": 300, "octaveDegree": 0, "mapping": [0, 1]})",
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 127, "middleNote": 60, "referenceNote": 60, "octaveDegree": 0, "mapping": [0, 1]})",
        R"({"mapSize": 2, "firstNote": 0, "lastNote": 127, "middleNote": 60, "referenceNote": 60, "referenceFrequency": 300, "octaveDegree": 0, "mapping": [0, 2000000000]})",
        R"([0, 1])",
    };

    for (const auto* mapping : damaged)
    {
        SCOPED_TRACE (mapping);
        ZelvaneAudioProcessor processor;
        // A valid mapping is loaded first, so a refused one must leave it in place.
        loadMeantoneMapping (processor);

        CapturedLog log;
        // The scale part of the same custom state is valid and is still applied.
        processor.setCustomState (juce::JSON::parse (juce::String (R"({"intervals": [0, 1200], "scaleName": "Octave", "tonic": 0, "keyboardMapping": )")
                                                     + mapping + "}"));

        EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Octave");
        const auto kept = processor.getTuningEngine().getKeyboardMapping();
        // Map size 12, degree 31 and 261.625565 are the meantone values, not the damaged ones.
        EXPECT_EQ (kept.mapSize, 12);
        EXPECT_EQ (kept.octaveDegree, 31);
        EXPECT_EQ (kept.referenceFrequency, 261.625565);
        // Exactly one log line per refused mapping, beginning with the fixed prefix below.
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].startsWith ("[ZelvaneAudioProcessor] Refused the stored keyboard mapping: ")) << log.lines[0];
    }
}

} // namespace zelvane
