/*
 * Checks getEditorResource, which maps a request path to one of the page files compiled into the
 * ZelvaneWeb module and returns the bytes with a MIME type. Every known path must return bytes
 * identical to the embedded resource and log nothing. Any other path must log "Resource not found"
 * with the path and return no value. Each call hands back a separate copy of the bytes.
 */
#include "EditorTestSupport.h"

#include "editor/EditorResources.h"

#include <ZelvaneWebAssets.h>

namespace zelvane
{

TEST (ResourceProvider, ServesEveryPageFileWithItsMimeType)
{
    struct Case
    {
        const char* path;
        const char* resourceName;
        const char* mimeType;
    };

    const Case cases[] = {
        { "/", "index_html", "text/html" },
        { "/index.html", "index_html", "text/html" },
        { "/js/juce/index.js", "index_js", "text/javascript" },
        { "/js/juce/check_native_interop.js", "check_native_interop_js", "text/javascript" },
        { "/img/snail.png", "snail_png", "image/png" },
        { "/js/tuning-panel.js", "tuningpanel_js", "text/javascript" },
        { "/css/tuning-panel.css", "tuningpanel_css", "text/css" },
    };

    // One log wraps the whole loop, because a path that is served must not log anything.
    CapturedLog log;

    for (const auto& c : cases)
    {
        int size = 0;
        const auto* embedded = ZelvaneWeb::getNamedResource (c.resourceName, size);
        ASSERT_NE (embedded, nullptr) << c.resourceName << " is not compiled into the module";
        ASSERT_GT (size, 0) << c.resourceName;

        const auto resource = getEditorResource (c.path);
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (resource->mimeType, c.mimeType) << c.path;
        // Sizes are compared first, so memcmp never reads past the end of either buffer.
        ASSERT_EQ (resource->data.size(), (size_t) size) << c.path;
        EXPECT_EQ (std::memcmp (resource->data.data(), embedded, (size_t) size), 0) << c.path;
    }

    EXPECT_TRUE (log.lines.isEmpty());
}

TEST (ResourceProvider, JucePageScriptsAreTheInstalledOnes)
{
    int size = 0;
    const auto* script = ZelvaneWeb::getNamedResource ("index_js", size);
    ASSERT_NE (script, nullptr);
    // Looks for "getNativeFunction" to show that index_js is the script that gives the page its
    // native functions.
    EXPECT_TRUE (juce::String::fromUTF8 (script, size).contains ("getNativeFunction"));
}

TEST (ResourceProvider, EveryOtherPathIsLoggedAndRefused)
{
    // Case, a trailing space, a missing leading slash, a query string and a double slash all miss,
    // so a path must match exactly.
    const char* const refused[] = { "/favicon.ico", "/Index.html", "", "/index.html ", "index.html",
                                    "/js/juce/Index.js", "/img/snail.PNG", "/css/tuning-panel.css?v=1", "//" };

    for (auto* path : refused)
    {
        CapturedLog log;
        EXPECT_FALSE (getEditorResource (path).has_value()) << path;
        EXPECT_EQ (log.lines, juce::StringArray { "Zelvane: Resource not found: " + juce::String (path) }) << path;
    }
}

TEST (ResourceProvider, EachRequestGetsItsOwnCopy)
{
    auto first = getEditorResource ("/");
    auto second = getEditorResource ("/");
    ASSERT_TRUE (first.has_value() && second.has_value());
    ASSERT_FALSE (first->data.empty());

    // Writing into one copy leaves the other unchanged; the check assumes the page's first byte is
    // not zero.
    first->data[0] = std::byte { 0 };
    EXPECT_NE (second->data[0], std::byte { 0 });
}

} // namespace zelvane
