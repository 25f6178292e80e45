#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace zelvane
{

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

/** How many screen pixels of a rectangle lie within 5 % of a colour; ImageMagick counts them. */
int pixelsNear (juce::Rectangle<int> area, juce::Colour colour)
{
    const auto hex = "'#" + colour.toDisplayString (false) + "'";
    const auto pipeline = "import -silent -window root -crop " + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                          + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()) + " miff:- | convert miff:- -fuzz 5% -fill black +opaque "
                          + hex + " -fill white -opaque " + hex + " -format '%[fx:round(mean*w*h)]' info:";
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "sh", "-c", pipeline }, juce::ChildProcess::wantStdOut))
        return 0;

    return process.readAllProcessOutput().trim().getIntValue();
}

/** The plug-in's own state block, as the host saves it. */
std::unique_ptr<juce::XmlElement> storedComponentState (juce::AudioPluginInstance& instance)
{
    // JUCE's VST3 host wraps the component's own state block, base64-encoded, in an XML envelope.
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto envelope = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (envelope == nullptr || envelope->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding (envelope->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

juce::String storedPresetName (juce::AudioPluginInstance& instance)
{
    if (auto xml = storedComponentState (instance))
        return xml->getStringAttribute ("currentPreset");
    return {};
}

/** The tuning's tonic in the saved state, -1 when there is none. */
int storedTonic (juce::AudioPluginInstance& instance)
{
    if (auto xml = storedComponentState (instance))
        if (auto* custom = xml->getChildByName ("CustomState"))
            if (const auto tuning = juce::JSON::parse (custom->getStringAttribute ("data")); tuning.hasProperty ("tonic"))
                return (int) tuning["tonic"];
    return -1;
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

/** What a host sees of one parameter, in order: "begin" and "end" of each change gesture and
    "value" for each value change. */
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureRecorder() override { parameter.removeListener (this); }

    juce::StringArray events() const
    {
        const std::scoped_lock lock (mutex);
        return seen;
    }

    /** The number of whole gestures (begin, at least one value, end) when every value lies inside
        one; -1 otherwise. */
    int wholeGestures() const
    {
        int count = 0, valuesInside = -1;

        for (const auto& event : events())
        {
            if (event == "begin")
            {
                if (valuesInside >= 0)
                    return -1;
                valuesInside = 0;
            }
            else if (event == "end")
            {
                if (valuesInside <= 0)
                    return -1;
                ++count;
                valuesInside = -1;
            }
            else if (valuesInside < 0)
            {
                return -1;
            }
            else
            {
                ++valuesInside;
            }
        }

        return valuesInside < 0 ? count : -1;
    }

private:
    void parameterValueChanged (int, float) override { add ("value"); }
    void parameterGestureChanged (int, bool starting) override { add (starting ? "begin" : "end"); }

    void add (const char* event)
    {
        const std::scoped_lock lock (mutex);
        seen.add (event);
    }

    juce::AudioProcessorParameter& parameter;
    mutable std::mutex mutex;
    juce::StringArray seen;
};

bool canDriveAWindow()
{
    return std::getenv ("DISPLAY") != nullptr && commandExists ("xdotool") && commandExists ("import") && commandExists ("convert");
}

/** Shows the editor in a real window at the top left of the screen and waits for WebKit to show
    the page and for the page's start-up calls and relay reports to settle. */
std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return {};

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (true);

    // The page's header is a warm light colour; WebKit shows white or nothing before the page is there.
    const auto pageIsShown = []
    {
        const auto pixel = screenPixel (300, 10);
        return pixel.getRed() > 150 && pixel.getRed() > pixel.getBlue() + 10;
    };

    if (! pumpUntil (60000, pageIsShown))
        return {};

    pumpMessages (1500);
    return editor;
}

juce::Array<juce::File> helperFilesInTemp()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .findChildFiles (juce::File::findFiles, false, "*_juce_linux_subprocess*");
}

/** Removes the web view's helper files that appeared in the temporary folder since `before`. */
void removeNewHelperFiles (const juce::Array<juce::File>& before)
{
    for (auto& helper : helperFilesInTemp())
        if (! before.contains (helper))
            helper.deleteFile();
}
} // namespace

/** A prepared instance of the built bundle whose editor the test drives in a real window; skipped
    without an X display and the tools. The web view's helper files that the test leaves in the
    temporary folder are removed afterwards. */
