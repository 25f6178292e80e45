/*
 * Tests how PresetManager writes, lists and loads preset JSON files in a preset tree under a
 * scratch HOME folder. PresetStore wires a ParameterHost to a PresetManager whose custom-state
 * callbacks hand out a fixed tuning and record each tuning they are given, so a test can read
 * parameters back and see what was applied. The PresetFiles fixture declares its ScratchHome
 * before its store, so HOME already points at the scratch folder when the manager is built. Tests
 * check exact file bytes, listing order, the current name and parameter values after each save or
 * load, including refused names and malformed files.
 */
#include "PresetTestSupport.h"

#include <set>

namespace zelvane
{

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** Four parameters whose normalised values are exact enough to spell out the file text. */
Layout smallLayout()
{
    // The file text in the tests follows from these values: level 0.3f is written as
    // 0.300000011920929, choice index 1 of 3 normalises to 1/2 = 0.5, true becomes 1.0, and detune
    // 12 in 0..50 normalises to 0.24, written as 0.239999994635582.
    Layout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.3f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "A", "B", "C" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "enabled", 1 }, "Enabled", true));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "detune", 1 }, "Detune",
                                                             juce::NormalisableRange<float> (0.0f, 50.0f, 0.1f), 12.0f));
    return layout;
}

// Builds a tuning object whose properties are set in the order intervals, scaleName, tonic. The
// saved files show the members in that same order.
juce::var makeCustomState (std::initializer_list<double> intervals, const juce::String& name, int tonic)
{
    juce::Array<juce::var> values;

    for (auto v : intervals)
        values.add (v);

    auto* object = new juce::DynamicObject();
    object->setProperty ("intervals", values);
    object->setProperty ("scaleName", name);
    object->setProperty ("tonic", tonic);
    return juce::var (object);
}

/** A preset manager over a bare parameter tree, with custom-state callbacks that hand out a
    fixed tuning and record every tuning they are given.
*/
struct PresetStore
{
    // The getter reads customState each time it is called, so a test that reassigns customState
    // changes what the manager saves. The setter appends to appliedStates, so a test can count how
    // many tunings a load handed over.
    explicit PresetStore (Layout layout) : host (std::move (layout))
    {
        presets.setCustomStateCallbacks ([this]
                                         { return customState; },
                                         [this] (const juce::var& state)
                                         { appliedStates.push_back (state); });
    }

    // normalised works in 0..1, raw in the parameter's own range and unit. setNormalised notifies
    // the host, so tree listeners fire.
    float normalised (const char* id) const { return host.parameters.getParameter (id)->getValue(); }
    float raw (const char* id) const { return host.parameters.getRawParameterValue (id)->load(); }
    void setNormalised (const char* id, float v) { host.parameters.getParameter (id)->setValueNotifyingHost (v); }

    ParameterHost host;
    // Declared after host, so the parameter tree exists before the manager takes its address.
    // Tests expect "Zelvane" as the file's plugin field and "Default" as the current name before
    // any load or save.
    PresetManager presets { &host.parameters, "Zelvane", "Default" };
    // This tuning is what the getter hands out, so it is what every saved file and state XML in
    // these tests carries as customState.
    juce::var customState = makeCustomState ({ 0.0, 100.0, 1200.0 }, "Custom", 3);
    std::vector<juce::var> appliedStates;
};

class PresetFiles : public ::testing::Test
{
protected:
    // Factory presets live at Factory/<category>/<name>.json under the preset root.
    juce::File factoryFile (const juce::String& category, const juce::String& name) const
    {
        return home.presetsRoot().getChildFile ("Factory").getChildFile (category).getChildFile (name + ".json");
    }

    // User presets sit directly in the User folder, with no category level.
    juce::File userFile (const juce::String& name) const
    {
        return home.presetsRoot().getChildFile ("User").getChildFile (name + ".json");
    }

    /** A preset file that sets one parameter of the full layout to a normalised value. */
    juce::File writePreset (const juce::File& file, const char* id, double value)
    {
        // Writes the value with six decimal places, so 0.5 becomes "0.500000"; the value is taken
        // as normalised.
        return writeTextFile (file, juce::String ("{\"parameters\": {\"") + id + "\": " + juce::String (value, 6) + "}}");
    }

    ScratchHome home;
    // The full processor layout; the round-trip test depends on its 45 parameters.
    PresetStore store { ZelvaneAudioProcessor::createParameterLayout() };
};

} // namespace

