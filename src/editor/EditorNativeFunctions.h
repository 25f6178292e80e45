#pragma once

// The functions the page calls by name: the page keyboard, the tuning panel, the preset
// browser and the file dialogs. The bodies live here, apart from the web view, so that
// they can be called exactly as the web view calls them.
//
//     EditorNativeFunctions functions { processor, presetChooser, tuningFileChooser };
//     for (auto& [name, function] : functions.makeNativeFunctions())
//         options = options.withNativeFunction (name, function);
//
// Conventions: every function answers exactly once through its completion. Too few
// arguments give the failure value at once (false, or void for sendMidiNote and the
// generators) and change nothing. Tuning arguments are converted with juce::var's own
// conversions; preset names must be strings. The dialog functions answer when their
// dialog closes. A preset, Scala or keyboard-mapping file that is refused is also reported,
// with the reason, to the problem reporter (the page shows it). The reference pitch, octave
// stretch and temperament setters move the host parameters, which the engine follows.
// Everything runs on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <bitset>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zelvane
{

class ZelvaneAudioProcessor;

class EditorNativeFunctions
{
public:
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    using NativeFunction = juce::WebBrowserComponent::NativeFunction;

    /** What a file dialog shows and how it opens. */
    struct FileDialog
    {
        juce::String title;
        juce::File startLocation;
        juce::String pattern;
        int flags = 0;
    };

    /** Receives a short text that names what was refused and why. */
    using ProblemReporter = std::function<void (const juce::String& message)>;

    /** Opens the dialog of an already-made chooser; the callback runs once when it closes. */
    using DialogLauncher = std::function<void (juce::FileChooser& chooser,
                                               const FileDialog& dialog,
                                               std::function<void (const juce::FileChooser&)> onClose)>;

    /** The choosers live in the two slots, which the owner keeps until it is destroyed; a
        released chooser never calls back, so no completion outlives this object. */
    EditorNativeFunctions (ZelvaneAudioProcessor& processor,
                           std::shared_ptr<juce::FileChooser>& presetChooser,
                           std::shared_ptr<juce::FileChooser>& tuningFileChooser);

    /** Releases the notes the page still holds (see releasePageNotes). */
    ~EditorNativeFunctions();

    /** Ends every note that sendMidiNote started and has not released: its held-note bit is
        cleared and the synthesiser gets its note-off. The page's own releases cannot arrive once
        the page is gone, so the editor's closing must not leave them hanging. */
    void releasePageNotes();

    /** The 36 functions by name, in registration order. The generators and the two library
        lists are bound to nothing; the rest call into this object. */
    std::vector<std::pair<juce::Identifier, NativeFunction>> makeNativeFunctions();

    /** Replaces the asynchronous launch of the native dialog (the default). */
    void setDialogLauncher (DialogLauncher launcher);

    /** Where refusals go; by default nowhere. */
    void setProblemReporter (ProblemReporter reporter);

    /** The user's Documents folder, the start of the tuning file dialogs; empty when unknown. */
    static juce::File getDocumentsFolder();

    //==============================================================================
    // Page keyboard and tuning
    void sendMidiNote (const Arguments&, Completion);
    void getTuningIntervals (const Arguments&, Completion);
    void setTuningIntervals (const Arguments&, Completion);
    void getTuningName (const Arguments&, Completion);
    void setSingleInterval (const Arguments&, Completion);
    void setSingleIntervalEncoded (const Arguments&, Completion);
    void setTonicNote (const Arguments&, Completion);
    void getTonicNote (const Arguments&, Completion);
    void getOctaveStretch (const Arguments&, Completion);
    void setOctaveStretch (const Arguments&, Completion);
    void getMasterTune (const Arguments&, Completion);
    void setMasterTune (const Arguments&, Completion);
    void setTemperamentPreset (const Arguments&, Completion);
    void getTemperamentPreset (const Arguments&, Completion);
    static void generateEDO (const Arguments&, Completion);
    static void generateHarmonicSeries (const Arguments&, Completion);
    static void generateRank2 (const Arguments&, Completion);
    void applyGeneratedScale (const Arguments&, Completion);
    static void getEmbeddedTuningList (const Arguments&, Completion);
    static void getEmbeddedTuningCategories (const Arguments&, Completion);
    void loadEmbeddedTuning (const Arguments&, Completion);

    // Presets
    void getPresetList (const Arguments&, Completion);
    void getPresetListWithCategories (const Arguments&, Completion);
    void getCurrentPreset (const Arguments&, Completion);
    void loadPreset (const Arguments&, Completion);
    void loadPresetFromCategory (const Arguments&, Completion);
    void savePreset (const Arguments&, Completion);
    void selectNextPreset (const Arguments&, Completion);
    void selectPreviousPreset (const Arguments&, Completion);
    void savePresetWithDialog (const Arguments&, Completion);
    void loadPresetFromFile (const Arguments&, Completion);

    // Tuning file dialogs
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
    using Finisher = void (EditorNativeFunctions::*) (const juce::File&, const Completion&);

    enum class Step
    {
        next,
        previous
    };

    void selectNeighbourPreset (Step step, const Completion&);
    bool loadPresetReported (const juce::String& name, const std::function<bool()>& load);
    void reportProblem (const juce::String& message) const;
    juce::RangedAudioParameter& hostParameter (const char* parameterID) const;
    void writeChosenFile (const juce::File& result, const std::function<juce::String()>& makeText, const Completion&);
    void applyScaleFromJson (const juce::var& json, const juce::String& name, const Completion&);
    void openFileDialog (std::shared_ptr<juce::FileChooser>& slot, const FileDialog& dialog,
                         Finisher finish, Completion completion);

    ZelvaneAudioProcessor& audioProcessor;
    std::shared_ptr<juce::FileChooser>& presetChooser;
    std::shared_ptr<juce::FileChooser>& tuningFileChooser;
    DialogLauncher dialogLauncher;
    ProblemReporter problemReporter;
    std::bitset<128> pageHeldNotes; // notes sendMidiNote started and has not released

    JUCE_DECLARE_NON_COPYABLE (EditorNativeFunctions)
};

} // namespace zelvane
