#include "editor/EditorNativeFunctions.h"

#include <algorithm>

namespace zelvane
{

EditorNativeFunctions::EditorNativeFunctions (ZelvaneAudioProcessor& processor,
                                              std::shared_ptr<juce::FileChooser>& presetChooser,
                                              std::shared_ptr<juce::FileChooser>& tuningFileChooser)
    : keyboardFunctions (processor, problemReporter),
      tuningFunctions (processor, problemReporter),
      presetFunctions (processor, problemReporter),
      dialogFunctions (processor, problemReporter, presetChooser, tuningFileChooser)
{
}

std::vector<std::pair<juce::Identifier, EditorNativeFunctions::NativeFunction>> EditorNativeFunctions::makeNativeFunctions()
{
    std::vector<NativeFunctionPart::Entry> entries;

    for (auto&& part : { keyboardFunctions.makeNativeFunctions(), presetFunctions.makeNativeFunctions(),
                         tuningFunctions.makeNativeFunctions(), dialogFunctions.makeNativeFunctions() })
        entries.insert (entries.end(), part.begin(), part.end());

    // The registration order interleaves the parts (the dialog functions sit beside the preset and
    // tuning functions they serve), so each entry goes to its own place.
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
               { return a.order < b.order; });

    std::vector<std::pair<juce::Identifier, NativeFunction>> functions;

    for (auto& entry : entries)
    {
        jassert (entry.order == (int) functions.size() + 1); // each place taken once, none left out
        functions.emplace_back (entry.name, std::move (entry.function));
    }

    return functions;
}

void EditorNativeFunctions::setProblemReporter (ProblemReporter reporter)
{
    problemReporter = std::move (reporter);
}

} // namespace zelvane
