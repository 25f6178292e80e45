#include "FuzzSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The one initialisation of every target, before the first input.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zelvane-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Never shut down: libFuzzer ends the process with exit(), when the targets' own static
    // objects (a processor, a parameter tree) may still need JUCE, and shutting JUCE down from
    // a static destructor frees its list of shutdown objects twice.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    return 0;
}

juce::File writeScratchFile (const std::uint8_t* data, std::size_t size, const juce::String& extension)
{
    // One file per process, so that parallel fuzzing jobs never read each other's input.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("zelvane-fuzz-input-" + juce::String ((int) getpid()) + extension);
    // Written in place rather than through a temporary file: this runs for every input.
    if (auto* stream = std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
    {
        if (size > 0)
            std::fwrite (data, 1, size, stream);

        std::fclose (stream);
    }

    return file;
}

juce::File writeScratchFile (const juce::String& text, const juce::String& extension)
{
    return writeScratchFile (reinterpret_cast<const std::uint8_t*> (text.toRawUTF8()), text.getNumBytesAsUTF8(), extension);
}
