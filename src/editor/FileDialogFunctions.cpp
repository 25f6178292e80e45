/*
 * Opens the native file dialogs behind seven page functions and finishes each one when its dialog
 * closes. Each public function builds a FileDialog, and openFileDialog makes a fresh chooser in
 * one of the owner's two slots: presets, or the one tuning-file slot. It then hands that chooser
 * to the dialog launcher with a callback that calls the matching finish member with the chosen
 * file. The finish members take the empty file as a cancel, load or save through the preset
 * manager or tuning engine, report refused loads, and answer the completion once; the three
 * tuning-text saves share writeChosenFile.
 */
#include "editor/FileDialogFunctions.h"

#include "processor/ZelvaneAudioProcessor.h"
#include "tuning/TuningDocument.h"

namespace zelvane
{

namespace
{
// Both modes pick files only, never folders; save mode lets the user type the name of a file that
// does not exist yet.
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

// Only the file's name goes into the text, not its folder: "Scala file", /x/a.scl and "bad line"
// give Refused Scala file "a.scl": bad line.
juce::String refusedFileText (const juce::String& what, const juce::File& file, const juce::String& reason)
{
    return "Refused " + what + " \"" + file.getFileName() + "\": " + reason;
}

// The default launcher takes only the flags from the dialog, because the title, start location and
// pattern were given when the chooser was made; setDialogLauncher can put a launcher in its place
// that calls onClose in its own way.
void launchNativeDialog (juce::FileChooser& chooser,
                         const FileDialogFunctions::FileDialog& dialog,
                         std::function<void (const juce::FileChooser&)> onClose)
{
    chooser.launchAsync (dialog.flags, std::move (onClose));
}
} // namespace

// Keeps references to the owner's two slots, not copies, so each chooser made here lives for as
// long as the owner's slot holds it; the launcher starts as the native one.
FileDialogFunctions::FileDialogFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter,
                                          std::shared_ptr<juce::FileChooser>& presetChooserSlot,
                                          std::shared_ptr<juce::FileChooser>& tuningFileChooserSlot)
    : NativeFunctionPart (processor, reporter),
      presetChooser (presetChooserSlot),
      tuningFileChooser (tuningFileChooserSlot),
      dialogLauncher (launchNativeDialog)
{
}

// The numbers are places among all the editor's functions, so the gaps belong to other parts; the
// names are what the page calls.
std::vector<NativeFunctionPart::Entry> FileDialogFunctions::makeNativeFunctions()
{
    // clang-format off
    return {
        { 10, "savePresetWithDialog",         bind (*this, &FileDialogFunctions::savePresetWithDialog) },
        { 11, "loadPresetFromFile",           bind (*this, &FileDialogFunctions::loadPresetFromFile) },
        { 25, "loadScalaFile",                bind (*this, &FileDialogFunctions::loadScalaFile) },
        { 26, "saveScalaFile",                bind (*this, &FileDialogFunctions::saveScalaFile) },
        { 27, "loadKBMFile",                  bind (*this, &FileDialogFunctions::loadKBMFile) },
        { 28, "saveKBMFile",                  bind (*this, &FileDialogFunctions::saveKBMFile) },
        { 36, "exportTuningHTML",             bind (*this, &FileDialogFunctions::exportTuningHTML) },
    };
    // clang-format on
}

void FileDialogFunctions::setDialogLauncher (DialogLauncher launcher)
{
    dialogLauncher = std::move (launcher);
}

juce::File FileDialogFunctions::getDocumentsFolder()
{
    // On Windows JUCE asks the shell for CSIDL_PERSONAL without creating it and gives the
    // empty File when the shell reports no folder.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

//==============================================================================
void FileDialogFunctions::savePresetWithDialog (const Arguments&, Completion completion)
{
    // Starts in the User folder below the presets root; the finish member saves there whatever
    // folder the user picks.
    openFileDialog (presetChooser,
                    { "Save Preset", audioProcessor.getPresetManager().getPresetsRootFolder().getChildFile ("User"), "*.json", saveFlags },
                    &FileDialogFunctions::finishSavePresetWithDialog, std::move (completion));
}

void FileDialogFunctions::loadPresetFromFile (const Arguments&, Completion completion)
{
    openFileDialog (presetChooser,
                    { "Load Preset", audioProcessor.getPresetManager().getPresetsRootFolder(), "*.json", openFlags },
                    &FileDialogFunctions::finishLoadPresetFromFile, std::move (completion));
}

//==============================================================================
void FileDialogFunctions::loadScalaFile (const Arguments&, Completion completion)
{
    // The tuning dialogs start in Documents; when that folder is unknown, the start location is
    // the empty file.
    openFileDialog (tuningFileChooser, { "Load Scala File", getDocumentsFolder(), "*.scl", openFlags },
                    &FileDialogFunctions::finishLoadScalaFile, std::move (completion));
}

void FileDialogFunctions::saveScalaFile (const Arguments&, Completion completion)
{
    // A save dialog starts on a default file name inside Documents, which the user may change
    // along with the folder.
    openFileDialog (tuningFileChooser,
                    { "Save Scala File", getDocumentsFolder().getChildFile ("scale.scl"), "*.scl", saveFlags },
                    &FileDialogFunctions::finishSaveScalaFile, std::move (completion));
}

void FileDialogFunctions::loadKBMFile (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser, { "Load Keyboard Mapping", getDocumentsFolder(), "*.kbm", openFlags },
                    &FileDialogFunctions::finishLoadKBMFile, std::move (completion));
}

