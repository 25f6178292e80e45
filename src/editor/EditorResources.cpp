#include "editor/EditorResources.h"

#include <ZelvaneWebAssets.h>

#include <cstring>

namespace
{
struct ServedFile
{
    const char* path;
    const char* resourceName;   // name of the embedded data, as the binary-data tool derives it
    const char* mimeType;
};

// Matched in this order; "/" and "/index.html" are the same page.
constexpr ServedFile servedFiles[] = {
    { "/",                                "index_html",               "text/html" },
    { "/index.html",                      "index_html",               "text/html" },
    { "/js/juce/index.js",                "index_js",                 "text/javascript" },
    { "/js/juce/check_native_interop.js", "check_native_interop_js",  "text/javascript" },
    { "/img/snail.png",                   "snail_png",                "image/png" },
    { "/js/tuning-panel.js",              "tuningpanel_js",           "text/javascript" },
    { "/css/tuning-panel.css",            "tuningpanel_css",          "text/css" },
};

std::optional<juce::WebBrowserComponent::Resource> makeResource (const ServedFile& file)
{
    int size = 0;
    const auto* data = ZelvaneWeb::getNamedResource (file.resourceName, size);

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
} // namespace

std::optional<juce::WebBrowserComponent::Resource> getEditorResource (const juce::String& path)
{
    for (const auto& file : servedFiles)
    {
        if (path == file.path)   // juce::String equality is exact and case-sensitive
        {
            if (auto resource = makeResource (file))
                return resource;

            break;
        }
    }

    juce::Logger::writeToLog ("Zelvane: Resource not found: " + path);
    return std::nullopt;
}
