/*
 * Serves the preset browser's eight page functions by passing the page's arguments to the
 * processor's preset manager and answering with names, name lists or success flags. Each load,
 * whether by name, by category or by stepping through the listed names, goes through
 * loadPresetReported, which turns a refused load into a report and a false. Functions that take
 * arguments check their count and string type first and answer false without touching the preset
 * manager.
 */
#include "editor/PresetBrowserFunctions.h"

#include "processor/ZelvaneAudioProcessor.h"

#include <memory>

namespace zelvane
{

namespace
{
// Keeps the names' order; an empty list gives an empty array.
juce::var makeNameArray (const juce::StringArray& names)
{
    juce::Array<juce::var> array;

    for (const auto& name : names)
        array.add (name);

    return array;
}
} // namespace

PresetBrowserFunctions::PresetBrowserFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter)
    : NativeFunctionPart (processor, reporter)
{
}

std::vector<NativeFunctionPart::Entry> PresetBrowserFunctions::makeNativeFunctions()
{
    // clang-format off
    return {
        { 2, "getPresetList",                 bind (*this, &PresetBrowserFunctions::getPresetList) },
        { 3, "getPresetListWithCategories",   bind (*this, &PresetBrowserFunctions::getPresetListWithCategories) },
        { 4, "getCurrentPreset",              bind (*this, &PresetBrowserFunctions::getCurrentPreset) },
        { 5, "loadPreset",                    bind (*this, &PresetBrowserFunctions::loadPreset) },
        { 6, "loadPresetFromCategory",        bind (*this, &PresetBrowserFunctions::loadPresetFromCategory) },
        { 7, "savePreset",                    bind (*this, &PresetBrowserFunctions::savePreset) },
        { 8, "selectNextPreset",              bind (*this, &PresetBrowserFunctions::selectNextPreset) },
        { 9, "selectPreviousPreset",          bind (*this, &PresetBrowserFunctions::selectPreviousPreset) },
    };
    // clang-format on
}

//==============================================================================
void PresetBrowserFunctions::getPresetList (const Arguments&, Completion completion)
{
    completion (makeNameArray (audioProcessor.getPresetManager().getAllPresetNames()));
}

void PresetBrowserFunctions::getPresetListWithCategories (const Arguments&, Completion completion)
{
    // Each category becomes a property that holds its names; the var takes ownership of the object
    // once it is released.
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [category, names] : audioProcessor.getPresetManager().getPresetsByCategory())
        object->setProperty (juce::Identifier (category), makeNameArray (names));

    completion (juce::var (object.release()));
}

void PresetBrowserFunctions::getCurrentPreset (const Arguments&, Completion completion)
{
    completion (audioProcessor.getPresetManager().getCurrentPresetName());
}

void PresetBrowserFunctions::loadPreset (const Arguments& args, Completion completion)
{
    // A missing or non-string name answers false and loads nothing.
    if (args.size() < 1 || ! args[0].isString())
        return completion (failed);

    const auto name = args[0].toString();
    // The lambda runs inside loadPresetReported before this call returns, so capturing name by
    // reference holds.
    completion (loadPresetReported (name, [&]
                                    { return audioProcessor.getPresetManager().loadPreset (name); }));
}

void PresetBrowserFunctions::loadPresetFromCategory (const Arguments& args, Completion completion)
{
    if (args.size() < 2 || ! args[0].isString() || ! args[1].isString())
        return completion (failed);

    const auto category = args[0].toString(), name = args[1].toString();
    completion (loadPresetReported (name, [&]
                                    { return audioProcessor.getPresetManager().loadFactoryPreset (category, name); }));
}

// Calls load exactly once; the report names only the preset, not its category.
bool PresetBrowserFunctions::loadPresetReported (const juce::String& name, const std::function<bool()>& load)
{
    if (load())
        return true;

    // The preset manager cannot tell a damaged file from one that went since the list was read.
    reportProblem ("Refused preset \"" + name + "\": its file is missing or is not a valid preset");
    return false;
}

void PresetBrowserFunctions::savePreset (const Arguments& args, Completion completion)
{
    if (args.size() < 1 || ! args[0].isString())
        return completion (failed);

    // The reply is savePreset's result as the page receives it.
    completion (audioProcessor.getPresetManager().savePreset (args[0].toString()));
}

void PresetBrowserFunctions::selectNeighbourPreset (Step step, const Completion& completion)
{
    auto& presets = audioProcessor.getPresetManager();

    // An empty list is read once more before giving up; if it is still empty, the current name
    // comes back and nothing loads.
    if (presets.getListedPresetNames().isEmpty())
        presets.refreshPresetList();

    if (presets.getListedPresetNames().isEmpty())
        return completion (presets.getCurrentPresetName());

    const auto count = presets.getListedPresetNames().size();
    const auto current = presets.getListedPresetNames().indexOf (presets.getCurrentPresetName()); // exact match, -1 when absent

    // Example with 4 listed names: current 3 gives next 0 and previous 2; current 0 gives previous
    // 3; a current name not in the list (-1) gives next 0 and previous 3, the last.
    const auto picked = step == Step::next ? (current >= 0 ? (current + 1) % count : 0)
                                           : (count - 1 + juce::jmax (current, 0)) % count;

    // Copied first: loading may refresh the list it comes from.
    const auto name = presets.getListedPresetNames()[picked];

    // A preset removed since the list was read does not load; the next step then walks the
    // folders as they are now.
    if (! loadPresetReported (name, [&]
                              { return presets.loadPreset (name); }))
        presets.refreshPresetList();

    // The name of the preset that is loaded now: the picked one, or the unchanged current one
    // when the pick did not load, so the page never shows a preset that is not playing.
    completion (presets.getCurrentPresetName());
}

void PresetBrowserFunctions::selectNextPreset (const Arguments&, Completion completion)
{
    // Both steps share selectNeighbourPreset, which answers the page with the name of the preset
    // playing afterwards.
    selectNeighbourPreset (Step::next, completion);
}

void PresetBrowserFunctions::selectPreviousPreset (const Arguments&, Completion completion)
{
    selectNeighbourPreset (Step::previous, completion);
}

} // namespace zelvane
