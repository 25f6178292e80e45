#pragma once

// The page's files, compiled into the module and served to the web view from memory.
//
//     auto page = getEditorResource ("/");              // index.html as "text/html"
//     auto none = getEditorResource ("/favicon.ico");   // logged, no resource

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace zelvane
{

/** The embedded file for a path under the resource-provider root, with its MIME type.
    Paths match exactly and case-sensitively; any other path is logged as not found and
    gets no resource. */
std::optional<juce::WebBrowserComponent::Resource> getEditorResource (const juce::String& path);

} // namespace zelvane
