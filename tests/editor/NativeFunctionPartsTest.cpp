#include "EditorTestSupport.h"

#include "editor/EditorResources.h"

namespace zelvane
{

namespace
{
/** Every file of the page that calls a native function, as the editor serves it. */
juce::String servedPageScripts()
{
    juce::String text;

    for (auto* path : { "/index.html", "/js/tuning-panel.js" })
    {
        const auto resource = getEditorResource (path);

        if (! resource.has_value())
        {
            ADD_FAILURE() << "the editor serves no " << path;
            continue;
        }

        text << juce::String::fromUTF8 (reinterpret_cast<const char*> (resource->data.data()), (int) resource->data.size());
    }

    return text;
}

/** What a part registers, and which of those it says the page never calls. */
struct PartNames
{
    const char* part;
    juce::StringArray registered, notCalledByThePage;
};

template <typename Part>
PartNames namesOf (const char* label, Part& part)
{
    PartNames names { label, {}, {} };

    for (const auto& entry : part.makeNativeFunctions())
        names.registered.add (entry.name.toString());

    for (auto name : Part::notCalledByThePage)
        names.notCalledByThePage.add (juce::String (name.data(), name.size()));

    return names;
}
} // namespace

using NativeFunctionParts = NativeFunctionTest;

TEST_F (NativeFunctionParts, EachPartNamesExactlyTheFunctionsThePageNeverCalls)
{
    const auto page = servedPageScripts();
    ASSERT_TRUE (page.contains ("getNativeFunction")) << "the page's scripts were not found";

    const PartNames parts[] = {
        namesOf ("keyboard", functions.keyboard()),
        namesOf ("tuning", functions.tuning()),
        namesOf ("presets", functions.presets()),
        namesOf ("dialogs", functions.dialogs()),
    };

    int registered = 0;

    for (const auto& part : parts)
    {
        registered += part.registered.size();

        for (const auto& name : part.notCalledByThePage)
            EXPECT_TRUE (part.registered.contains (name)) << part.part << " lists " << name << ", which it does not register";

        // The page calls a function by its name in quotes: getNativeFunction ("name") in the page,
        // native ("name") or a request naming it in the tuning panel.
        for (const auto& name : part.registered)
            EXPECT_EQ (page.contains ("\"" + name + "\""), ! part.notCalledByThePage.contains (name))
                << part.part << ": " << name << (part.notCalledByThePage.contains (name) ? " is called by the page" : " is never called by the page");
    }

    EXPECT_EQ (registered, 36);
}

} // namespace zelvane
