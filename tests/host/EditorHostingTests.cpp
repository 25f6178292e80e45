#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <functional>

// Opens Zelvane's editor in a real window on the X display (Xvfb in CI), lets WebKit load the page
// from the plug-in's resource provider, and then acts on the page as a person would: with the mouse,
// through the X server. What the page does must show up where a host can see it: parameter values,
// the stored state, and sound.
namespace
{
int keepGoingOnXErrors (Display*, XErrorEvent*) { return 0; }

bool commandExists (const char* name)
{
    return std::system ((juce::String ("command -v ") + name + " > /dev/null 2>&1").toRawUTF8()) == 0;
}

bool run (const juce::String& commandLine)
{
    juce::ChildProcess process;
    return process.start (commandLine) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (int timeoutMs, const std::function<bool()>& condition)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (condition())
            return true;
        pumpMessages (100);
    }
    return condition();
}

juce::Colour screenPixel (int x, int y)
{
    juce::ChildProcess process;
    const auto pipeline = "import -silent -window root -crop 1x1+" + juce::String (x) + "+" + juce::String (y)
                          + " -depth 8 rgb:- | od -An -tu1";
    if (! process.start (juce::StringArray { "sh", "-c", pipeline }, juce::ChildProcess::wantStdOut))
        return {};

    auto numbers = juce::StringArray::fromTokens (process.readAllProcessOutput(), " \n", "");
    numbers.removeEmptyStrings();

    if (numbers.size() < 3)
        return {};

    return juce::Colour ((juce::uint8) numbers[0].getIntValue(), (juce::uint8) numbers[1].getIntValue(),
                         (juce::uint8) numbers[2].getIntValue());
}

juce::String storedPresetName (juce::AudioPluginInstance& instance)
{
    // JUCE's VST3 host wraps the component's own state block, base64-encoded, in an XML envelope.
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto envelope = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (envelope == nullptr || envelope->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding (envelope->getChildByName ("IComponent")->getAllSubText());
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize()))
        return xml->getStringAttribute ("currentPreset");
    return {};
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : HostedPlugin::ownParameters (instance))
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}

float renderPeak (juce::AudioPluginInstance& instance, int numBlocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    float peak = 0.0f;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
        pumpMessages (5);
    }

    return peak;
}

juce::Array<juce::File> helperFilesInTemp()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .findChildFiles (juce::File::findFiles, false, "*_juce_linux_subprocess*");
}
} // namespace

TEST (EditorHosting, PageLoadsAndItsControlsKeyboardAndPresetButtonsReachThePlugin)
{
    if (std::getenv ("DISPLAY") == nullptr || ! commandExists ("xdotool") || ! commandExists ("import"))
        GTEST_SKIP() << "needs an X display, xdotool and ImageMagick's import";

    XSetErrorHandler (keepGoingOnXErrors);
    const auto helpersBefore = helperFilesInTemp();

    {
        auto instance = HostedPlugin::create (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (instance->hasEditor());

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 600);

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);

        // The page's header is a warm light colour; WebKit shows white or nothing before the page is there.
        const auto pageIsShown = [] {
            const auto pixel = screenPixel (300, 10);
            return pixel.getRed() > 150 && pixel.getRed() > pixel.getBlue() + 10;
        };
        ASSERT_TRUE (pumpUntil (60000, pageIsShown)) << "the page never appeared";
        pumpMessages (1500);   // let the page's start-up calls and relay reports settle

        const auto artefacts = juce::File (ZELVANE_TEST_ARTEFACTS);
        artefacts.createDirectory();
        run ("import -silent -window root -crop 800x600+0+0 " + artefacts.getChildFile ("zelvane-editor.png").getFullPathName());

        // A slider on the page moves its host parameter through the relay.
        auto* damping = parameterNamed (*instance, "Damping");
        ASSERT_NE (damping, nullptr);
        const auto dampingBefore = damping->getValue();
        ASSERT_TRUE (run ("xdotool mousemove 40 150 click 1"));
        EXPECT_TRUE (pumpUntil (5000, [&] { return std::abs (damping->getValue() - dampingBefore) > 0.2f; }))
            << "damping stayed at " << damping->getValue();

        // The next-preset button calls a native function, which loads the next preset into the plug-in.
        ASSERT_EQ (storedPresetName (*instance), "Default");
        ASSERT_TRUE (run ("xdotool mousemove 647 28 click 1"));
        EXPECT_TRUE (pumpUntil (5000, [&] { return storedPresetName (*instance) != "Default"; }))
            << "preset stayed " << storedPresetName (*instance);

        // The page keyboard plays a note through its native function.
        EXPECT_LT (renderPeak (*instance, 20), 1.0e-6f);
        ASSERT_TRUE (run ("xdotool mousemove 300 570 mousedown 1"));
        pumpMessages (500);
        EXPECT_GT (renderPeak (*instance, 20), 1.0e-3f);
        run ("xdotool mouseup 1");
        pumpMessages (200);

        run ("import -silent -window root -crop 800x600+0+0 " + artefacts.getChildFile ("zelvane-editor-after.png").getFullPathName());

        editor.reset();
        instance->releaseResources();
    }

    // The plug-in's module may have put its own X error handler in place; ours must stay.
    XSetErrorHandler (keepGoingOnXErrors);

    for (auto& helper : helperFilesInTemp())
        if (! helpersBefore.contains (helper))
            helper.deleteFile();
}