class EditorHosting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! canDriveAWindow())
            GTEST_SKIP() << "needs an X display, xdotool and ImageMagick's import and convert";

        XSetErrorHandler (keepGoingOnXErrors);
        helpersBefore = helperFilesInTemp();
        driving = true;

        instance = HostedPlugin::create (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();

        if (! driving)
            return;

        // The plug-in's module may have put its own X error handler in place; ours must stay.
        XSetErrorHandler (keepGoingOnXErrors);
        removeNewHelperFiles (helpersBefore);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;

private:
    juce::Array<juce::File> helpersBefore;
    bool driving = false;
};

TEST_F (EditorHosting, PageLoadsAndItsControlsKeyboardAndPresetButtonsReachThePlugin)
{
    ASSERT_TRUE (instance->hasEditor());

    auto editor = showEditor (*instance);
    ASSERT_NE (editor, nullptr) << "the page never appeared";
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 600);

    const auto artefacts = juce::File (ZELVANE_TEST_ARTEFACTS);
    artefacts.createDirectory();
    run ("import -silent -window root -crop 800x600+0+0 " + artefacts.getChildFile ("zelvane-editor.png").getFullPathName());

    // A slider on the page moves its host parameter through the relay.
    auto* damping = parameterNamed (*instance, "Damping");
    ASSERT_NE (damping, nullptr);
    const auto dampingBefore = damping->getValue();
    ASSERT_TRUE (run ("xdotool mousemove 40 150 click 1"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return std::abs (damping->getValue() - dampingBefore) > 0.2f; }))
        << "damping stayed at " << damping->getValue();

    // The next-preset button calls a native function, which loads the next preset into the plug-in.
    ASSERT_EQ (storedPresetName (*instance), "Default");
    ASSERT_TRUE (run ("xdotool mousemove 647 28 click 1"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return storedPresetName (*instance) != "Default"; }))
        << "preset stayed " << storedPresetName (*instance);

    // The page keyboard plays a note through its native function.
    EXPECT_LT (renderPeak (*instance, 20), 1.0e-6f);
    ASSERT_TRUE (run ("xdotool mousemove 300 570 mousedown 1"));
    pumpMessages (500);
    EXPECT_GT (renderPeak (*instance, 20), 1.0e-3f);
    run ("xdotool mouseup 1");
    pumpMessages (200);

    run ("import -silent -window root -crop 800x600+0+0 " + artefacts.getChildFile ("zelvane-editor-after.png").getFullPathName());
}

TEST_F (EditorHosting, EveryPointOfTheTonicUpButtonStepsTheTonic)
{
    auto editor = showEditor (*instance);
    ASSERT_NE (editor, nullptr) << "the page never appeared";
    ASSERT_EQ (storedTonic (*instance), 0);

    // The tuning tab. The interval list is long enough to scroll, and the tonic's up button
    // (x 189 to 209, y 140 to 158) lies at the right edge of its column, within reach of the
    // overlay scrollbar the web view puts there: that catches clicks some 21 px from the edge.
    ASSERT_TRUE (run ("xdotool mousemove 600 72 click 1"));
    pumpMessages (800);

    const std::pair<int, int> points[] { { 199, 149 }, { 192, 149 }, { 206, 149 }, { 199, 143 }, { 199, 155 }, { 207, 143 }, { 207, 155 }, { 203, 150 } };
    for (size_t i = 0; i < std::size (points); ++i)
    {
        const auto [x, y] = points[i];
        ASSERT_TRUE (run ("xdotool mousemove " + juce::String (x) + " " + juce::String (y) + " click 1"));
        EXPECT_TRUE (pumpUntil (3000, [&]
                                { return storedTonic (*instance) == (int) i + 1; }))
            << "a click at " << x << ", " << y << " left the tonic at " << storedTonic (*instance);
    }

    const auto artefacts = juce::File (ZELVANE_TEST_ARTEFACTS);
    artefacts.createDirectory();
    run ("import -silent -window root -crop 800x600+0+0 " + artefacts.getChildFile ("zelvane-editor-tonic.png").getFullPathName());
}

