#include "PresetManager.h"
#include "text/TextNesting.h"

#include <cmath>

namespace zelvane
{

namespace
{
const juce::String presetVersion { "1.0.0" };
const juce::String factoryFolderName { "Factory" };
const juce::String userFolderName { "User" };
const juce::String presetExtension { ".json" };
const juce::String presetWildcard { "*.json" };
constexpr int maxDecimalPlaces = 15;

/** Names arrive from the page and from dialogs and become file and folder names: anything
    that is not a single plain entry of its folder is refused as if it were empty, so no
    name reaches outside the preset tree.
*/
bool isPlainEntryName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
}

/** The entry of that name directly inside folder, or an empty File when it would lie elsewhere
    (an absolute or drive-relative name, for instance).
*/
juce::File entryInside (const juce::File& folder, const juce::String& entryName)
{
    if (folder == juce::File() || ! isPlainEntryName (entryName))
        return {};

    auto entry = folder.getChildFile (entryName);
    return entry.getParentDirectory() == folder ? entry : juce::File();
}

juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    return isPlainEntryName (name) ? entryInside (folder, name + presetExtension) : juce::File();
}

juce::Array<juce::File> categoryFolders (const juce::File& factoryFolder)
{
    if (! factoryFolder.isDirectory())
        return {};

    return factoryFolder.findChildFiles (juce::File::findDirectories, false, "*");
}

juce::Array<juce::File> presetFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, presetWildcard);
}

juce::StringArray presetNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : presetFilesIn (folder))
        names.add (file.getFileNameWithoutExtension());

    return names;
}

juce::var readPresetFile (const juce::File& file)
{
    if (file.getSize() > maxStoredTextBytes)
    {
        juce::Logger::writeToLog ("[PresetManager] Refused preset " + file.getFileName() + ": its "
                                  + juce::String (file.getSize()) + " bytes are more than the "
                                  + juce::String (maxStoredTextBytes) + " a preset may hold");
        return {};
    }

    // Nesting deeper than any preset reaches would overflow the parser's stack: such a file
    // reads as one that does not parse.
    const auto text = file.loadFileAsString();
    return jsonNestsWithinLimit (text) ? juce::JSON::parse (text) : juce::var();
}

bool writePresetFile (const juce::File& file, const juce::var& preset)
{
    return file.replaceWithText (juce::JSON::toString (preset, true, maxDecimalPlaces));
}
} // namespace

void PresetManager::setCustomStateCallbacks (std::function<juce::var()> getter,
                                             std::function<void (const juce::var&)> setter)
{
    customStateGetter = std::move (getter);
    customStateSetter = std::move (setter);
}

void PresetManager::applyCustomState (const juce::var& state)
{
    if (customStateSetter)
        customStateSetter (state);
}

juce::File PresetManager::getPresetsRootFolder() const
{
    // On Windows the framework asks the shell for the profile folder (CSIDL_PROFILE) and yields an
    // empty File when none is reported, which leaves the tree rooted on the current drive.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("Library")
        .getChildFile (pluginName)
        .getChildFile ("Presets");
}

bool PresetManager::hasFactoryPresets() const
{
    // Only one level below "Factory" counts: a stray file directly in it is not a factory preset.
    for (const auto& folder : categoryFolders (getPresetsRootFolder().getChildFile (factoryFolderName)))
        if (! presetFilesIn (folder).isEmpty())
            return true;

    return false;
}

void PresetManager::installFactoryPresets (const std::vector<FactoryPreset>& presets)
{
    const auto factoryFolder = getPresetsRootFolder().getChildFile (factoryFolderName);

    for (const auto& preset : presets)
    {
        const auto folder = factoryFolder.getChildFile (preset.category);
        folder.createDirectory();

        auto* values = new juce::DynamicObject();

        for (const auto& [parameterID, value] : preset.parameters)
            if (auto* parameter = valueTreeState->getParameter (parameterID))
                values->setProperty (parameterID, (double) parameter->convertTo0to1 (value));

        auto* object = new juce::DynamicObject();
        object->setProperty ("parameters", juce::var (values));

        if (! preset.customState.isVoid())
            object->setProperty ("customState", preset.customState);

        object->setProperty ("version", presetVersion);
        object->setProperty ("plugin", pluginName);
        object->setProperty ("category", preset.category);
        object->setProperty ("factory", true);

        // A file that cannot be written is simply missing from the tree.
        writePresetFile (folder.getChildFile (preset.name + presetExtension), juce::var (object));
    }

    refreshPresetList();
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    const auto root = getPresetsRootFolder();
    juce::StringArray names;

    for (const auto& folder : categoryFolders (root.getChildFile (factoryFolderName)))
        names.addArray (presetNamesIn (folder));

    const auto userFolder = root.getChildFile (userFolderName);

    if (userFolder.isDirectory())
        for (const auto& name : presetNamesIn (userFolder))
            if (! names.contains (name, false))
                names.add (name);

    names.sort (true);
    return names;
}

void PresetManager::refreshPresetList()
{
    presetNames = getAllPresetNames();
}