// Expected bytes: one line, parameters in layout order with float values widened to double, then
// customState, version and plugin.
TEST_F (PresetFiles, SavedUserPresetIsOneLineOfJsonWithMembersInParameterOrder)
{
    PresetStore small { smallLayout() };

    ASSERT_TRUE (small.presets.savePreset ("Plain"));

    EXPECT_EQ (fileBytes (userFile ("Plain")),
               "{\"parameters\": {\"level\": 0.300000011920929, \"mode\": 0.5, \"enabled\": 1.0, "
               "\"detune\": 0.239999994635582}, "
               "\"customState\": {\"intervals\": [0.0, 100.0, 1200.0], \"scaleName\": \"Custom\", \"tonic\": 3}, "
               "\"version\": \"1.0.0\", \"plugin\": \"Zelvane\"}");
}

// A manager with no custom-state callbacks leaves the customState member out entirely, rather than
// writing an empty object.
TEST_F (PresetFiles, SavedPresetWithoutTuningCallbacksHasNoCustomState)
{
    ParameterHost host { smallLayout() };
    PresetManager presets { &host.parameters, "Zelvane", "Default" };

    ASSERT_TRUE (presets.savePreset ("Bare"));

    EXPECT_EQ (fileBytes (userFile ("Bare")),
               "{\"parameters\": {\"level\": 0.300000011920929, \"mode\": 0.5, \"enabled\": 1.0, "
               "\"detune\": 0.239999994635582}, \"version\": \"1.0.0\", \"plugin\": \"Zelvane\"}");
}

// Factory values are given in raw units and normalised on write: mode 2 becomes 2/2 = 1.0 and
// detune 12 becomes 0.24. Unlike user saves, entries come out sorted by ID (detune, enabled,
// level, mode), and category and factory follow plugin.
TEST_F (PresetFiles, FactoryFileHoldsSortedEntriesThenCategoryAndFactoryFlag)
{
    PresetStore small { smallLayout() };

    small.presets.installFactoryPresets ({
        // An ID that names no parameter is left out of the file.
        { "Shelf", "Sorted", { { "mode", 2.0f }, { "level", 0.7f }, { "detune", 12.0f }, { "enabled", 0.0f }, { "gone", 1.0f } }, {} },
        { "Shelf", "Tuned", { { "level", 0.25f } }, makeCustomState ({ 0.0, 1200.0 }, "Octave", 0) },
    });

    EXPECT_EQ (fileBytes (factoryFile ("Shelf", "Sorted")),
               "{\"parameters\": {\"detune\": 0.239999994635582, \"enabled\": 0.0, \"level\": 0.699999988079071, "
               "\"mode\": 1.0}, \"version\": \"1.0.0\", \"plugin\": \"Zelvane\", \"category\": \"Shelf\", "
               "\"factory\": true}");

    // An empty custom state ({}) on the first entry gives no customState member; this entry's
    // tuning is written out.
    EXPECT_EQ (fileBytes (factoryFile ("Shelf", "Tuned")),
               "{\"parameters\": {\"level\": 0.25}, "
               "\"customState\": {\"intervals\": [0.0, 1200.0], \"scaleName\": \"Octave\", \"tonic\": 0}, "
               "\"version\": \"1.0.0\", \"plugin\": \"Zelvane\", \"category\": \"Shelf\", \"factory\": true}");

    // Installing also refreshes the cached list, since no refresh call comes before this check.
    EXPECT_EQ (small.presets.getListedPresetNames(), (juce::StringArray { "Sorted", "Tuned" }));
}