TEST_F (EditorHosting, AMaterialDragIsOneGestureAndAPressOnAThumbChangesNothing)
{
    auto* material = parameterNamed (*instance, "Material");
    auto* damping = parameterNamed (*instance, "Damping");
    ASSERT_TRUE (material != nullptr && damping != nullptr);
    GestureRecorder materialSeen (*material), dampingSeen (*damping);

    auto editor = showEditor (*instance);
    ASSERT_NE (editor, nullptr) << "the page never appeared";

    // Damping's thumb sits at 70 % of its track (x 33 to 207): pressing it and letting go sends nothing.
    const auto dampingBefore = damping->getValue();
    ASSERT_TRUE (run ("xdotool mousemove 155 152 sleep 0.2 click 1 sleep 0.2 mousemove 151 149 sleep 0.2 click 1 "
                      "sleep 0.2 mousemove 160 155 sleep 0.2 click 1"));
    pumpMessages (1500);
    EXPECT_TRUE (dampingSeen.events().isEmpty()) << dampingSeen.events().joinIntoString (" ");
    EXPECT_EQ (damping->getValue(), dampingBefore);

    // Material's track spans x 593 to 767 at y 152: a drag from Bronze across Brass to Steel.
    ASSERT_EQ (material->getValue(), 0.0f);
    // A pause after each step, so that the web view hands every move to the page on its own.
    ASSERT_TRUE (run ("xdotool mousemove 605 152 mousedown 1 sleep 0.2 mousemove 630 152 sleep 0.2 "
                      "mousemove 660 152 sleep 0.2 mousemove 690 152 sleep 0.2 mouseup 1"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return materialSeen.events().contains ("end"); }))
        << materialSeen.events().joinIntoString (" ");
    pumpMessages (500);
    EXPECT_EQ (materialSeen.wholeGestures(), 1) << materialSeen.events().joinIntoString (" ");
    EXPECT_EQ (material->getValue(), 0.5f);
}

TEST_F (EditorHosting, PageEditsAreHostGesturesAndTheTuningSetOnThePageIsSaved)
{
    auto* damping = parameterNamed (*instance, "Damping");
    auto* masterTune = parameterNamed (*instance, "Master Tune");
    auto* octaveStretch = parameterNamed (*instance, "Octave Stretch");
    ASSERT_TRUE (damping != nullptr && masterTune != nullptr && octaveStretch != nullptr);

    GestureRecorder dampingSeen (*damping), masterTuneSeen (*masterTune), octaveStretchSeen (*octaveStretch);

    auto editor = showEditor (*instance);
    ASSERT_NE (editor, nullptr) << "the page never appeared";

    // A drag along the Damping slider (its track spans x 33 to 207 at y 152): begin, the values, end.
    ASSERT_TRUE (run ("xdotool mousemove 60 152 mousedown 1 mousemove 90 152 mousemove 130 152 "
                      "mousemove 170 152 mouseup 1"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return dampingSeen.events().contains ("end"); }))
        << dampingSeen.events().joinIntoString (" ");
    EXPECT_EQ (dampingSeen.wholeGestures(), 1) << dampingSeen.events().joinIntoString (" ");
    EXPECT_GE (dampingSeen.events().size(), 4) << dampingSeen.events().joinIntoString (" ");
    EXPECT_NEAR (damping->getValue(), (170.0f - 33.0f) / 174.5f, 0.03f);

    // The tuning tab: the knob (centre 556, 183) dragged 16 px down is 432 Hz.
    ASSERT_TRUE (run ("xdotool mousemove 600 72 click 1"));
    pumpMessages (800);
    ASSERT_TRUE (run ("xdotool mousemove 556 183 mousedown 1 mousemove 556 187 mousemove 556 191 "
                      "mousemove 556 195 mousemove 556 199 mouseup 1"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return masterTuneSeen.events().contains ("end"); }))
        << masterTuneSeen.events().joinIntoString (" ");
    EXPECT_EQ (masterTuneSeen.wholeGestures(), 1) << masterTuneSeen.events().joinIntoString (" ");
    EXPECT_EQ (masterTune->getText (masterTune->getValue(), 32), "432.0");

    // The stretch slider from the keyboard: Home is 0.95, then ten steps of 0.01 up to 1.05.
    ASSERT_TRUE (run ("xdotool mousemove 654 269 click 1"));
    pumpMessages (300);
    // Keys a tenth of a second apart, as a person presses them: each step starts from the value the
    // host has echoed back, which a busy machine may deliver after a key pressed faster than that.
    ASSERT_TRUE (run ("xdotool key --delay 100 Home Right Right Right Right Right Right Right Right Right Right"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return std::abs (octaveStretch->getValue() - 0.1f / 0.3f) < 0.002f; }))
        << octaveStretch->getText (octaveStretch->getValue(), 32);
    pumpMessages (300);
    EXPECT_GE (octaveStretchSeen.wholeGestures(), 1) << octaveStretchSeen.events().joinIntoString (" ");

    run ("import -silent -window root -crop 800x600+0+0 "
         + juce::File (ZELVANE_TEST_ARTEFACTS).getChildFile ("zelvane-editor-tuning.png").getFullPathName());

    // What the page set is in the host's saved state and comes back in a fresh instance.
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    editor.reset();

    auto fresh = HostedPlugin::create (48000.0, 512);
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (parameterNamed (*fresh, "Master Tune")->getValue(), masterTune->getValue());
    EXPECT_EQ (parameterNamed (*fresh, "Octave Stretch")->getValue(), octaveStretch->getValue());
    EXPECT_EQ (parameterNamed (*fresh, "Damping")->getValue(), damping->getValue());
}

