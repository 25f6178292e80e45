#include "editor/EditorResources.h"

#include <ZelvaneWebAssets.h>

#include <cstring>

namespace zelvane
{

namespace
{
struct ServedFile
{
    const char* path;
    const char* fileName; // the embedded file's original name
    const char* mimeType;
};

// The list in src/web/page-files.txt, as the build wrote it out.
constexpr ServedFile servedFiles[] = {
#include "ZelvanePageFiles.inc"
};

std::optional<juce::WebBrowserComponent::Resource> makeResource (const ServedFile& file)
{
    for (int i = 0; i < ZelvaneWeb::namedResourceListSize; ++i)
    {
        if (std::strcmp (ZelvaneWeb::originalFilenames[i], file.fileName) != 0)
            continue;

        int size = 0;
        const auto* data = ZelvaneWeb::getNamedResource (ZelvaneWeb::namedResourceList[i], size);

        if (data == nullptr)
            return std::nullopt;

        // The web view keeps the resource by value, so each request gets its own copy.
        juce::WebBrowserComponent::Resource resource;
        resource.data.resize (static_cast<size_t> (size));

        if (size > 0)
            std::memcpy (resource.data.data(), data, static_cast<size_t> (size));

        resource.mimeType = file.mimeType;
        return resource;
    }

    return std::nullopt;
}
} // namespace

std::optional<juce::WebBrowserComponent::Resource> getEditorResource (const juce::String& path)
{
    // The resource root serves the list's first file, the page itself.
    const auto wanted = path == "/" ? juce::String (servedFiles[0].path) : path;

    for (const auto& file : servedFiles)
    {
        if (wanted == file.path) // juce::String equality is exact and case-sensitive
        {
            if (auto resource = makeResource (file))
                return resource;

            break;
        }
    }

    juce::Logger::writeToLog ("Zelvane: Resource not found: " + path);
    return std::nullopt;
}

} // namespace zelvane
