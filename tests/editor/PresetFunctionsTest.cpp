/*
 * Tests the preset native functions as the page calls them, along with the preset dialog
 * completions. The PresetFunctions fixture works in a scratch home. keepOnlyUserPresets reduces
 * the library to a few user presets and clears the manager's cached list through
 * PresetManagerTestAccess. The tests cover argument types, loading by name and by category, saving
 * with factory names refused, and listing from the folders. They also cover stepping through the
 * cached list with wraparound and refresh, and checking that names from the page or a dialog
 * cannot reach outside the preset folders.
 */
#include "EditorTestSupport.h"
#include "PresetManagerTestAccess.h"

namespace zelvane
{

namespace
{
// Flattens an array reply into strings; any non-array reply gives an empty list.
juce::StringArray namesOf (const juce::var& reply)
{
    juce::StringArray names;

    if (auto* array = reply.getArray())
        for (const auto& name : *array)
            names.add (name.toString());

    return names;
}
} // namespace

class PresetFunctions : public NativeFunctionTest
{
protected:
    juce::File root() { return presets().getPresetsRootFolder(); }
    juce::File userFolder() { return root().getChildFile ("User"); }

    /** Leaves only the given user presets: no factory folder, nothing cached. */
    void keepOnlyUserPresets (const juce::StringArray& names)
    {
        root().getChildFile ("Factory").deleteRecursively();
        PresetManagerTestAccess::listedPresetNames (presets()).clear();

        // ASSERT_TRUE in this void helper ends only the helper, not the calling test.
        for (const auto& name : names)
            ASSERT_TRUE (presets().savePreset (name));

        // Cleared again after saving, so the next step reads the folders afresh. The current name
        // goes back to Default, which is not in the list.
        PresetManagerTestAccess::listedPresetNames (presets()).clear();
        presets().setCurrentPresetName ("Default");
    }
};

TEST_F (PresetFunctions, NamesMustBeStrings)
{
    struct Case
    {
        const char* function;
        juce::Array<juce::var> args;
    };

    // Each case passes a non-string name, a missing argument, or one argument where a category and
    // a name are needed. All must reply false and change nothing, not even creating the User
    // folder.
    const Case cases[] = {
        { "loadPreset", { 3 } },
        { "loadPreset", { juce::var() } },
        { "loadPreset", {} },
        { "savePreset", { 3 } },
        { "savePreset", { true } },
        { "savePreset", { juce::var (juce::Array<juce::var> { "Mine" }) } },
        { "loadPresetFromCategory", { "Large Bells" } },
        { "loadPresetFromCategory", { 1, "Deep Bronze Tower" } },
        { "loadPresetFromCategory", { "Large Bells", 1 } },
    };

    for (const auto& c : cases)
    {
        const auto reply = call (c.function, c.args);
        EXPECT_TRUE (reply.isBool() && ! static_cast<bool> (reply)) << c.function;
    }

    EXPECT_EQ (presets().getCurrentPresetName(), "Default");
    EXPECT_FALSE (userFolder().exists());
}

TEST_F (PresetFunctions, LoadsByNameAndByCategory)
{
    EXPECT_TRUE (static_cast<bool> (call ("loadPreset", { "Deep Bronze Tower" })));
    EXPECT_EQ (call ("getCurrentPreset").toString(), "Deep Bronze Tower");

    // A failed load leaves the current preset as it was.
    EXPECT_FALSE (static_cast<bool> (call ("loadPreset", { "No Such Bell" })));
    EXPECT_EQ (call ("getCurrentPreset").toString(), "Deep Bronze Tower");

    EXPECT_TRUE (static_cast<bool> (call ("loadPresetFromCategory", { "Large Bells", "Cavernous Brass" })));
    EXPECT_EQ (call ("getCurrentPreset").toString(), "Cavernous Brass");

    // A category lookup succeeds only when the name lies in that category.
    EXPECT_FALSE (static_cast<bool> (call ("loadPresetFromCategory", { "Metallic", "Cavernous Brass" })));
    EXPECT_EQ (call ("getCurrentPreset").toString(), "Cavernous Brass");
}

TEST_F (PresetFunctions, SavesUserPresetsAndRefusesFactoryNames)
{
    EXPECT_TRUE (static_cast<bool> (call ("savePreset", { "My Bell" })));
    EXPECT_TRUE (userFolder().getChildFile ("My Bell.json").existsAsFile());
    EXPECT_EQ (call ("getCurrentPreset").toString(), "My Bell");

    CapturedLog log;
    EXPECT_FALSE (static_cast<bool> (call ("savePreset", { "Deep Bronze Tower" })));
    EXPECT_FALSE (userFolder().getChildFile ("Deep Bronze Tower.json").exists());
    // The refusal is expected as this exact line in the captured log, and no file is written.
    EXPECT_TRUE (log.lines.contains ("[PresetManager] Cannot overwrite factory preset: Deep Bronze Tower"));
    EXPECT_EQ (call ("getCurrentPreset").toString(), "My Bell");

    // A user preset loads under its folder's key, as the categorised list shows it.
    EXPECT_TRUE (static_cast<bool> (call ("loadPresetFromCategory", { "User", "My Bell" })));
}

TEST_F (PresetFunctions, ListsComeFromTheFolders)
{
    call ("savePreset", { "My Bell" });

    const auto names = namesOf (call ("getPresetList"));
    EXPECT_EQ (names, presets().getAllPresetNames());
    // The 25 shipped presets plus My Bell.
    EXPECT_EQ (names.size(), 26);
    EXPECT_TRUE (names.contains ("My Bell"));

    const auto byCategory = call ("getPresetListWithCategories");
    auto* object = byCategory.getDynamicObject();
    ASSERT_NE (object, nullptr);

    juce::StringArray keys;

    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());