namespace
{
// The tuning tab, and on it the reference-pitch knob's centre.
constexpr const char* clickTuningTab = "xdotool mousemove 600 72 click 1";
constexpr int knobX = 556, knobY = 183;

/** Whether the tuning panel's circle marks a degree as sounding: its spoke and dot turn red. The
    area is the panel below the tab bar and above the footer, where nothing else is that red. */
bool circleShowsASoundingDegree()
{
    return pixelsNear ({ 160, 100, 480, 440 }, juce::Colour (0xC0, 0x39, 0x2B)) >= 20;
}

/** Plays the note from the host, as a block of MIDI, and keeps it held. */
void hostHolds (juce::AudioPluginInstance& instance, int note)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    instance.processBlock (buffer, midi);
}
} // namespace

TEST_F (EditorHosting, ANoteHeldByTheHostIsShownAgainAfterTheEditorIsClosedAndReopened)
{
    hostHolds (*instance, 60);

    for (const juce::String opening : { "first", "second" })
    {
        auto editor = showEditor (*instance);
        ASSERT_NE (editor, nullptr) << "the page never appeared at the " << opening << " opening";
        ASSERT_TRUE (run (clickTuningTab));
        EXPECT_TRUE (pumpUntil (5000, circleShowsASoundingDegree)) << "no sounding degree at the " << opening << " opening";

        run ("import -silent -window root -crop 800x600+0+0 "
             + juce::File (ZELVANE_TEST_ARTEFACTS).getChildFile ("zelvane-held-note-" + opening + ".png").getFullPathName());
        editor.reset();
        pumpMessages (300);
    }
}

TEST_F (EditorHosting, ClosingTheEditorDuringADragEndsItsHostGesture)
{
    auto* masterTune = parameterNamed (*instance, "Master Tune");
    ASSERT_NE (masterTune, nullptr);
    GestureRecorder host (*masterTune);

    {
        auto editor = showEditor (*instance);
        ASSERT_NE (editor, nullptr) << "the page never appeared";
        ASSERT_TRUE (run (clickTuningTab));
        pumpMessages (800);

        // The knob is pressed and moved, and the editor closes before the button comes up.
        ASSERT_TRUE (run ("xdotool mousemove " + juce::String (knobX) + " " + juce::String (knobY) + " mousedown 1 mousemove "
                          + juce::String (knobX) + " " + juce::String (knobY + 6) + " mousemove " + juce::String (knobX) + " "
                          + juce::String (knobY + 12)));
        EXPECT_TRUE (pumpUntil (5000, [&]
                                { return host.events().contains ("begin") && host.events().contains ("value"); }))
            << host.events().joinIntoString (" ");
        ASSERT_FALSE (host.events().contains ("end")) << host.events().joinIntoString (" ");
    }

    pumpMessages (300);
    run ("xdotool mouseup 1");
    EXPECT_EQ (host.wholeGestures(), 1) << host.events().joinIntoString (" ");

    // The next drag, in a reopened editor, is a gesture of its own that ends too.
    auto editor = showEditor (*instance);
    ASSERT_NE (editor, nullptr) << "the page never appeared again";
    ASSERT_TRUE (run (clickTuningTab));
    pumpMessages (800);
    ASSERT_TRUE (run ("xdotool mousemove " + juce::String (knobX) + " " + juce::String (knobY) + " mousedown 1 mousemove "
                      + juce::String (knobX) + " " + juce::String (knobY - 10) + " mouseup 1"));
    EXPECT_TRUE (pumpUntil (5000, [&]
                            { return host.wholeGestures() == 2; }))
        << host.events().joinIntoString (" ");
}

} // namespace zelvane
