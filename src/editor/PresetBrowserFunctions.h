#pragma once

// The preset browser's native functions that answer at once: the lists, loading by name, saving,
// and stepping through the presets. Its two file dialogs are FileDialogFunctions.
//
// Preset names must be strings. A preset that is refused is also reported, with the reason, to
// the problem reporter (the page shows it).

#include "editor/NativeFunctionPart.h"

#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace zelvane
{

class PresetBrowserFunctions : public NativeFunctionPart
{
public:
    PresetBrowserFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter);

    /** The 8 functions in the editor's registration order. */
    std::vector<Entry> makeNativeFunctions();

    /** Registered functions that the page itself never calls: the browser lists the presets by
        category, loads them with their category and saves through the save dialog. */
    static constexpr std::array<std::string_view, 3> notCalledByThePage { "getPresetList", "loadPreset", "savePreset" };

    void getPresetList (const Arguments&, Completion);
    void getPresetListWithCategories (const Arguments&, Completion);
    void getCurrentPreset (const Arguments&, Completion);
    void loadPreset (const Arguments&, Completion);
    void loadPresetFromCategory (const Arguments&, Completion);
    void savePreset (const Arguments&, Completion);
    void selectNextPreset (const Arguments&, Completion);
    void selectPreviousPreset (const Arguments&, Completion);

private:
    enum class Step
    {
        next,
        previous
    };

    void selectNeighbourPreset (Step step, const Completion&);
    bool loadPresetReported (const juce::String& name, const std::function<bool()>& load);
};

} // namespace zelvane
