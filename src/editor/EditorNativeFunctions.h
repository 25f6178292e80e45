#pragma once

// The functions the page calls by name, in four parts: the page keyboard, the tuning panel, the
// preset browser and the file dialogs. Each part registers its own functions; this object owns
// the parts and hands the web view all 36 in one list. The bodies live apart from the web view,
// so that they can be called exactly as the web view calls them.
//
//     EditorNativeFunctions functions { processor, presetChooser, tuningFileChooser };
//     for (auto& [name, function] : functions.makeNativeFunctions())
//         options = options.withNativeFunction (name, function);
//
// The conventions every function follows are in NativeFunctionPart.h. Everything runs on the
// message thread.

#include "editor/FileDialogFunctions.h"
#include "editor/PageKeyboardFunctions.h"
#include "editor/PresetBrowserFunctions.h"
#include "editor/TuningPanelFunctions.h"

#include <memory>
#include <utility>
#include <vector>

namespace zelvane
{

class EditorNativeFunctions
{
public:
    using NativeFunction = NativeFunctionPart::NativeFunction;
    using ProblemReporter = NativeFunctionPart::ProblemReporter;

    /** The choosers live in the two slots, which the owner keeps until it is destroyed; a
        released chooser never calls back, so no completion outlives this object. */
    EditorNativeFunctions (ZelvaneAudioProcessor& processor,
                           std::shared_ptr<juce::FileChooser>& presetChooser,
                           std::shared_ptr<juce::FileChooser>& tuningFileChooser);

    /** The 36 functions of the four parts by name, in the editor's registration order. */
    std::vector<std::pair<juce::Identifier, NativeFunction>> makeNativeFunctions();

    /** Where the parts' refusals go; by default nowhere. */
    void setProblemReporter (ProblemReporter reporter);

    PageKeyboardFunctions& keyboard() { return keyboardFunctions; }
    TuningPanelFunctions& tuning() { return tuningFunctions; }
    PresetBrowserFunctions& presets() { return presetFunctions; }
    FileDialogFunctions& dialogs() { return dialogFunctions; }

private:
    ProblemReporter problemReporter; // before the parts, which report through it

    PageKeyboardFunctions keyboardFunctions;
    TuningPanelFunctions tuningFunctions;
    PresetBrowserFunctions presetFunctions;
    FileDialogFunctions dialogFunctions;

    JUCE_DECLARE_NON_COPYABLE (EditorNativeFunctions)
};

} // namespace zelvane
