#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Every test runs with JUCE initialised and the main thread as the message thread, as the editor,
// the parameter tree and the synthesiser expect inside a host.
//
// A processor writes its factory presets into the home folder when it is constructed, so every
// test process, whether CTest or a person starts it, gets a scratch home of its own.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto scratchHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("zelvane-test-home-" + juce::Uuid().toString());
    scratchHome.createDirectory();
    setenv ("HOME", scratchHome.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    scratchHome.deleteRecursively();
    return result;
}
