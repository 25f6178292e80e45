/*
 * Tests the file-dialog native functions and the completions that run once a dialog closes. The
 * FileDialogs fixture replaces the dialog launcher with one that records each chooser, its dialog
 * description and its close callback. A test can then inspect what would be shown and close the
 * dialog by hand. TuningFileCompletions calls the finish completions directly with a chosen file
 * and checks the reply, the resulting tuning engine state or the written file. Every call must
 * reply exactly once, and a dialog function only after its dialog closes.
 */
#include "EditorTestSupport.h"

#include "tuning/TuningDocument.h"

namespace zelvane
{

namespace
{
// With JUCE's flag values, openMode (1) with canSelectFiles (4) is 5, and saveMode (2) with it is
// 6. The first test pins both.
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

struct LaunchedDialog
{
    // A raw pointer to the chooser held in a shared_ptr slot; it stays valid only while that slot
    // keeps the chooser alive.
    juce::FileChooser* chooser;
    FileDialogFunctions::FileDialog dialog;
    std::function<void (const juce::FileChooser&)> onClose;
};
} // namespace

/** Dialogs are recorded instead of shown; a test closes one by calling its callback. */
class FileDialogs : public NativeFunctionTest
{
protected:
    FileDialogs()
    {
        // Captures this; the launcher is held by functions, which this fixture owns, so it cannot
        // outlive launched.
        functions.dialogs().setDialogLauncher ([this] (juce::FileChooser& chooser, const FileDialogFunctions::FileDialog& dialog,
                                                       std::function<void (const juce::FileChooser&)> onClose)
                                               { launched.push_back ({ &chooser, dialog, std::move (onClose) }); });
    }

    /** Calls a dialog function, checks that it has not replied yet, and returns its dialog. */
    LaunchedDialog& open (const juce::String& name, juce::var& reply, int& replies)
    {
        // at() makes an unknown name throw instead of inserting an empty function. The reply
        // lambda captures the caller's variables by reference, so they must outlive the later
        // close.
        functionsByName.at (name) ({}, [&] (juce::var value)
                                   { reply = value; ++replies; });
        EXPECT_EQ (replies, 0) << name << " replied before its dialog closed";
        // Returns a reference into launched, which the next push_back may invalidate, so a caller
        // uses it before opening another dialog.
        return launched.back();
    }

    std::vector<LaunchedDialog> launched;
};

TEST_F (FileDialogs, EachFunctionOpensItsDialogAndRepliesOnceWhenCancelled)
{
    const auto documents = FileDialogFunctions::getDocumentsFolder();
    const auto presetRoot = presets().getPresetsRootFolder();

    struct Case
    {
        const char* function;
        const char* title;
        juce::File startLocation;
        const char* pattern;
        int flags;
        bool usesPresetSlot;
        juce::var cancelReply;
    };

    // Cancel replies differ by function: preset dialogs reply an empty string, loading a Scala
    // file replies void, and the rest reply false. equalsWithSameType makes the type part of the
    // match.
    const Case cases[] = {
        { "savePresetWithDialog", "Save Preset", presetRoot.getChildFile ("User"), "*.json", saveFlags, true, "" },
        { "loadPresetFromFile", "Load Preset", presetRoot, "*.json", openFlags, true, "" },
        { "loadScalaFile", "Load Scala File", documents, "*.scl", openFlags, false, juce::var() },
        { "saveScalaFile", "Save Scala File", documents.getChildFile ("scale.scl"), "*.scl", saveFlags, false, false },
        { "loadKBMFile", "Load Keyboard Mapping", documents, "*.kbm", openFlags, false, false },
        { "saveKBMFile", "Save Keyboard Mapping", documents.getChildFile ("mapping.kbm"), "*.kbm", saveFlags, false, false },
        { "exportTuningHTML", "Export Tuning Documentation", documents.getChildFile ("tuning-export.html"), "*.html", saveFlags, false, false },
    };

    EXPECT_EQ (openFlags, 5);
    EXPECT_EQ (saveFlags, 6);

    for (const auto& c : cases)
    {
        juce::var reply;
        int replies = 0;
        auto& dialog = open (c.function, reply, replies);

        EXPECT_EQ (dialog.dialog.title, c.title);
        EXPECT_EQ (dialog.dialog.startLocation, c.startLocation) << c.function;
        EXPECT_EQ (dialog.dialog.pattern, c.pattern) << c.function;
        EXPECT_EQ (dialog.dialog.flags, c.flags) << c.function;

        // Preset dialogs keep their chooser in presetChooser; every tuning dialog shares
        // tuningFileChooser.
        auto& slot = c.usesPresetSlot ? presetChooser : tuningFileChooser;
        EXPECT_EQ (slot.get(), dialog.chooser) << c.function << " keeps its chooser in the wrong slot";

        // A chooser that never showed a file reports the empty file, as a cancelled one does.
        dialog.onClose (*dialog.chooser);
        EXPECT_EQ (replies, 1) << c.function;
        EXPECT_TRUE (reply.equalsWithSameType (c.cancelReply)) << c.function << " replied " << reply.toString();
    }
}

// A second tuning dialog must release the first tuning chooser, whose weak_ptr expires, but leave
// the preset chooser alive. None of the three may reply while still open.
TEST_F (FileDialogs, ANewDialogReleasesTheChooserOfItsGroupOnly)
{
    juce::var reply;
    int replies = 0;

    open ("savePresetWithDialog", reply, replies);
    const std::weak_ptr<juce::FileChooser> presetDialog = presetChooser;

    open ("exportTuningHTML", reply, replies);
    const std::weak_ptr<juce::FileChooser> firstExport = tuningFileChooser;

    auto& secondExport = open ("exportTuningHTML", reply, replies);

    EXPECT_TRUE (firstExport.expired());
    EXPECT_EQ (tuningFileChooser.get(), secondExport.chooser);
    EXPECT_FALSE (presetDialog.expired());
    EXPECT_EQ (replies, 0);
}

//==============================================================================
class TuningFileCompletions : public NativeFunctionTest
{
protected:
    // Calls a completion through a member pointer, as a closed dialog would, and checks that it
    // replied exactly once.
    juce::var finish (void (FileDialogFunctions::*completion) (const juce::File&, const FileDialogFunctions::Completion&),
                      const juce::File& chosen)
    {
        juce::var reply;
        int replies = 0;
        (functions.dialogs().*completion) (chosen, [&] (juce::var value)
                                           { reply = value; ++replies; });
        EXPECT_EQ (replies, 1);
        return reply;
    }