// Sets all 45 parameters to random values, saves, resets them, then loads and compares raw values
// exactly, by ID.
TEST_F (PresetFiles, SaveThenLoadRestoresEveryParameterAndHandsOverTheTuning)
{
    auto& parameters = store.host.getParameters();
    ASSERT_EQ (parameters.size(), 45);

    // A fixed seed keeps the random values the same on every run.
    juce::Random random (17);
    std::vector<float> savedRaw;

    for (auto* p : parameters)
        p->setValueNotifyingHost (random.nextFloat());

    for (auto* p : parameters)
        savedRaw.push_back (store.raw (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID().toRawUTF8()));

    ASSERT_TRUE (store.presets.savePreset ("Everything"));

    // Moving every parameter back to its default means the load has to change each one for the
    // comparison to pass.
    for (auto* p : parameters)
        p->setValueNotifyingHost (p->getDefaultValue());

    // Setting a different name first proves that the load, not the earlier save, sets the current
    // name.
    store.presets.setCurrentPresetName ("Something else");
    ASSERT_TRUE (store.presets.loadPreset ("Everything"));

    for (size_t i = 0; i < savedRaw.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        EXPECT_EQ (store.raw (p->getParameterID().toRawUTF8()), savedRaw[i]) << p->getParameterID();
    }

    // Exactly one apply call per load, carrying the same JSON as the tuning that was saved.
    ASSERT_EQ (store.appliedStates.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (store.appliedStates[0]), juce::JSON::toString (store.customState));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Everything");
}

// A second save under the same name must replace the file. The new strikePosition 0.9f appears as
// 0.899999976158142, and the list holds one entry, not two.
TEST_F (PresetFiles, SavingOverAUserPresetReplacesItAndRefreshesTheList)
{
    ASSERT_TRUE (store.presets.savePreset ("Mine"));
    store.setNormalised ("strikePosition", 0.9f);
    store.presets.setCurrentPresetName ("Elsewhere");

    ASSERT_TRUE (store.presets.savePreset ("Mine"));

    EXPECT_TRUE (fileBytes (userFile ("Mine")).find ("\"strikePosition\": 0.899999976158142") != std::string::npos);
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Mine");
    EXPECT_EQ (store.presets.getListedPresetNames(), juce::StringArray { "Mine" });
}

// Creating the User folder fails because a plain file already has its path.
TEST_F (PresetFiles, FailedWriteLeavesNameAndListUnchanged)
{
    // A plain file where the user folder should be makes the write fail.
    writeTextFile (home.presetsRoot().getChildFile ("User"), "not a folder");

    EXPECT_FALSE (store.presets.savePreset ("Lost"));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Default");
    EXPECT_TRUE (store.presets.getListedPresetNames().isEmpty());
}

// Factory has Bell, Same, alpha, Same in two categories; User has Same, Bell, bell, Zeta, gamma.
// User Same and Bell match factory names exactly and drop out, but bell differs in case and stays.
// That gives 4 + 3 = 7 names.
TEST_F (PresetFiles, ListingMergesFoldersDropsRepeatedUserNamesAndSortsIgnoringCase)
{
    for (auto [category, name] : { std::pair { "Left", "Bell" }, { "Left", "Same" }, { "Right", "alpha" }, { "Right", "Same" } })
        writePreset (factoryFile (category, name), "damping", 0.5);

    for (auto name : { "Same", "Bell", "bell", "Zeta", "gamma" })
        writePreset (userFile (name), "damping", 0.5);

    // Stray entries that must not be listed: a non-JSON file, a JSON file loose in Factory, a
    // folder named like a preset, and an empty category folder. The last adds no key, so
    // byCategory has 3 entries.
    writeTextFile (home.presetsRoot().getChildFile ("User/readme.txt"), "ignored");
    writeTextFile (home.presetsRoot().getChildFile ("Factory/Loose.json"), "{}");
    home.presetsRoot().getChildFile ("User/Folder.json").createDirectory();
    home.presetsRoot().getChildFile ("Factory/Empty").createDirectory();

    const auto names = store.presets.getAllPresetNames();

    // "Bell" and "bell" differ only in case, so the unstable sort may put either first.
    ASSERT_EQ (names.size(), 7) << names.joinIntoString (", ");
    EXPECT_EQ (names[0], "alpha");
    EXPECT_EQ ((std::set<juce::String> { names[1], names[2] }), (std::set<juce::String> { "Bell", "bell" }));
    EXPECT_EQ (names[3], "gamma");
    EXPECT_EQ (names[4], "Same");
    EXPECT_EQ (names[5], "Same");
    EXPECT_EQ (names[6], "Zeta");

    // Unlike the merged list, the User category keeps all five user files, including those
    // shadowed by factory names.
    const auto byCategory = store.presets.getPresetsByCategory();
    ASSERT_EQ (byCategory.size(), 3u);
    EXPECT_EQ (byCategory.at ("Left"), (juce::StringArray { "Bell", "Same" }));
    EXPECT_EQ (byCategory.at ("Right"), (juce::StringArray { "alpha", "Same" }));
    EXPECT_EQ (byCategory.at ("User").size(), 5);
    EXPECT_EQ (byCategory.at ("User")[0].toLowerCase(), "bell");
    EXPECT_EQ (byCategory.at ("User")[2], "gamma");
    EXPECT_EQ (byCategory.at ("User")[4], "Zeta");

    // Listing reads the folders; only a refresh copies the result into the cached list.
    EXPECT_TRUE (store.presets.getListedPresetNames().isEmpty());
    store.presets.refreshPresetList();
    EXPECT_EQ (store.presets.getListedPresetNames(), names);
}