bool PresetManager::isFactoryPreset (const juce::String& name) const
{
    for (const auto& folder : categoryFolders (getPresetsRootFolder().getChildFile (factoryFolderName)))
        if (presetFileIn (folder, name).existsAsFile())
            return true;

    return false;
}

juce::var PresetManager::createPresetJSON() const
{
    auto* values = new juce::DynamicObject();

    for (auto* parameter : valueTreeState->processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values->setProperty (ranged->getParameterID(), (double) ranged->getValue());

    auto* object = new juce::DynamicObject();
    object->setProperty ("parameters", juce::var (values));

    if (customStateGetter)
        object->setProperty ("customState", customStateGetter());

    object->setProperty ("version", presetVersion);
    object->setProperty ("plugin", pluginName);
    return juce::var (object);
}

bool PresetManager::applyPresetJSON (const juce::var& preset)
{
    auto* object = preset.getDynamicObject();

    if (object == nullptr)
        return false;

    if (auto* values = object->getProperty ("parameters").getDynamicObject())
    {
        for (const auto& [id, value] : values->getProperties())
        {
            // Values are normalised. They are clamped to 0..1 here, before the parameter is set:
            // setValueNotifyingHost hands its argument to the listeners (the host among them)
            // unclamped, while the parameter itself holds the clamped value. A value that is not
            // a finite number ("nan", 1e999) is skipped. The clamp comes before the narrowing to
            // float, which would turn 1e300 into infinity.
            const auto number = static_cast<double> (value);
            auto* parameter = valueTreeState->getParameter (id.toString());

            if (parameter != nullptr && std::isfinite (number))
                parameter->setValueNotifyingHost (static_cast<float> (juce::jlimit (0.0, 1.0, number)));
        }
    }

    // After the parameters, so a stored scale wins over the temperament parameter just applied.
    if (customStateSetter && object->hasProperty ("customState"))
        customStateSetter (object->getProperty ("customState"));

    return true;
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto userFolder = getPresetsRootFolder().getChildFile (userFolderName);
    const auto file = presetFileIn (userFolder, name);

    if (file == juce::File())
        return false;

    if (isFactoryPreset (name))
    {
        juce::Logger::writeToLog ("[PresetManager] Cannot overwrite factory preset: " + name);
        return false;
    }

    userFolder.createDirectory();

    if (! writePresetFile (file, createPresetJSON()))
        return false;

    currentPresetName = name;
    refreshPresetList();
    return true;
}

bool PresetManager::loadPreset (const juce::String& name)
{
    // Each file tried is name + ".json", so loading it names the current preset after name.
    const auto root = getPresetsRootFolder();

    for (const auto& folder : categoryFolders (root.getChildFile (factoryFolderName)))
        if (loadPresetFromFile (presetFileIn (folder, name)))
            return true;

    return loadPresetFromFile (presetFileIn (root.getChildFile (userFolderName), name));
}

bool PresetManager::loadFactoryPreset (const juce::String& category, const juce::String& name)
{
    if (category.isEmpty() || name.isEmpty())
        return false;

    const auto root = getPresetsRootFolder();
    // "User" is the key under which getPresetsByCategory lists the user folder.
    const auto folder = category == userFolderName
                            ? root.getChildFile (userFolderName)
                            : entryInside (root.getChildFile (factoryFolderName), category);

    return loadPresetFromFile (presetFileIn (folder, name));
}

bool PresetManager::loadPresetFromFile (const juce::File& file)
{
    if (! file.existsAsFile() || ! applyPresetJSON (readPresetFile (file)))
        return false;

    currentPresetName = file.getFileNameWithoutExtension();
    return true;
}

std::map<juce::String, juce::StringArray> PresetManager::getPresetsByCategory() const
{
    const auto root = getPresetsRootFolder();
    std::map<juce::String, juce::StringArray> byCategory;

    for (const auto& folder : categoryFolders (root.getChildFile (factoryFolderName)))
    {
        auto names = presetNamesIn (folder);

        if (! names.isEmpty())
        {
            names.sort (true);
            byCategory[folder.getFileName()] = names;
        }
    }

    const auto userFolder = root.getChildFile (userFolderName);

    if (userFolder.isDirectory())
    {
        auto names = presetNamesIn (userFolder);

        if (! names.isEmpty())
        {
            names.sort (true);
            byCategory[userFolderName] = names;
        }
    }

    return byCategory;
}

std::unique_ptr<juce::XmlElement> PresetManager::createStateXml() const
{
    auto xml = valueTreeState->copyState().createXml();

    if (xml == nullptr)
        return nullptr;

    if (customStateGetter)
    {
        const auto customState = customStateGetter();

        // On one line: the XML writer turns each line end of a multi-line text into two
        // character references, each of which makes the reader copy the text read so far again.
        if (! customState.isVoid())
            xml->createNewChildElement ("CustomState")
                ->setAttribute ("data", juce::JSON::toString (customState, true, maxDecimalPlaces));
    }

    xml->setAttribute ("currentPreset", currentPresetName);
    return xml;
}

} // namespace zelvane
