/*
 * Checks the factory presets that constructing a ZelvaneAudioProcessor writes under the scratch
 * home's presets root: five category folders of five JSON files each, with their exact layout,
 * entry counts and stored values. It also covers when that install runs again and what loading one
 * of the presets changes. The expectedPresets table drives most tests, and presetFile turns a row
 * into Factory/<category>/<name>.json. Each test gets its own FactoryPresets fixture, so every
 * construction starts from whatever files that test has left in its home.
 */
#include "PresetTestSupport.h"

#include <set>

namespace zelvane
{

namespace
{
// One row of the expected install; entries is the number of parameter keys the file must hold, and
// rows built only to locate a file pass 0 for it.
struct ExpectedPreset
{
    const char* category;
    const char* name;
    int entries;
};

// Categories, names and entry counts in table order.
const ExpectedPreset expectedPresets[] = {
    { "Large Bells", "Deep Bronze Tower", 35 },
    { "Large Bells", "Massive Iron Bell", 38 },
    { "Large Bells", "Cavernous Brass", 27 },
    { "Large Bells", "Grand Cathedral Bell", 29 },
    { "Large Bells", "Slow Tolling Bell", 37 },
    { "Bright Bells", "Bright Clear Crotale", 27 },
    { "Bright Bells", "Crystalline Steel Chime", 28 },
    { "Bright Bells", "Sparkling Aluminum", 27 },
    { "Bright Bells", "Brilliant Bronze Plate", 27 },
    { "Bright Bells", "Crisp Steel Bar", 29 },
    { "Warm Bells", "Soft Mallet Bronze", 35 },
    { "Warm Bells", "Mellow Brass Bowl", 29 },
    { "Warm Bells", "Warm Aluminum Bars", 28 },
    { "Warm Bells", "Gentle Hand Bell", 30 },
    { "Warm Bells", "Velvet Bronze Tone", 36 },
    { "Metallic", "Dense Bronze Gamelan", 30 },
    { "Metallic", "Clanging Steel Plate", 30 },
    { "Metallic", "Beating Bronze Gong", 35 },
    { "Metallic", "Shimmering Bell Tree", 29 },
    { "Metallic", "Dark Iron Resonance", 37 },
    { "Ambient", "Distant Cathedral", 37 },
    { "Ambient", "Underwater Bell", 36 },
    { "Ambient", "Evolving Bronze Wash", 36 },
    { "Ambient", "Frozen Steel Shimmer", 28 },
    { "Ambient", "Ethereal Chime Pad", 37 },
};

// The exact set of folder names, compared against the directories found directly under Factory.
const std::set<juce::String> categoryNames { "Ambient", "Bright Bells", "Large Bells", "Metallic", "Warm Bells" };

// Sets a parameter by its plain value: convertTo0to1 maps the value through the parameter's own
// range before the host-notifying set, so callers pass units such as 432.0f for tuning_masterTune.
void setRaw (ZelvaneAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

class FactoryPresets : public ::testing::Test
{
protected:
    juce::File factoryFolder() const { return home.presetsRoot().getChildFile ("Factory"); }

    juce::File presetFile (const ExpectedPreset& preset) const
    {
        // The category is one folder level, and the file name is the preset name plus ".json".
        return factoryFolder().getChildFile (preset.category).getChildFile (juce::String (preset.name) + ".json");
    }

    ScratchHome home;
};
} // namespace

TEST_F (FactoryPresets, FirstConstructionWritesFiveCategoriesOfFivePresets)
{
    // Constructing the processor is what installs the files; nothing else in this test writes
    // them.
    ZelvaneAudioProcessor processor;

    std::set<juce::String> categories;

    // A non-recursive directory scan, so only the category folders count, and each must hold
    // exactly five JSON files.
    for (const auto& folder : factoryFolder().findChildFiles (juce::File::findDirectories, false))
    {
        categories.insert (folder.getFileName());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.json"), 5) << folder.getFileName();
    }

    EXPECT_EQ (categories, categoryNames);

    for (const auto& preset : expectedPresets)
        EXPECT_TRUE (presetFile (preset).existsAsFile()) << preset.name;

    juce::StringArray expectedNames;

    for (const auto& preset : expectedPresets)
        expectedNames.add (preset.name);

    // sort (true) ignores case, and the table's names from all categories are sorted that way so
    // they can be compared with the manager's single listed array.
    expectedNames.sort (true);
    EXPECT_EQ (processor.getPresetManager().getListedPresetNames(), expectedNames);
    // A fresh processor reports "Default" as its current preset even though the factory files were
    // just written.
    EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Default");
}

TEST_F (FactoryPresets, EveryFileSetsItsEntriesInAscendingOrderAndLeavesTheTuningAlone)
{
    ZelvaneAudioProcessor processor;
    // IDs that no factory file may contain; a later test shows that these keep their values when a
    // factory preset loads.
    const std::set<juce::String> neverSet { "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange",
                                            "tuning_temperamentPreset", "highFidelity", "outputGain" };
    int totalEntries = 0;

    for (const auto& preset : expectedPresets)
    {
        const auto text = presetFile (preset).loadFileAsString();
        // containsAnyOf checks each character, so neither CR nor LF may appear and every file is a
        // single line.
        EXPECT_FALSE (text.containsAnyOf ("\r\n")) << preset.name;
        // The parameters object comes first, and its first key is acousticBrightness, the smallest
        // ID in the ascending order checked below.
        EXPECT_TRUE (text.startsWith ("{\"parameters\": {\"acousticBrightness\": ")) << preset.name;

        const auto json = juce::JSON::parse (text);
        auto* object = json.getDynamicObject();
        ASSERT_NE (object, nullptr) << preset.name;

        juce::StringArray members;

        for (const auto& [key, value] : object->getProperties())
            members.add (key.toString());

        // The parsed DynamicObject keeps the file's order, so this pins the top-level member order
        // and not just the members' presence.
        EXPECT_EQ (members, (juce::StringArray { "parameters", "version", "plugin", "category", "factory" })) << preset.name;
        EXPECT_EQ (json["version"].toString(), "1.0.0");
        EXPECT_EQ (json["plugin"].toString(), "Zelvane");
        EXPECT_EQ (json["category"].toString(), preset.category);
        EXPECT_TRUE (json["factory"].isBool() && static_cast<bool> (json["factory"]));

        const auto& entries = json["parameters"].getDynamicObject()->getProperties();
        EXPECT_EQ (entries.size(), preset.entries) << preset.name;
        totalEntries += entries.size();

        for (int i = 0; i < entries.size(); ++i)
        {
            const auto id = entries.getName (i).toString();
            // Every key must name a real parameter in the processor's tree.
            EXPECT_NE (processor.getParameterTree().getParameter (id), nullptr) << id;
            EXPECT_EQ (neverSet.count (id), 0u) << preset.name << " sets " << id;

            if (i > 0)
            {
                // A strict less-than, so the keys run in ascending order and no ID appears twice.
                EXPECT_LT (entries.getName (i - 1).toString(), id) << preset.name;
            }
        }
    }

    // The sum of the table's counts: 166 + 138 + 158 + 161 + 174 per category gives 797.
    EXPECT_EQ (totalEntries, 797);
}

TEST_F (FactoryPresets, FilesHoldTheNormalisedValuesOfThePlainOnes)
{
    ZelvaneAudioProcessor processor;

    struct Case
    {
        const char* category;
        const char* name;
        const char* id;
        double normalised;
    };
    // Normalised values as written to file. Sparkling Aluminum's material of 0.75 is choice index
    // 3 on a 0 to 4 scale, matching the raw 3.0 checked in a later test.
    const Case cases[] = {
        { "Large Bells", "Deep Bronze Tower", "strikeTime", 0.421053 },
        { "Large Bells", "Deep Bronze Tower", "bodyTime", 0.632653 },
        { "Large Bells", "Deep Bronze Tower", "brilliance", 0.38 },
        { "Large Bells", "Deep Bronze Tower", "unisonDetune", 0.24 },
        { "Large Bells", "Deep Bronze Tower", "airAbsorptionTime", 0.627646 },
        { "Large Bells", "Deep Bronze Tower", "pitchEnvTime", 0.620174 },
        { "Large Bells", "Deep Bronze Tower", "unisonCount", 1.0 / 3.0 },
        { "Large Bells", "Deep Bronze Tower", "bloomFineEnabled", 1.0 },
        { "Large Bells", "Deep Bronze Tower", "strikePosition", 0.25 },
        { "Large Bells", "Cavernous Brass", "partialTuning", 0.475 },
        { "Large Bells", "Massive Iron Bell", "lpFilterCutoff", 0.709255 },
        { "Bright Bells", "Sparkling Aluminum", "material", 0.75 },
        { "Warm Bells", "Soft Mallet Bronze", "velocityCurve", 1.0 },
        { "Metallic", "Beating Bronze Gong", "strikeNoiseChar", 0.5 },
    };

    for (const auto& c : cases)
    {
        // The temporary row only supplies the category and name for the path; its entry count is
        // unused.
        const auto json = juce::JSON::parse (presetFile ({ c.category, c.name, 0 }).loadFileAsString());
        // The 5e-7 tolerance lets six-decimal expectations such as 0.421053 match the full double
        // in the file.
        EXPECT_NEAR (static_cast<double> (json["parameters"][c.id]), c.normalised, 5.0e-7) << c.name << " " << c.id;
    }

    // Stored as 32-bit floats, widened for writing.
    const auto text = presetFile ({ "Large Bells", "Deep Bronze Tower", 0 }).loadFileAsString();
    // Exact digits such as 0.550000011920929 for 0.55 pin the written precision, and the trailing
    // comma shows another key follows.
    EXPECT_TRUE (text.contains ("\"malletHardness\": 0.550000011920929,"));
    EXPECT_TRUE (text.contains ("\"damping\": 0.949999988079071,"));
    // A zero value is written as 0.0, not 0.
    EXPECT_TRUE (text.contains ("\"material\": 0.0,"));
}

TEST_F (FactoryPresets, DeletedFileStaysMissingWhileOthersRemain)
{
    {
        // The first construction installs all 25 files; its scope ends before the files are
        // edited.
        ZelvaneAudioProcessor first;
    }

    const auto edited = presetFile (expectedPresets[0]);
    // A file overwritten with a stub must come through the next construction untouched.
    edited.replaceWithText ("{\"parameters\": {}}");
    const auto removed = presetFile (expectedPresets[7]);
    // ASSERT, so a failed delete cannot let the later "stays missing" check pass trivially.
    ASSERT_TRUE (removed.deleteFile());

    // With 24 factory files still present, this construction does not install again.
    ZelvaneAudioProcessor second;

    EXPECT_FALSE (removed.exists());
    EXPECT_EQ (edited.loadFileAsString(), "{\"parameters\": {}}");
    EXPECT_EQ ((int) factoryFolder().findChildFiles (juce::File::findFiles, true, "*.json").size(), 24);
    // The listed names stay empty when no installation happens, as the message says.
    EXPECT_TRUE (second.getPresetManager().getListedPresetNames().isEmpty()) << "no installation, no refresh";
}

TEST_F (FactoryPresets, AllFilesDeletedOrFolderGoneRestoresAllAndKeepsUserPresets)
{
    {
        ZelvaneAudioProcessor first;
        // A user preset saved before the factory files vanish; it must survive both reinstalls.
        ASSERT_TRUE (first.getPresetManager().savePreset ("Keep Me"));
    }

    for (const auto& preset : expectedPresets)
        ASSERT_TRUE (presetFile (preset).deleteFile());

    {
        ZelvaneAudioProcessor second;
        // Deleting all 25 files, even with their folders left, brings the full set back.
        EXPECT_EQ ((int) factoryFolder().findChildFiles (juce::File::findFiles, true, "*.json").size(), 25);
        // 25 factory names plus "Keep Me".
        EXPECT_EQ (second.getPresetManager().getListedPresetNames().size(), 26);
    }

    // Removing the Factory folder itself also triggers the install.
    ASSERT_TRUE (factoryFolder().deleteRecursively());
    ZelvaneAudioProcessor third;

    EXPECT_EQ ((int) factoryFolder().findChildFiles (juce::File::findFiles, true, "*.json").size(), 25);
    // The User folder beside Factory is left alone by the reinstall.
    EXPECT_TRUE (home.presetsRoot().getChildFile ("User/Keep Me.json").existsAsFile());
}

TEST_F (FactoryPresets, JsonFileDirectlyInFactoryDoesNotCountAsInstalled)
{
    // A JSON file at Factory's top level and a non-JSON file inside a category folder: neither
    // counts as an installed preset, so the install still runs.
    const auto loose = writeTextFile (factoryFolder().getChildFile ("Loose.json"), "{}");
    writeTextFile (factoryFolder().getChildFile ("Large Bells/notes.txt"), "not a preset");

    ZelvaneAudioProcessor processor;

    // The 25 installed files plus Loose.json in the recursive count.
    EXPECT_EQ ((int) factoryFolder().findChildFiles (juce::File::findFiles, true, "*.json").size(), 26);
    // The install leaves the loose file as it was.
    EXPECT_EQ (loose.loadFileAsString(), "{}");
}

TEST_F (FactoryPresets, SparklingAluminumSetsTheSoundAndLeavesTuningGainAndFidelity)
{
    ZelvaneAudioProcessor processor;

    // Moves every excluded parameter, plus the tuning engine's scale and tonic, off their
    // defaults, so the checks after loading show that the preset left them alone.
    setRaw (processor, "tuning_masterTune", 432.0f);
    setRaw (processor, "tuning_octaveStretch", 1.1f);
    setRaw (processor, "tuning_pitchBendRange", 12.0f);
    setRaw (processor, "tuning_temperamentPreset", 4.0f);
    setRaw (processor, "highFidelity", 1.0f);
    setRaw (processor, "outputGain", -6.0f);
    processor.getTuningEngine().setScale ({ 0.0, 150.0, 500.0, 1200.0 }, "Sparse");
    processor.getTuningEngine().setTonic (2);

    // loadPreset finds the factory preset by its name alone.
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Sparkling Aluminum"));

    struct Value
    {
        const char* id;
        float raw;
    };
    // Plain values in each parameter's own units, such as bodyTime 900 and brilliance 92; material
    // 3.0 is a choice index.
    const Value sound[] = {
        { "strikePosition", 0.62f },
        { "malletHardness", 0.75f },
        { "damping", 0.65f },
        { "overtoneBrightness", 0.88f },
        { "acousticBrightness", 0.88f },
        { "airAbsorption", 0.08f },
        { "airAbsorptionTime", 1.2f },
        { "material", 3.0f },
        { "inharmonicity", 0.28f },
        { "bloomSpeed", 0.22f },
        { "bloomAmount", 0.08f },
        { "shimmer", 0.35f },
        { "unisonCount", 2.0f },
        { "unisonDetune", 8.0f },
        { "octaveBlendSub", 0.0f },
        { "octaveBlendOct", 0.28f },
        { "stereoSpread", 0.65f },
        { "nonlinearEffects", 0.05f },
        { "strikeNoiseChar", 2.0f },
        { "attackLevel", 0.68f },
        { "velocityCurve", 0.0f },
        { "strikeTime", 10.0f },
        { "brilliance", 92.0f },
        { "bodyTime", 900.0f },
        { "humSustain", 18.0f },
        { "humanize", 0.12f },
        { "reverbMix", 0.35f },
    };

    for (const auto& v : sound)
        EXPECT_NEAR (raw (processor, v.id), v.raw, 1.0e-4f) << v.id;

    // material is an AudioParameterChoice, and index 3 reads back as "Aluminum".
    auto* material = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter ("material"));
    EXPECT_EQ (material->getCurrentChoiceName(), "Aluminum");