// A factory category folder named "User" collides with the user key in the map. The user folder's
// entry is the one that remains.
TEST_F (PresetFiles, UserFolderNamedLikeAFactoryCategoryReplacesItsEntry)
{
    writePreset (factoryFile ("User", "From Factory"), "damping", 0.5);
    writePreset (userFile ("From User"), "damping", 0.5);

    EXPECT_EQ (store.presets.getPresetsByCategory().at ("User"), juce::StringArray { "From User" });
}

// With no preset tree at all, every lookup fails and the current name stays as built.
TEST_F (PresetFiles, EmptyTreeListsNothingAndLoadsNothing)
{
    EXPECT_TRUE (store.presets.getAllPresetNames().isEmpty());
    EXPECT_TRUE (store.presets.getPresetsByCategory().empty());
    EXPECT_FALSE (store.presets.hasFactoryPresets());
    EXPECT_FALSE (store.presets.isFactoryPreset ("Anything"));
    EXPECT_FALSE (store.presets.loadPreset ("Anything"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("User", "Anything"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("Large Bells", "Anything"));
    EXPECT_FALSE (store.presets.loadPresetFromFile (home.presetsRoot().getChildFile ("missing.json")));
    // None of the calls above may create the preset folders as a side effect.
    EXPECT_FALSE (home.presetsRoot().exists()) << "listing and loading must create nothing";
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Default");
}

// The merged list shows the shared name once, and loadPreset picks the factory file. Category
// "User" in loadFactoryPreset reads the user folder instead, so 0.75 comes back.
TEST_F (PresetFiles, FactoryPresetWinsOverUserPresetOfTheSameName)
{
    writePreset (factoryFile ("Left", "Shared"), "damping", 0.25);
    writePreset (userFile ("Shared"), "damping", 0.75);

    EXPECT_EQ (store.presets.getAllPresetNames(), juce::StringArray { "Shared" });
    ASSERT_TRUE (store.presets.loadPreset ("Shared"));
    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.25f);
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Shared");

    ASSERT_TRUE (store.presets.loadFactoryPreset ("User", "Shared"));
    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.75f);
}

// A name containing dots must not be cut at its last dot when it becomes the current name, on any
// of the four load paths.
TEST_F (PresetFiles, NameWithDotsBecomesTheCurrentNameWholeOnEveryLoadPath)
{
    writePreset (factoryFile ("Left", "Bell v1.2"), "damping", 0.25);
    writePreset (userFile ("Mine 2.0"), "damping", 0.75);

    ASSERT_TRUE (store.presets.loadPreset ("Bell v1.2"));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Bell v1.2");

    ASSERT_TRUE (store.presets.loadPreset ("Mine 2.0"));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Mine 2.0");

    ASSERT_TRUE (store.presets.loadFactoryPreset ("Left", "Bell v1.2"));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Bell v1.2");

    ASSERT_TRUE (store.presets.loadFactoryPreset ("User", "Mine 2.0"));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Mine 2.0");
}

// Two factory categories hold the same name. loadPreset takes the category that comes first in the
// folder listing, which the test reads itself because that order depends on the file system.
TEST_F (PresetFiles, NameInTwoCategoriesLoadsFromTheFirstListedAndEachByCategory)
{
    writePreset (factoryFile ("Left", "Twin"), "damping", 0.25);
    writePreset (factoryFile ("Right", "Twin"), "damping", 0.75);

    const auto firstListed = home.presetsRoot().getChildFile ("Factory").findChildFiles (juce::File::findDirectories, false)[0].getFileName();

    ASSERT_TRUE (store.presets.loadPreset ("Twin"));
    EXPECT_FLOAT_EQ (store.raw ("damping"), firstListed == "Left" ? 0.25f : 0.75f);

    ASSERT_TRUE (store.presets.loadFactoryPreset ("Right", "Twin"));
    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.75f);
    ASSERT_TRUE (store.presets.loadFactoryPreset ("Left", "Twin"));
    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.25f);
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Twin");
}