    // The category keys are expected in exactly this order, which is alphabetical, with User among
    // them.
    EXPECT_EQ (keys, (juce::StringArray { "Ambient", "Bright Bells", "Large Bells", "Metallic", "User", "Warm Bells" }));
    EXPECT_EQ (namesOf (byCategory["User"]), juce::StringArray { "My Bell" });
    // Names within a category are expected alphabetically too.
    EXPECT_EQ (namesOf (byCategory["Large Bells"]),
               (juce::StringArray { "Cavernous Brass", "Deep Bronze Tower", "Grand Cathedral Bell", "Massive Iron Bell", "Slow Tolling Bell" }));

    // Every listed row loads with its category and name.
    for (const auto& property : object->getProperties())
        for (const auto& name : namesOf (property.value))
            EXPECT_TRUE (static_cast<bool> (call ("loadPresetFromCategory", { property.name.toString(), name }))) << name;
}

TEST_F (PresetFunctions, NoPresetFileAnywhereGivesEmptyLists)
{
    root().deleteRecursively();

    // With the preset root gone, both lists are empty, and the category reply is still an object
    // rather than void.
    EXPECT_TRUE (namesOf (call ("getPresetList")).isEmpty());

    const auto byCategory = call ("getPresetListWithCategories");
    ASSERT_NE (byCategory.getDynamicObject(), nullptr);
    EXPECT_TRUE (byCategory.getDynamicObject()->getProperties().isEmpty());

    PresetManagerTestAccess::listedPresetNames (presets()).clear();
    // Stepping with an empty list keeps the current name, Default, and replies it.
    EXPECT_EQ (call ("selectNextPreset").toString(), "Default");
    EXPECT_EQ (call ("selectPreviousPreset").toString(), "Default");
}

TEST_F (PresetFunctions, SteppingWrapsAroundTheCachedList)
{
    keepOnlyUserPresets ({ "Alpha", "Beta", "Gamma" });

    struct Case
    {
        const char* current;
        const char* function;
        const char* picked;
    };

    // Default is not in the list, so next picks the first and previous the last; both ends wrap
    // around.
    const Case cases[] = {
        { "Default", "selectNextPreset", "Alpha" },     // not in the list: next is the first
        { "Default", "selectPreviousPreset", "Gamma" }, // ... and previous the last
        { "Alpha", "selectNextPreset", "Beta" },
        { "Gamma", "selectNextPreset", "Alpha" },
        { "Alpha", "selectPreviousPreset", "Gamma" },
        { "Beta", "selectPreviousPreset", "Alpha" },
        { "beta", "selectNextPreset", "Alpha" }, // the match is case-sensitive
    };

    for (const auto& c : cases)
    {
        presets().setCurrentPresetName (c.current);
        EXPECT_EQ (call (c.function).toString(), c.picked) << c.current << " " << c.function;
        // A step must also load the picked preset, not just reply its name.
        EXPECT_EQ (presets().getCurrentPresetName(), c.picked) << "the picked preset was not loaded";
    }

    // The listed names are still exactly the three saved presets.
    EXPECT_EQ (presets().getListedPresetNames(), (juce::StringArray { "Alpha", "Beta", "Gamma" }));
}