    juce::File write (const char* name, const juce::String& text)
    {
        auto file = home.folder.getChildFile (name);
        // Written with LF endings and no byte-order mark.
        file.replaceWithText (text, false, false, "\n");
        return file;
    }
};

TEST_F (TuningFileCompletions, LoadingAScalaFileRepliesItsNameOrNothing)
{
    // The file lists three pitches, yet four intervals are expected below, so the engine holds one
    // entry more than the file's pitch count.
    const auto good = write ("good.scl", "! good.scl\n!\nMy scale\n3\n200.0\n3/2\n2\n");
    // The count says 3, but the only pitch line is a word, which the loader refuses.
    const auto noPitch = write ("empty.scl", "! nothing here\nDescription\n3\nword\n");

    struct Case
    {
        juce::File chosen;
        bool loads;
    };

    const Case refused[] = {
        { juce::File(), false }, // cancelled
        { home.folder.getChildFile ("missing.scl"), false },
        { home.folder, false }, // a folder
        { noPitch, false },     // the loader refuses it
    };

    for (const auto& c : refused)
    {
        EXPECT_TRUE (finish (&FileDialogFunctions::finishLoadScalaFile, c.chosen).isVoid()) << c.chosen.getFullPathName();
        // After each refusal the engine must still have its default scale name and preset 0, so a
        // failed load changes nothing.
        EXPECT_EQ (engine().getScaleName(), "12-TET Standard");
        EXPECT_EQ (engine().getTemperamentPreset(), 0);
    }

    const auto reply = finish (&FileDialogFunctions::finishLoadScalaFile, good);
    EXPECT_TRUE (reply.isString());
    EXPECT_EQ (reply.toString(), "My scale");
    EXPECT_EQ (engine().getScaleIntervals().size(), 4u);
    // A loaded Scala file switches the temperament preset to 10.
    EXPECT_EQ (engine().getTemperamentPreset(), 10);
}

TEST_F (TuningFileCompletions, LoadingAKeyboardMappingRepliesTheLoaderResult)
{
    // In keyboard-mapping order: map size 12, notes 0 to 127, middle note 60, reference note 69 at
    // 432 Hz, octave degree 12, then twelve entries, with x for an unmapped key.
    const auto good = write ("good.kbm", "! mapping\n12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nx\n");
    // Stops after the reference frequency, with no octave degree and no mapping, and must be
    // refused.
    const auto tooShort = write ("short.kbm", "12\n0\n127\n60\n69\n440.0\n");

    for (const auto& chosen : { juce::File(), home.folder.getChildFile ("missing.kbm"), home.folder, tooShort })
    {
        const auto reply = finish (&FileDialogFunctions::finishLoadKBMFile, chosen);
        EXPECT_TRUE (reply.isBool() && ! static_cast<bool> (reply)) << chosen.getFullPathName();
        EXPECT_FALSE (engine().getKeyboardMapping().loaded);
        EXPECT_EQ (engine().getMasterTune(), 440.0);
    }

    const auto reply = finish (&FileDialogFunctions::finishLoadKBMFile, good);
    EXPECT_TRUE (reply.isBool() && static_cast<bool> (reply));
    EXPECT_TRUE (engine().getKeyboardMapping().loaded);
    EXPECT_EQ (engine().getKeyboardMapping().referenceFrequency, 432.0);
    // The master tune stays 440 even though the mapping's reference frequency is 432; loading a
    // mapping does not retune the master.
    EXPECT_EQ (engine().getMasterTune(), 440.0);
}

TEST_F (TuningFileCompletions, SavesWriteCrLfTextThroughATemporaryFile)
{
    struct Case
    {
        void (FileDialogFunctions::*completion) (const juce::File&, const FileDialogFunctions::Completion&);
        const char* fileName;
        std::function<juce::String (TuningEngine&)> expectedText;
    };

    const Case cases[] = {
        { &FileDialogFunctions::finishSaveScalaFile, "scale.scl", [] (TuningEngine& e)
          { return e.exportScl(); } },
        { &FileDialogFunctions::finishSaveKBMFile, "mapping.kbm", [] (TuningEngine& e)
          { return e.exportKbm(); } },
        { &FileDialogFunctions::finishExportTuningHTML, "tuning-export.html", [] (TuningEngine& e)
          { return writeTuningDocumentHtml (e, "Zelvane"); } },
    };

    // Loads an embedded tuning first; each expected text is then built from the same engine state
    // that was written.
    call ("loadEmbeddedTuning", { "world/pelog" });
    const auto folder = home.folder.getChildFile ("out");
    folder.createDirectory();

    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile (c.fileName);
        // Filled with old content beforehand, so a write that did not fully replace the file would
        // leave a remainder and fail the comparison.
        target.replaceWithText ("old contents that are longer than nothing\r\n");

        const auto reply = finish (c.completion, target);
        EXPECT_TRUE (reply.isBool() && static_cast<bool> (reply)) << c.fileName;

        const auto lfText = c.expectedText (engine());
        // The generated text must use bare LF, so replacing each LF with CR LF gives exactly the
        // expected file bytes.
        ASSERT_TRUE (lfText.contains ("\n"));
        ASSERT_FALSE (lfText.contains ("\r"));

        juce::MemoryBlock written;
        ASSERT_TRUE (target.loadFileAsData (written));
        EXPECT_EQ (written.toString(), lfText.replace ("\n", "\r\n")) << c.fileName;
        EXPECT_FALSE (written.toString().contains ("\r\r\n"));
        // 0xEF is the first byte of a UTF-8 byte-order mark.
        EXPECT_NE (static_cast<unsigned char> (written[0]), 0xEF) << "no byte-order mark";
    }