// Refreshing first leaves the cached list in a known empty state, so the later check shows that
// loading did not add to it.
TEST_F (PresetFiles, LoadFromAnywhereNamesThePresetAfterTheFileAndListsNothingNew)
{
    const auto outside = writePreset (home.presetsRoot().getSiblingFile ("Downloaded Bell.preset.json"), "damping", 0.25);
    store.presets.refreshPresetList();

    ASSERT_TRUE (store.presets.loadPresetFromFile (outside));

    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.25f);
    // Only the final ".json" is removed from the file name, so "Downloaded Bell.preset.json"
    // becomes "Downloaded Bell.preset".
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Downloaded Bell.preset");
    EXPECT_TRUE (store.presets.getListedPresetNames().isEmpty());
    EXPECT_TRUE (store.presets.getAllPresetNames().isEmpty());
}

// The factory "Broken" holds cut-off JSON; the user file with the same name is valid. Top-level
// arrays and numbers are not preset objects.
TEST_F (PresetFiles, BrokenFileFailsButStaysListedAndTheNextCandidateLoads)
{
    writeTextFile (factoryFile ("Left", "Broken"), "{\"parameters\": {\"damping\": ");
    writeTextFile (userFile ("Broken"), "{\"parameters\": {\"damping\": 0.25}}");
    writeTextFile (userFile ("Array"), "[1, 2, 3]");
    writeTextFile (userFile ("Number"), "42");

    EXPECT_TRUE (store.presets.getAllPresetNames().contains ("Broken"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("Left", "Broken"));
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Default");

    // The factory file fails to parse, so loadPreset goes on to the user file with the same name
    // and gets 0.25.
    ASSERT_TRUE (store.presets.loadPreset ("Broken"));
    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.25f);

    EXPECT_FALSE (store.presets.loadPreset ("Array"));
    EXPECT_FALSE (store.presets.loadPreset ("Number"));
    // The failed loads leave the name from the last good load.
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Broken");
    EXPECT_FALSE (store.presets.applyPresetJSON (juce::var()));
}

// "Tuning Only" has no parameters, and "Odd Parameters" has an array where an object is expected.
// Both loads succeed and set the name, leaving damping alone; only the first hands over a tuning,
// so one apply call is recorded.
TEST_F (PresetFiles, PresetWithoutParametersOnlyChangesTuningAndName)
{
    store.setNormalised ("damping", 0.4f);
    writeTextFile (userFile ("Tuning Only"), "{\"customState\": {\"tonic\": 5}}");
    writeTextFile (userFile ("Odd Parameters"), "{\"parameters\": [0.1, 0.2]}");

    ASSERT_TRUE (store.presets.loadPreset ("Tuning Only"));
    ASSERT_TRUE (store.presets.loadPreset ("Odd Parameters"));

    EXPECT_FLOAT_EQ (store.normalised ("damping"), 0.4f);
    ASSERT_EQ (store.appliedStates.size(), 1u);
    EXPECT_EQ (static_cast<int> (store.appliedStates[0]["tonic"]), 5);
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Odd Parameters");
}

// Values are read as normalised and clamped to 0..1 before conversion: 2.5 becomes 1 and -1
// becomes 0. Numeric strings are parsed and true counts as 1. Unknown IDs are skipped, and so are
// NaN and infinity, which leave the earlier values in place.
TEST_F (PresetFiles, ValuesAreNormalisedClampedParsedAndUnknownIdsAndNonFiniteValuesSkipped)
{
    writeTextFile (userFile ("Edges"),
                   "{\"parameters\": {\"bodyTime\": 2.5, \"strikeTime\": -1, \"brilliance\": \"0.25\", "
                   "\"noSuchParameter\": 0.5, \"highFidelity\": true, \"lpFilterCutoff\": \"fast\", "
                   "\"material\": 0.75, \"damping\": \"nan\", \"shimmer\": \"-inf\"}}");

    store.setNormalised ("damping", 0.4f);
    store.setNormalised ("shimmer", 0.3f);
    ASSERT_TRUE (store.presets.loadPreset ("Edges"));

    EXPECT_FLOAT_EQ (store.raw ("bodyTime"), 5000.0f);
    EXPECT_FLOAT_EQ (store.raw ("strikeTime"), 5.0f);
    EXPECT_FLOAT_EQ (store.raw ("brilliance"), 25.0f);
    EXPECT_FLOAT_EQ (store.raw ("highFidelity"), 1.0f);
    EXPECT_FLOAT_EQ (store.raw ("lpFilterCutoff"), 200.0f);
    EXPECT_FLOAT_EQ (store.raw ("material"), 3.0f);
    // Neither a NaN nor an infinity is a value to set: both parameters keep theirs.
    EXPECT_FLOAT_EQ (store.raw ("damping"), 0.4f);
    EXPECT_FLOAT_EQ (store.normalised ("shimmer"), 0.3f);
    EXPECT_EQ (store.host.parameters.getParameter ("noSuchParameter"), nullptr);
}