TEST_F (PresetFunctions, SteppingOntoAPresetRemovedSinceTheListWasReadRepliesTheLoadedOne)
{
    keepOnlyUserPresets ({ "Alpha", "Beta", "Gamma" });
    auto* damping = processor.getParameterTree().getParameter ("damping");

    // Fills the cached list with the three names and makes Alpha current.
    ASSERT_EQ (call ("selectNextPreset").toString(), "Alpha");
    ASSERT_TRUE (userFolder().getChildFile ("Beta.json").deleteFile());
    // A marker value: if anything were loaded, damping would be overwritten.
    damping->setValueNotifyingHost (0.9f);

    // Beta is still in the cached list but no longer loads: the reply names what plays.
    EXPECT_EQ (call ("selectNextPreset").toString(), "Alpha");
    EXPECT_EQ (presets().getCurrentPresetName(), "Alpha");
    EXPECT_EQ (damping->getValue(), 0.9f) << "something was loaded";

    // The failed step read the folders again, so the next one steps over the removed preset.
    EXPECT_EQ (call ("selectNextPreset").toString(), "Gamma");
    EXPECT_EQ (call ("selectPreviousPreset").toString(), "Alpha");
}

TEST_F (PresetFunctions, SteppingWithOnePresetReloadsIt)
{
    auto* damping = processor.getParameterTree().getParameter ("damping");
    damping->setValueNotifyingHost (0.2f);
    // Compared against the value read back rather than 0.2, so any rounding the parameter applies
    // is included.
    const auto savedValue = damping->getValue();
    keepOnlyUserPresets ({ "Only" });

    for (auto* function : { "selectNextPreset", "selectPreviousPreset" })
    {
        presets().setCurrentPresetName ("Only");
        damping->setValueNotifyingHost (0.7f);

        // Only is the sole entry, so both directions wrap onto it and reload it, undoing the 0.7.
        EXPECT_EQ (call (function).toString(), "Only");
        EXPECT_EQ (damping->getValue(), savedValue) << function << " did not reload the preset";
    }
}

TEST_F (PresetFunctions, SteppingAfterStartUpPicksTheEndsOfTheFullList)
{
    // With the cache cleared, the step reads the whole list of 25: next from the current name
    // gives all[0], and previous from Default gives all[24].
    PresetManagerTestAccess::listedPresetNames (presets()).clear();
    const auto all = presets().getAllPresetNames();
    ASSERT_EQ (all.size(), 25);

    EXPECT_EQ (call ("selectNextPreset").toString(), all[0]);
    presets().setCurrentPresetName ("Default");
    EXPECT_EQ (call ("selectPreviousPreset").toString(), all[24]);
}

//==============================================================================
TEST_F (PresetFunctions, SaveDialogSavesIntoTheUserFolderUnderTheChosenName)
{
    // A folder outside the preset root; the dialog's folder is ignored and only the chosen file
    // name is used.
    const auto elsewhere = home.folder.getChildFile ("Desktop/somewhere");
    elsewhere.createDirectory();

    struct Case
    {
        juce::File chosen;
        const char* reply;
        const char* savedAs; // null: nothing written
    };

    // The name is the file name without its .json extension, and an extensionless name gets .json
    // added. A refused factory name replies the name current from the case before, NoExtension,
    // while a cancel replies empty; neither writes a file.
    const Case cases[] = {
        { elsewhere.getChildFile ("Night Bell.json"), "Night Bell", "Night Bell.json" },
        { elsewhere.getChildFile ("Morning.bell.json"), "Morning.bell", "Morning.bell.json" },
        { elsewhere.getChildFile ("NoExtension"), "NoExtension", "NoExtension.json" },
        { elsewhere.getChildFile ("Deep Bronze Tower.json"), "NoExtension", nullptr }, // factory name: refused
        { juce::File(), "", nullptr },                                                 // cancelled
    };

    for (const auto& c : cases)
    {
        // Counted before each case, so the cases that write nothing can be checked against it.
        const auto filesBefore = userFolder().getNumberOfChildFiles (juce::File::findFiles);

        juce::var reply;
        int replies = 0;
        functions.dialogs().finishSavePresetWithDialog (c.chosen, [&] (juce::var value)
                                                        { reply = value; ++replies; });

        EXPECT_EQ (replies, 1);
        EXPECT_TRUE (reply.isString());
        EXPECT_EQ (reply.toString(), c.reply) << c.chosen.getFullPathName();

        if (c.savedAs != nullptr)
            EXPECT_TRUE (userFolder().getChildFile (c.savedAs).existsAsFile()) << c.savedAs;
        else
            EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles), filesBefore);
    }

    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles), 0) << "the dialog's folder must stay untouched";
}

