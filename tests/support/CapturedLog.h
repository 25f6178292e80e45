#pragma once

#include <juce_core/juce_core.h>

namespace zelvane
{

/** Collects everything written to the framework logger while it lives. */
class CapturedLog : public juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::StringArray lines;
};

} // namespace zelvane
