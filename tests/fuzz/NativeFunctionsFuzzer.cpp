// The page's calls into the native side: any of the 36 functions, with any number of arguments
// of any type the web view can deliver (void, bool, int, double, text, arrays, objects). Each
// call must answer exactly once, never write a preset outside the user preset folder, and leave
// the processor able to render finite audio.

#include "ProcessorFuzzSupport.h"
#include "PresetManagerTestAccess.h"
#include "editor/EditorNativeFunctions.h"
#include "text/TextDecoding.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace zelvane;

namespace
{
struct NativeFunctionsUnderTest
{
    FuzzedProcessor processor;
    std::shared_ptr<juce::FileChooser> presetChooser, tuningFileChooser;
    EditorNativeFunctions functions { processor.get(), presetChooser, tuningFileChooser };
    std::vector<std::pair<juce::Identifier, EditorNativeFunctions::NativeFunction>> table;

    NativeFunctionsUnderTest()
    {
        // No window can open here: every dialog closes at once, as if cancelled.
        functions.dialogs().setDialogLauncher ([] (juce::FileChooser& chooser, const FileDialogFunctions::FileDialog&,
                                                   std::function<void (const juce::FileChooser&)> onClose)
                                               { onClose (chooser); });
        table = functions.makeNativeFunctions();
    }
};

/** The processor and functions of this fuzzing run, built on first use and kept for the whole run. */
NativeFunctionsUnderTest& sharedUnderTest()
{
    static NativeFunctionsUnderTest shared;
    return shared;
}

juce::var fuzzedValue (FuzzedDataProvider& input, int depth)
{
    switch (input.ConsumeIntegralInRange (0, depth > 1 ? 5 : 7))
    {
        case 0: return {};
        case 1: return input.ConsumeBool();
        case 2: return input.ConsumeIntegral<int>();
        case 3: return input.ConsumeFloatingPoint<double>();
        case 4: return input.ConsumeIntegralInRange (-300, 300) + input.ConsumeProbability<double>();
        case 5:
        {
            // The page's strings reach the functions as valid text, whatever bytes they hold. No
            // cap on their length: the scale functions parse a string as JSON, and only a long one
            // can nest deep enough to matter.
            const auto bytes = input.ConsumeRandomLengthString();
            return decodeTextBytes (bytes.data(), bytes.size());
        }
        case 6:
        {
            juce::Array<juce::var> array;
            for (int i = input.ConsumeIntegralInRange (0, 8); i > 0; --i)
                array.add (fuzzedValue (input, depth + 1));
            return array;
        }
        default:
        {
            auto* object = new juce::DynamicObject();
            for (int i = input.ConsumeIntegralInRange (0, 4); i > 0; --i)
                object->setProperty (juce::String (i), fuzzedValue (input, depth + 1));
            return juce::var (object);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    auto& underTest = sharedUnderTest();
    auto& processor = underTest.processor;
    auto& presets = processor.get().getPresetManager();
    processor.reset();

    const auto userFolder = presets.getPresetsRootFolder().getChildFile ("User");
    userFolder.deleteRecursively();
    PresetManagerTestAccess::listedPresetNames (presets).clear();

    for (int call = 0; call < 8 && input.remaining_bytes() > 0; ++call)
    {
        const auto& [name, function] = underTest.table[(size_t) input.ConsumeIntegralInRange<int> (0, (int) underTest.table.size() - 1)];

        juce::Array<juce::var> arguments;
        for (int i = input.ConsumeIntegralInRange (0, 4); i > 0; --i)
            arguments.add (fuzzedValue (input, 0));

        int replies = 0;
        juce::var reply;
        function (arguments, [&] (juce::var value)
                  { ++replies; reply = value; });
        FUZZ_CHECK (replies == 1);

        // A saved preset lands in the user folder under its own name, never elsewhere.
        if (name.toString() == "savePreset" && reply.isBool() && (bool) reply)
        {
            const auto written = userFolder.getChildFile (arguments[0].toString() + ".json");
            FUZZ_CHECK (written.isAChildOf (userFolder) && written.existsAsFile());
        }
    }

    processor.checkInvariants ((int) (size % 128));
    return 0;
}
