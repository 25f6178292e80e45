#pragma once

#include "presets/PresetManager.h"
#include "CapturedLog.h"
#include "ParameterHost.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvane
{

/** Points HOME at a fresh empty folder for one test and removes it afterwards, so the preset
    tree and the Documents folder of every test start empty and nothing ever lands in the real
    user's folders.
*/
class ScratchHome
{
public:
    ScratchHome()
        : previousHome (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""),
          // A fresh name per test: CTest runs test processes side by side.
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("zelvane-presets-home-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        if (previousHome.isEmpty())
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);

        folder.deleteRecursively();
    }

    juce::File presetsRoot() const { return folder.getChildFile ("Library/Zelvane/Presets"); }

private:
    const juce::String previousHome;

public:
    /** The scratch folder that HOME points at. */
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchHome)
};

/** A parameter's value in its own range and unit. */
inline float raw (ZelvaneAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue (id)->load();
}

/** The state block a host would store for the processor. */
inline juce::MemoryBlock stateOf (ZelvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Hands a state block back to the processor, as a host does when it opens a project. */
inline void restore (ZelvaneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** Writes text to a file, creating its folder; returns the file. */
inline juce::File writeTextFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

/** The bytes of a file as they are on disk, without any line-end translation. */
inline std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

} // namespace zelvane