TEST_F (PresetFunctions, LoadDialogLoadsAFileFromAnywhere)
{
    // Saved through the manager, which also makes Source current.
    ASSERT_TRUE (presets().savePreset ("Source"));
    const auto outside = home.folder.getChildFile ("Downloads/Shared Bell.json");
    outside.getParentDirectory().createDirectory();
    // A valid preset copied outside the preset folders under a different name.
    ASSERT_TRUE (userFolder().getChildFile ("Source.json").copyFileTo (outside));

    const auto notAPreset = home.folder.getChildFile ("Downloads/broken.json");
    notAPreset.replaceWithText ("this is not json");

    struct Case
    {
        juce::File chosen;
        const char* reply;
    };

    // A load names the current preset after the file. A broken or missing file replies the name
    // left by the first case, and a cancel replies empty; the cases depend on this order.
    const Case cases[] = {
        { outside, "Shared Bell" },
        { notAPreset, "Shared Bell" }, // refused: the name stays
        { home.folder.getChildFile ("Downloads/missing.json"), "Shared Bell" },
        { juce::File(), "" }, // cancelled
    };

    for (const auto& c : cases)
    {
        juce::var reply;
        int replies = 0;
        functions.dialogs().finishLoadPresetFromFile (c.chosen, [&] (juce::var value)
                                                      { reply = value; ++replies; });

        EXPECT_EQ (replies, 1);
        EXPECT_EQ (reply.toString(), c.reply) << c.chosen.getFullPathName();
    }

    // Loading from outside does not add the file to the library.
    EXPECT_FALSE (namesOf (call ("getPresetList")).contains ("Shared Bell"));
}

TEST_F (PresetFunctions, NamesFromThePageCannotLeaveThePresetFolders)
{
    ASSERT_TRUE (presets().savePreset ("Inside"));
    const auto outsideFile = home.folder.getChildFile ("Outside.json");
    ASSERT_TRUE (userFolder().getChildFile ("Inside.json").copyFileTo (outsideFile));

    struct Case
    {
        const char* function;
        juce::Array<juce::var> args;
    };

    // Names with .., a slash, or a path reaching Outside.json must all reply false, whether saving
    // or loading, by name or by category.
    const Case cases[] = {
        { "savePreset", { "../../../../Escaped" } },
        { "savePreset", { "sub/Escaped" } },
        { "savePreset", { ".." } },
        { "loadPreset", { "../../../../Outside" } },
        { "loadPresetFromCategory", { "../../../..", "Outside" } },
        { "loadPresetFromCategory", { "User", "../../../../Outside" } },
    };

    for (const auto& c : cases)
    {
        const auto reply = call (c.function, c.args);
        EXPECT_TRUE (reply.isBool() && ! static_cast<bool> (reply)) << c.function << " " << c.args[0].toString();
    }

    // Still Inside, which the savePreset above made current, so no escaping load succeeded.
    EXPECT_EQ (presets().getCurrentPresetName(), "Inside");
    EXPECT_FALSE (home.folder.getChildFile ("Escaped.json").exists());
    EXPECT_FALSE (home.folder.getChildFile ("Library/Escaped.json").exists());
    EXPECT_FALSE (userFolder().getChildFile ("sub").exists());
}

} // namespace zelvane