// Each parameter is set to a non-zero value, saved, then zeroed, so the load changes all four and
// fires a listener for each. The events vector must show all four parameters before the custom
// tuning is applied.
TEST_F (PresetFiles, TuningParametersMoveBeforeTheCustomTuningIsApplied)
{
    std::vector<juce::String> events;

    // Records each changed parameter ID into the same vector that the apply callback writes to, so
    // one list shows the order of both.
    struct Recorder : juce::AudioProcessorValueTreeState::Listener
    {
        explicit Recorder (std::vector<juce::String>& e) : events (e) {}
        void parameterChanged (const juce::String& id, float) override { events.push_back (id); }
        std::vector<juce::String>& events;
    } recorder { events };

    for (auto id : { "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange", "tuning_temperamentPreset" })
        store.host.parameters.addParameterListener (id, &recorder);

    // Replaces the store's callbacks so that applying a tuning is logged alongside the parameter
    // changes.
    store.presets.setCustomStateCallbacks ([this]
                                           { return store.customState; },
                                           [&events] (const juce::var&)
                                           { events.push_back ("customState"); });

    store.setNormalised ("tuning_masterTune", 0.75f);
    store.setNormalised ("tuning_octaveStretch", 0.5f);
    store.setNormalised ("tuning_pitchBendRange", 0.5f);
    store.setNormalised ("tuning_temperamentPreset", 0.5f);
    ASSERT_TRUE (store.presets.savePreset ("Retuned"));

    for (auto id : { "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange", "tuning_temperamentPreset" })
        store.setNormalised (id, 0.0f);

    // Clears the events from the setup steps so only events from the load are compared.
    events.clear();
    ASSERT_TRUE (store.presets.loadPreset ("Retuned"));

    EXPECT_EQ (events, (std::vector<juce::String> { "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange",
                                                    "tuning_temperamentPreset", "customState" }));

    // The recorder is a local and the store outlives the test body, so the listeners must go
    // before the recorder is destroyed.
    for (auto id : { "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange", "tuning_temperamentPreset" })
        store.host.parameters.removeParameterListener (id, &recorder);
}

// The XML has one PARAM child per parameter (45) and a CustomState child last, making 46. Its data
// attribute is the tuning as one-line JSON with up to 15 decimal places.
TEST_F (PresetFiles, StateXmlCarriesParametersTuningAndPresetName)
{
    store.presets.setCurrentPresetName ("Evening");
    auto xml = store.presets.createStateXml();

    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Evening");
    EXPECT_EQ (xml->getNumChildElements(), 46);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("PARAM"));

    auto* custom = xml->getChildElement (45);
    ASSERT_TRUE (custom->hasTagName ("CustomState"));
    EXPECT_EQ (custom->getStringAttribute ("data"), juce::JSON::toString (store.customState, true, 15));
    EXPECT_FALSE (custom->getStringAttribute ("data").containsAnyOf ("\r\n"));
}

TEST_F (PresetFiles, StateXmlWithoutTuningHasNoCustomStateChild)
{
    // A void tuning from the getter means no CustomState child is written.
    store.customState = juce::var();
    auto xml = store.presets.createStateXml();

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("CustomState"), nullptr);
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Default");
}

