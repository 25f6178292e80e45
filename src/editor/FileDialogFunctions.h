#pragma once

// The page's seven native functions that open a file dialog: the preset browser's save and load
// dialogs and the tuning panel's Scala, keyboard-mapping and HTML-export dialogs. Each returns
// without replying; its completion answers when the dialog closes. A preset, Scala or
// keyboard-mapping file that is refused is also reported, with the reason, to the problem
// reporter (the page shows it).

#include "editor/NativeFunctionPart.h"

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace zelvane
{

class FileDialogFunctions : public NativeFunctionPart
{
public:
    /** What a file dialog shows and how it opens. */
    struct FileDialog
    {
        juce::String title;
        juce::File startLocation;
        juce::String pattern;
        int flags = 0;
    };

    /** Opens the dialog of an already-made chooser; the callback runs once when it closes. */
    using DialogLauncher = std::function<void (juce::FileChooser& chooser,
                                               const FileDialog& dialog,
                                               std::function<void (const juce::FileChooser&)> onClose)>;

    /** The choosers live in the two slots, which the owner keeps until it is destroyed; a
        released chooser never calls back, so no completion outlives this object. */
    FileDialogFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter,
                         std::shared_ptr<juce::FileChooser>& presetChooser,
                         std::shared_ptr<juce::FileChooser>& tuningFileChooser);

    /** The 7 functions in the editor's registration order. */
    std::vector<Entry> makeNativeFunctions();

    /** Registered functions that the page itself never calls: none, each is behind a button. */
    static constexpr std::array<std::string_view, 0> notCalledByThePage {};

    /** Replaces the asynchronous launch of the native dialog (the default). */
    void setDialogLauncher (DialogLauncher launcher);

    /** The user's Documents folder, the start of the tuning file dialogs; empty when unknown. */
    static juce::File getDocumentsFolder();

    // Presets
    void savePresetWithDialog (const Arguments&, Completion);
    void loadPresetFromFile (const Arguments&, Completion);

    // Tuning files
    void loadScalaFile (const Arguments&, Completion);
    void saveScalaFile (const Arguments&, Completion);
    void loadKBMFile (const Arguments&, Completion);
    void saveKBMFile (const Arguments&, Completion);
    void exportTuningHTML (const Arguments&, Completion);

    //==============================================================================
    // Dialog completions, given the dialog's result (the empty file when it was cancelled).
    void finishSavePresetWithDialog (const juce::File& result, const Completion&);
    void finishLoadPresetFromFile (const juce::File& result, const Completion&);
    void finishLoadScalaFile (const juce::File& result, const Completion&);
    void finishSaveScalaFile (const juce::File& result, const Completion&);
    void finishLoadKBMFile (const juce::File& result, const Completion&);
    void finishSaveKBMFile (const juce::File& result, const Completion&);
    void finishExportTuningHTML (const juce::File& result, const Completion&);

private:
    using Finisher = void (FileDialogFunctions::*) (const juce::File&, const Completion&);

    void writeChosenFile (const juce::File& result, const std::function<juce::String()>& makeText, const Completion&);
    void openFileDialog (std::shared_ptr<juce::FileChooser>& slot, const FileDialog& dialog,
                         Finisher finish, Completion completion);

    std::shared_ptr<juce::FileChooser>& presetChooser;
    std::shared_ptr<juce::FileChooser>& tuningFileChooser;
    DialogLauncher dialogLauncher;
};

} // namespace zelvane
