/*
 * Checks that when a native function refuses a preset or tuning file, the page gets a short text
 * naming what was refused and why, through the problem reporter. The fixture installs a reporter
 * that appends each message to reports. Its helpers write files under the scratch home, locate
 * user presets, and complete a file dialog by calling a FileDialogFunctions completion directly
 * with a chosen file. Each case clears reports before acting, so only that action's messages are
 * compared. The tuning-file cases also capture the log and require that the page's reason is the
 * same one the engine logged.
 */
#include "CapturedLog.h"
#include "EditorTestSupport.h"

#include <functional>

namespace zelvane
{

// What the native functions refuse reaches the page as a short text naming what was refused and
// why, besides the reply the page already gets.
class RefusalReports : public NativeFunctionTest
{
protected:
    RefusalReports()
    {
        // Messages are appended in the order they arrive, and tests compare the whole array, so a
        // duplicate or extra report fails them.
        functions.setProblemReporter ([this] (const juce::String& message)
                                      { reports.add (message); });
    }

    juce::File write (const juce::String& relativePath, const juce::String& text)
    {
        auto file = home.folder.getChildFile (relativePath);
        // Creates missing folders such as "Downloads" so the write can succeed; the text is
        // written as 8-bit with no header bytes and "\n" line endings, so readers see exactly the
        // given lines.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\n");
        return file;
    }

    // Plays the part of a file chooser returning chosen, and a default juce::File plays a
    // cancelled dialog; the callback captures reply by reference, so if the completion never calls
    // back, finish returns a void var.
    juce::var finish (void (FileDialogFunctions::*completion) (const juce::File&, const FileDialogFunctions::Completion&),
                      const juce::File& chosen)
    {
        juce::var reply;
        (functions.dialogs().*completion) (chosen, [&] (juce::var value)
                                           { reply = value; });
        return reply;
    }

    // User presets are stored as "<root>/User/<name>.json".
    juce::File userPreset (const juce::String& name) { return presets().getPresetsRootFolder().getChildFile ("User/" + name + ".json"); }