void FileDialogFunctions::saveKBMFile (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser,
                    { "Save Keyboard Mapping", getDocumentsFolder().getChildFile ("mapping.kbm"), "*.kbm", saveFlags },
                    &FileDialogFunctions::finishSaveKBMFile, std::move (completion));
}

void FileDialogFunctions::exportTuningHTML (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser,
                    { "Export Tuning Documentation", getDocumentsFolder().getChildFile ("tuning-export.html"), "*.html", saveFlags },
                    &FileDialogFunctions::finishExportTuningHTML, std::move (completion));
}

// All five tuning dialogs use the tuningFileChooser slot and both preset dialogs use the
// presetChooser slot, so opening a dialog replaces the chooser of any earlier dialog in the same
// slot.
void FileDialogFunctions::openFileDialog (std::shared_ptr<juce::FileChooser>& slot, const FileDialog& dialog,
                                          Finisher finish, Completion completion)
{
    // Replacing the slot releases the previous chooser; a released chooser never calls back.
    slot = std::make_shared<juce::FileChooser> (dialog.title, dialog.startLocation, dialog.pattern);

    // The callback owns the completion and passes it by reference to the finish member together
    // with getResult(), the empty file on cancel; it captures this, so it relies on the chooser
    // being released before this object goes.
    dialogLauncher (*slot, dialog, [this, finish, completion = std::move (completion)] (const juce::FileChooser& chooser)
                    { (this->*finish) (chooser.getResult(), completion); });
}

//==============================================================================
void FileDialogFunctions::finishSavePresetWithDialog (const juce::File& result, const Completion& completion)
{
    // Cancelled: the page gets an empty name and nothing is saved.
    if (result.getFullPathName().isEmpty())
        return completion (juce::String());

    // Only the name is taken: the preset always goes into the User folder, whatever
    // folder the dialog ended in.
    auto& presets = audioProcessor.getPresetManager();
    // Example: a file chosen as Other/Warm Pad.json saves the preset named Warm Pad.
    presets.savePreset (result.getFileNameWithoutExtension());
    // The reply is the preset manager's current name after the save, not the text the user typed.
    completion (presets.getCurrentPresetName());
}

void FileDialogFunctions::finishLoadPresetFromFile (const juce::File& result, const Completion& completion)
{
    if (result == juce::File())
        return completion (juce::String());

    auto& presets = audioProcessor.getPresetManager();

    // On failure the reason comes from checking the file again: a file still there means its
    // content was refused, and an absent file means it has gone.
    if (! presets.loadPresetFromFile (result))
        reportProblem (refusedFileText ("preset file", result, result.existsAsFile() ? "it is not a valid preset" : "there is no such file"));

    // Answers with the current name whether the load worked or not.
    completion (presets.getCurrentPresetName());
}

void FileDialogFunctions::finishLoadScalaFile (const juce::File& result, const Completion& completion)
{
    auto& engine = audioProcessor.getTuningEngine();

    // A cancel and a refusal both answer with the void var; only a loaded scale answers with its
    // name.
    if (result == juce::File())
        return completion ({});

    // The engine writes its reason into problem when it refuses; the initializer keeps problem
    // inside the if.
    if (juce::String problem; ! engine.loadSclFileWithReason (result, problem))
    {
        reportProblem (refusedFileText ("Scala file", result, problem));
        return completion ({});
    }

    completion (engine.getScaleName());
}

void FileDialogFunctions::finishLoadKBMFile (const juce::File& result, const Completion& completion)
{
    // This one answers false on cancel or refusal and true once the mapping is loaded.
    if (result == juce::File())
        return completion (failed);

    if (juce::String problem; ! audioProcessor.getTuningEngine().loadKbmFileWithReason (result, problem))
    {
        reportProblem (refusedFileText ("keyboard mapping", result, problem));
        return completion (failed);
    }

    completion (succeeded);
}

void FileDialogFunctions::finishSaveScalaFile (const juce::File& result, const Completion& completion)
{
    // The text is made in a lambda so that writeChosenFile exports it only after a file was
    // chosen; a cancel costs no export.
    writeChosenFile (
        result, [this]
        { return audioProcessor.getTuningEngine().exportScl(); },
        completion);
}

void FileDialogFunctions::finishSaveKBMFile (const juce::File& result, const Completion& completion)
{
    writeChosenFile (
        result, [this]
        { return audioProcessor.getTuningEngine().exportKbm(); },
        completion);
}

void FileDialogFunctions::finishExportTuningHTML (const juce::File& result, const Completion& completion)
{
    // Same path as the two other saves, with the HTML document as the text.
    writeChosenFile (
        result, [this]
        { return writeTuningDocumentHtml (audioProcessor.getTuningEngine(), "Zelvane"); },
        completion);
}

void FileDialogFunctions::writeChosenFile (const juce::File& result, const std::function<juce::String()>& makeText,
                                           const Completion& completion)
{
    // Cancelled: the reply is false and makeText is never called.
    if (result.getFullPathName().isEmpty())
        return completion (failed);

    // replaceWithText's defaults: UTF-8 without a byte-order mark, CR LF line ends, written to a
    // hidden temporary file beside the target that then replaces it. A failed write is reported.
    completion (result.replaceWithText (makeText()));
}

} // namespace zelvane