    // Only the three targets remain: the temporary files were moved over them.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 3);
    // Counts hidden files too, so a leftover temporary file is caught even if it is hidden.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST_F (TuningFileCompletions, SaveRepliesFalseWhenCancelledOrWhenTheWriteFails)
{
    // A child of a plain file cannot be created, so every write below fails.
    const auto notAFolder = write ("plain-file", "a file, not a folder");

    for (auto completion : { &FileDialogFunctions::finishSaveScalaFile, &FileDialogFunctions::finishSaveKBMFile,
                             &FileDialogFunctions::finishExportTuningHTML })
    {
        const auto cancelled = finish (completion, juce::File());
        EXPECT_TRUE (cancelled.isBool() && ! static_cast<bool> (cancelled));

        const auto unwritable = finish (completion, notAFolder.getChildFile ("out.txt"));
        EXPECT_TRUE (unwritable.isBool() && ! static_cast<bool> (unwritable));
    }

    // The failed writes left the blocking file untouched.
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file, not a folder");
}

TEST_F (TuningFileCompletions, ASavedScalaFileLoadsBackAsTheSameScale)
{
    // Round trip: export the 7-limit scale, reset to preset 0, load the file back, and compare
    // each interval within 1e-6.
    call ("loadEmbeddedTuning", { "just/7limit" });
    const auto scale = engine().getScaleIntervals();
    const auto file = home.folder.getChildFile ("roundtrip.scl");

    EXPECT_TRUE (static_cast<bool> (finish (&FileDialogFunctions::finishSaveScalaFile, file)));
    call ("setTemperamentPreset", { 0 });

    EXPECT_EQ (finish (&FileDialogFunctions::finishLoadScalaFile, file).toString(), "7-Limit JI");
    const auto loaded = engine().getScaleIntervals();
    ASSERT_EQ (loaded.size(), scale.size());

    for (size_t i = 0; i < scale.size(); ++i)
        EXPECT_NEAR (loaded[i], scale[i], 1.0e-6);
}

TEST_F (TuningFileCompletions, ALineThatAlreadyEndsInCrLfIsNotDoubled)
{
    // A name from the page may carry its own line break; the writer leaves an existing CR LF alone.
    ASSERT_TRUE (static_cast<bool> (call ("applyGeneratedScale", { "[0,700,1200]", "Two\r\nLines" })));
    const auto file = home.folder.getChildFile ("named.scl");

    EXPECT_TRUE (static_cast<bool> (finish (&FileDialogFunctions::finishSaveScalaFile, file)));

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    const auto text = written.toString();
    // The name appears as given, with .scl appended in the header comment and on the description
    // line, its own CR LF kept. The count is 2 for [0,700,1200], so the 0 is not counted as a
    // pitch.
    EXPECT_TRUE (text.startsWith ("! Two\r\nLines.scl\r\n!\r\nTwo\r\nLines\r\n2\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    // Removing every CR LF pair must leave no CR and no LF at all.
    EXPECT_FALSE (text.replace ("\r\n", {}).containsAnyOf ("\r\n")) << "a lone CR or LF was written";
}

} // namespace zelvane