// Each case gives a name, whether the save must fail, and whether it must log. Refused saves must
// leave the name and the cached list as they were, and only factory-name clashes may log.
TEST_F (PresetFiles, RefusedNamesWriteNothingAndOnlyFactoryNamesAreLogged)
{
    writePreset (factoryFile ("Shelf", "Factory Bell"), "damping", 0.5);

    // The factory test goes through the file system, so another letter case counts as the
    // factory name exactly where the file system ignores case.
    const bool caseBlind = factoryFile ("Shelf", "FACTORY bell").existsAsFile();

    // An absolute name pointing inside the scratch home, so that a fault leaves nothing behind.
    const auto absolute = home.presetsRoot().getSiblingFile ("Absolute");

    struct Case
    {
        juce::String name;
        bool refused;
        bool logged;
    };
    const Case cases[] = {
        { "", true, false },
        { "Factory Bell", true, true },
        { "FACTORY bell", caseBlind, caseBlind },
        { "../Escape", true, false },
        { "../../../Escape", true, false },
        { "Sub/Name", true, false },
        { "Sub\\Name", true, false },
        { "..", true, false },
        { ".", true, false },
        { absolute.getFullPathName(), true, false },
    };

    // A fresh CapturedLog per case keeps each case's log lines apart.
    for (const auto& c : cases)
    {
        CapturedLog log;
        const auto listedBefore = store.presets.getListedPresetNames();
        const auto nameBefore = store.presets.getCurrentPresetName();

        EXPECT_EQ (store.presets.savePreset (c.name), ! c.refused) << c.name;

        if (c.logged)
            EXPECT_EQ (log.lines, juce::StringArray { "[PresetManager] Cannot overwrite factory preset: " + c.name });
        else
            EXPECT_TRUE (log.lines.isEmpty()) << c.name;

        if (c.refused)
        {
            EXPECT_EQ (store.presets.getCurrentPresetName(), nameBefore) << c.name;
            EXPECT_EQ (store.presets.getListedPresetNames(), listedBefore) << c.name;
        }
    }

    // "../Escape" from the User folder would land in the preset root, and "../../../Escape" would
    // land in Library, two levels above it.
    EXPECT_FALSE (home.presetsRoot().getChildFile ("Escape.json").exists());
    EXPECT_FALSE (home.presetsRoot().getParentDirectory().getParentDirectory().getChildFile ("Escape.json").exists());
    EXPECT_FALSE (home.presetsRoot().getChildFile ("User/Sub").exists());
    EXPECT_FALSE (absolute.withFileExtension ("json").exists());
    // On a case-sensitive file system "FACTORY bell" is an allowed save, so the User folder holds
    // that one file; otherwise it stays empty.
    EXPECT_EQ (home.presetsRoot().getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories),
               caseBlind ? 0 : 1);
}

// Every target file exists, so each refusal comes from the name leaving its folder or being empty,
// not from a missing file. Damping and the name must stay unchanged.
TEST_F (PresetFiles, NamesThatLeaveTheirFolderLoadNothing)
{
    writePreset (factoryFile ("Shelf", "Inside"), "damping", 0.5);
    writePreset (home.presetsRoot().getChildFile ("Outside.json"), "damping", 0.25);
    writePreset (home.presetsRoot().getChildFile ("Factory/Loose.json"), "damping", 0.25);
    writePreset (home.presetsRoot().getChildFile ("Factory/Shelf/Nested/Deep.json"), "damping", 0.25);
    const auto before = store.raw ("damping");

    // From a Factory category folder, "../Loose" points at Factory/Loose.json, and "../../Outside"
    // points at the preset root.
    EXPECT_FALSE (store.presets.loadPreset ("../Loose"));
    EXPECT_FALSE (store.presets.loadPreset ("../../Outside"));
    EXPECT_FALSE (store.presets.loadPreset ("Nested/Deep"));
    EXPECT_FALSE (store.presets.isFactoryPreset ("../Loose"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("..", "Outside"));
    // "Shelf/.." as a category resolves to the Factory folder itself.
    EXPECT_FALSE (store.presets.loadFactoryPreset ("Shelf/..", "Loose"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("Shelf", "Nested/Deep"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("User", "../Outside"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("", "Inside"));
    EXPECT_FALSE (store.presets.loadFactoryPreset ("Shelf", ""));

    EXPECT_EQ (store.raw ("damping"), before);
    EXPECT_EQ (store.presets.getCurrentPresetName(), "Default");
    // This valid category and name load, so the refusals above come from the names and not from a
    // broken setup.
    EXPECT_TRUE (store.presets.loadFactoryPreset ("Shelf", "Inside"));
}

} // namespace zelvane