    EXPECT_NEAR (raw (processor, "tuning_masterTune"), 432.0f, 1.0e-4f);
    EXPECT_NEAR (raw (processor, "tuning_octaveStretch"), 1.1f, 1.0e-4f);
    // Stepped values are compared exactly, continuous ones within a tolerance.
    EXPECT_EQ (raw (processor, "tuning_pitchBendRange"), 12.0f);
    EXPECT_EQ (raw (processor, "tuning_temperamentPreset"), 4.0f);
    EXPECT_EQ (raw (processor, "highFidelity"), 1.0f);
    EXPECT_NEAR (raw (processor, "outputGain"), -6.0f, 1.0e-4f);
    // The scale and tonic live in the tuning engine rather than in parameters, and a factory file
    // carries no custom state to replace them.
    EXPECT_EQ (processor.getTuningEngine().getScaleIntervals(), (ScaleIntervals { 0.0, 150.0, 500.0, 1200.0 }));
    EXPECT_EQ (processor.getTuningEngine().getScaleName(), "Sparse");
    EXPECT_EQ (processor.getTuningEngine().getTonic(), 2);
    // The current preset name follows the loaded preset.
    EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), "Sparkling Aluminum");
}

TEST_F (FactoryPresets, SecondPresetKeepsWhatItDoesNotSet)
{
    ZelvaneAudioProcessor processor;

    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Deep Bronze Tower"));
    // A second load on top of the first, with no reset in between.
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Cavernous Brass"));

    struct Value
    {
        const char* id;
        float raw;
    };
    // Values from Deep Bronze Tower that Cavernous Brass does not set, so they must survive the
    // second load.
    const Value kept[] = {
        { "bloomFineEnabled", 1.0f },
        { "bloomSpeedLow", 0.85f },
        { "bloomSpeedMid", 0.7f },
        { "bloomSpeedHigh", 0.55f },
        { "bloomAmountLow", 0.4f },
        { "bloomAmountMid", 0.3f },
        { "bloomAmountHigh", 0.18f },
        { "pitchEnvelope", 0.03f },
        { "pitchEnvTime", 80.0f },
    };
    // Values that Cavernous Brass sets, replacing the first preset's.
    const Value replaced[] = {
        { "strikePosition", 0.32f },
        { "material", 1.0f },
        { "partialTuning", -5.0f },
        { "bodyTime", 2800.0f },
    };

    for (const auto& v : kept)
        EXPECT_NEAR (raw (processor, v.id), v.raw, 1.0e-4f) << v.id;

    for (const auto& v : replaced)
        EXPECT_NEAR (raw (processor, v.id), v.raw, 1.0e-4f) << v.id;
}

} // namespace zelvane