    juce::StringArray reports;
};

TEST_F (RefusalReports, ADamagedPresetIsNamedWithTheReasonWhereverThePageLoadsIt)
{
    // Good Bell becomes the current preset, and every case afterwards checks it still is, showing
    // that a refusal leaves the loaded preset alone.
    ASSERT_TRUE (presets().savePreset ("Good Bell"));
    // Written straight into the User folder, so the list can name a preset whose file does not
    // parse.
    userPreset ("Broken Bell").replaceWithText ("{ this is not a preset");
    // An array parses as JSON, yet the expected text refuses it as not a valid preset.
    const auto brokenOutside = write ("Downloads/broken.json", "[1, 2, 3]");
    // Never written, so the dialog hands back a path to no file.
    const auto missingOutside = home.folder.getChildFile ("Downloads/missing.json");

    const juce::String presetReason = "its file is missing or is not a valid preset";

    struct Case
    {
        const char* road;
        std::function<void()> load;
        juce::String expected; // empty: nothing is refused
    };

    // The damaged-file dialog still replies the current preset's name, "Good Bell"; the cancelled
    // dialog and the good preset must report nothing.
    const Case cases[] = {
        { "the list", [&]
          { EXPECT_FALSE (static_cast<bool> (call ("loadPresetFromCategory", { "User", "Broken Bell" }))); },
          "Refused preset \"Broken Bell\": " + presetReason },
        { "a name", [&]
          { EXPECT_FALSE (static_cast<bool> (call ("loadPreset", { "Nowhere Bell" }))); },
          "Refused preset \"Nowhere Bell\": " + presetReason },
        { "the Load dialog, a damaged file", [&]
          { EXPECT_EQ (finish (&FileDialogFunctions::finishLoadPresetFromFile, brokenOutside).toString(), "Good Bell"); },
          "Refused preset file \"broken.json\": it is not a valid preset" },
        { "the Load dialog, a file that is gone", [&]
          { finish (&FileDialogFunctions::finishLoadPresetFromFile, missingOutside); },
          "Refused preset file \"missing.json\": there is no such file" },
        { "the Load dialog, cancelled", [&]
          { finish (&FileDialogFunctions::finishLoadPresetFromFile, juce::File()); },
          {} },
        { "the list, a good preset", [&]
          { EXPECT_TRUE (static_cast<bool> (call ("loadPresetFromCategory", { "User", "Good Bell" }))); },
          {} },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        c.load();
        // An empty expected text means no report at all, not one empty message.
        EXPECT_EQ (reports, c.expected.isEmpty() ? juce::StringArray() : juce::StringArray { c.expected }) << c.road;
        EXPECT_EQ (presets().getCurrentPresetName(), "Good Bell") << c.road;
    }
}

TEST_F (RefusalReports, SteppingOntoADamagedPresetNamesIt)
{
    // With the factory presets gone, only A Bell and B Bell remain, so stepping on from A Bell
    // reaches the damaged B Bell.
    presets().getPresetsRootFolder().getChildFile ("Factory").deleteRecursively();
    ASSERT_TRUE (presets().savePreset ("A Bell"));
    userPreset ("B Bell").replaceWithText ("not json");
    // Needed so the list includes B Bell, which was written to disk without the preset manager.
    presets().refreshPresetList();

    // The refused step leaves A Bell current and replies its name.
    EXPECT_EQ (call ("selectNextPreset").toString(), "A Bell");
    EXPECT_EQ (reports, (juce::StringArray { "Refused preset \"B Bell\": its file is missing or is not a valid preset" }));
}

TEST_F (RefusalReports, ADamagedTuningFileIsNamedWithTheReasonTheEngineLogs)
{
    struct Case
    {
        const char* fileName;
        const char* text;
        void (FileDialogFunctions::*completion) (const juce::File&, const FileDialogFunctions::Completion&);
        const char* what;
        juce::var reply;
    };

    // Each file is cut short or holds a value the reader rejects; a refused Scala file replies
    // void and a refused keyboard mapping replies false.
    const Case cases[] = {
        { "short.scl", "Short\n5\n100.0\n200.0\n2/1\n", &FileDialogFunctions::finishLoadScalaFile, "Scala file", {} },
        { "word.scl", "Word\n3\n100.0\nfifth\n2/1\n", &FileDialogFunctions::finishLoadScalaFile, "Scala file", {} },
        { "short.kbm", "12\n0\n127\n60\n69\n440.0\n", &FileDialogFunctions::finishLoadKBMFile, "keyboard mapping", false },
        { "negative.kbm", "-3\n0\n127\n60\n69\n440\n12\n0\n1\n2\n", &FileDialogFunctions::finishLoadKBMFile, "keyboard mapping", false },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        // Made inside the loop, so each case sees only its own log line.
        CapturedLog log;
        const auto reply = finish (c.completion, write (c.fileName, c.text));

        // Compares the kind of the reply as well as its value, so a void reply cannot pass for
        // false or the other way round.
        EXPECT_TRUE (reply.isVoid() == c.reply.isVoid() && reply == c.reply) << c.fileName;
        ASSERT_EQ (log.lines.size(), 1) << c.fileName;
        ASSERT_EQ (reports.size(), 1) << c.fileName;

        // The engine logs "[TuningEngine] Refused <what> <file>: <reason>"; the page gets the same reason.
        const auto reason = log.lines[0].fromFirstOccurrenceOf (juce::String (c.fileName) + ": ", false, false);
        EXPECT_TRUE (reason.isNotEmpty()) << log.lines[0];
        EXPECT_EQ (reports[0], "Refused " + juce::String (c.what) + " \"" + c.fileName + "\": " + reason);
    }
}

TEST_F (RefusalReports, TuningFilesThatLoadOrDialogsCancelledReportNothing)
{
    const auto scale = write ("good.scl", "My scale\n3\n200.0\n3/2\n2\n");
    const auto mapping = write ("good.kbm", "12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");

    EXPECT_EQ (finish (&FileDialogFunctions::finishLoadScalaFile, scale).toString(), "My scale");
    EXPECT_TRUE (static_cast<bool> (finish (&FileDialogFunctions::finishLoadKBMFile, mapping)));
    // A cancelled Scala dialog replies void and a cancelled mapping dialog replies false; neither
    // one counts as a refusal.
    EXPECT_TRUE (finish (&FileDialogFunctions::finishLoadScalaFile, juce::File()).isVoid());
    EXPECT_FALSE (static_cast<bool> (finish (&FileDialogFunctions::finishLoadKBMFile, juce::File())));
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
}

} // namespace zelvane
