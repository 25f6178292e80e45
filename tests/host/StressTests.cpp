// Several Zelvane instances in one host at once, each rendering on its own audio thread while the
// message thread changes their sample rates, saves and restores their state and hands them
// garbage and truncated state blocks. Block sizes, parameter automation and MIDI (notes, pitch
// bend, all-notes-off) are random. Nothing may crash or hang, every sample must be finite, and
// a state restored last must read back exactly as it was saved.

#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace zelvane
{

namespace
{
constexpr int numInstances = 3;
constexpr int numRounds = 30;
constexpr int blocksPerRound = 150;

/** One hosted instance with its own random source and its own audio thread per round. */
struct StressedInstance
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::Random random;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    int maxBlockSize = 512;
    std::atomic<bool> rendering { false };
    std::atomic<int> nonFiniteSamples { 0 };
    std::atomic<std::int64_t> samplesRendered { 0 };
};

double randomSampleRate (juce::Random& random)
{
    static constexpr double common[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

    // Mostly the rates hosts use, sometimes any rate in the range.
    if (random.nextInt (4) == 0)
        return 22050.0 + random.nextDouble() * (192000.0 - 22050.0);

    return common[random.nextInt ((int) std::size (common))];
}

int randomMaxBlockSize (juce::Random& random)
{
    static constexpr int sizes[] { 1, 7, 64, 256, 512, 1024, 4096 };
    return sizes[random.nextInt ((int) std::size (sizes))];
}

void addRandomMidi (juce::Random& random, juce::MidiBuffer& midi, int numSamples)
{
    const int numEvents = random.nextInt (5);

    for (int i = 0; i < numEvents; ++i)
    {
        const int position = random.nextInt (numSamples);
        const int channel = 1 + random.nextInt (16);

        switch (random.nextInt (8))
        {
            case 0:
            case 1:
            case 2:
                midi.addEvent (juce::MidiMessage::noteOn (channel, random.nextInt (128), (juce::uint8) (1 + random.nextInt (127))), position);
                break;
            case 3:
            case 4:
                midi.addEvent (juce::MidiMessage::noteOff (channel, random.nextInt (128)), position);
                break;
            case 5:
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position);
                break;
            case 6:
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), position);
                break;
            default:
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128)), position);
                break;
        }
    }
}

/** One round of audio for one instance: blocks of varying size with automation and MIDI. */
void renderRound (StressedInstance& instance)
{
    auto& random = instance.random;
    juce::AudioBuffer<float> buffer (2, instance.maxBlockSize);

    for (int block = 0; block < blocksPerRound; ++block)
    {
        const int numSamples = 1 + random.nextInt (instance.maxBlockSize);
        buffer.setSize (2, numSamples, false, false, true);

        // Automation arrives on the audio thread, as hosts deliver it.
        for (int i = random.nextInt (4); i > 0; --i)
            if (! instance.parameters.isEmpty())
                instance.parameters[random.nextInt (instance.parameters.size())]->setValue (random.nextFloat());

        juce::MidiBuffer midi;
        addRandomMidi (random, midi, numSamples);
        instance.plugin->processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    ++instance.nonFiniteSamples;

        instance.samplesRendered += numSamples;
    }
}

/** The plug-in's own state bytes inside the host's state block ("IComponent", base64). */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

/** A host state block that carries the given bytes as the plug-in's own state. */
juce::MemoryBlock hostStateCarrying (const juce::MemoryBlock& componentBytes)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** The length of the plug-in's own block ("VC2!", length, text, zero) at the front of the
    component state; JUCE's VST3 wrapper appends its private data (bypass) after it. */
size_t ownBlockLength (const juce::MemoryBlock& componentBytes)
{
    if (componentBytes.getSize() < 8 || std::memcmp (componentBytes.getData(), "VC2!", 4) != 0)
        return componentBytes.getSize();

    const auto textLength = juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentBytes.getData()) + 4);
    return juce::jmin (componentBytes.getSize(), (size_t) textLength + 9);
}

/** A damaged state block: random bytes, a cut-off real block, a lying length field, a real
    header in front of garbage, or a real block with some of its text changed.

    The damage stays inside the plug-in's own block. JUCE 8.0.12's VST3 wrapper trusts the size
    field of its private trailer (juce_audio_plugin_client_VST3.cpp, setStateInformation) and
    reads far outside the block when that field is damaged: a fault of the framework's wrapper,
    which runs before any of the plug-in's code and which the plug-in cannot guard. */
juce::MemoryBlock damagedComponentState (juce::Random& random, const juce::MemoryBlock& valid)
{
    const auto ownLength = ownBlockLength (valid);
    juce::MemoryBlock bytes;

    switch (random.nextInt (5))
    {
        case 0:
            bytes.setSize ((size_t) random.nextInt (256));
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
            break;
        case 1:
            bytes.append (valid.getData(), (size_t) random.nextInt ((int) ownLength + 1));
            break;
        case 2:
            bytes.append (valid.getData(), ownLength);
            if (bytes.getSize() >= 8)
                bytes.copyFrom ("\xff\xff\xff\x7f", 4, 4);
            break;
        case 3:
        {
            bytes.append ("VC2!", 4);
            const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) random.nextInt (64));
            bytes.append (&length, 4);
            juce::MemoryBlock garbage ((size_t) random.nextInt (64));
            random.fillBitsRandomly (garbage.getData(), garbage.getSize());
            bytes.append (garbage.getData(), garbage.getSize());
            break;
        }
        default:
        {
            // The whole real block, wrapper trailer included, with some of the plug-in's text changed.
            bytes = valid;
            for (int i = 0; i < 8 && ownLength > 9; ++i)
                bytes[8 + (size_t) random.nextInt ((int) ownLength - 9)] = (char) random.nextInt (256);
            break;
        }
    }

    return bytes;
}
} // namespace

TEST (PluginStress, InstancesSurviveRandomRatesBlocksAutomationMidiAndStateBlocks)
{
    ASSERT_TRUE (HostedPlugin::bundle().isDirectory()) << HostedPlugin::bundle().getFullPathName();

    std::vector<std::unique_ptr<StressedInstance>> instances;
    juce::Random seeds (20261217);

    for (int i = 0; i < numInstances; ++i)
    {
        auto instance = std::make_unique<StressedInstance>();
        instance->random.setSeed (seeds.nextInt64());
        instance->plugin = HostedPlugin::create();
        ASSERT_NE (instance->plugin, nullptr);
        instance->parameters = HostedPlugin::ownParameters (*instance->plugin);
        instances.push_back (std::move (instance));
    }

    std::vector<juce::MemoryBlock> lastSaved (instances.size());
    int restoresWhileRendering = 0, damagedRestores = 0;

    for (int round = 0; round < numRounds; ++round)
    {
        // The message thread prepares every instance for a new rate and block size ...
        for (auto& instance : instances)
        {
            instance->maxBlockSize = randomMaxBlockSize (instance->random);
            instance->plugin->prepareToPlay (randomSampleRate (instance->random), instance->maxBlockSize);
        }

        // ... then, while they all render, saves, restores and damages their state.
        std::vector<std::thread> audioThreads;

        for (auto& instance : instances)
        {
            instance->rendering = true;
            audioThreads.emplace_back ([&instance = *instance]
                                       {
                renderRound (instance);
                instance.rendering = false; });
        }

        auto anyRendering = [&]
        {
            for (auto& instance : instances)
                if (instance->rendering)
                    return true;
            return false;
        };

        juce::Random stateRandom (round);

        while (anyRendering())
        {
            for (size_t i = 0; i < instances.size(); ++i)
            {
                auto& plugin = *instances[i]->plugin;
                juce::MemoryBlock saved;
                plugin.getStateInformation (saved);
                EXPECT_GT (saved.getSize(), 0u);

                switch (stateRandom.nextInt (3))
                {
                    case 0:
                        plugin.setStateInformation (saved.getData(), (int) saved.getSize());
                        lastSaved[i] = saved;
                        ++restoresWhileRendering;
                        break;
                    case 1:
                    {
                        const auto damaged = hostStateCarrying (damagedComponentState (stateRandom, componentState (saved)));
                        plugin.setStateInformation (damaged.getData(), (int) damaged.getSize());
                        ++damagedRestores;
                        break;
                    }
                    default:
                        if (! lastSaved[i].isEmpty())
                            plugin.setStateInformation (lastSaved[i].getData(), (int) lastSaved[i].getSize());
                        break;
                }
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        for (auto& thread : audioThreads)
            thread.join();

        for (auto& instance : instances)
            instance->plugin->releaseResources();
    }

    // The state calls really did overlap the rendering, many times over.
    EXPECT_GT (restoresWhileRendering, numRounds);
    EXPECT_GT (damagedRestores, numRounds);

    for (size_t i = 0; i < instances.size(); ++i)
    {
        auto& instance = *instances[i];
        SCOPED_TRACE ("instance " + std::to_string (i));
        EXPECT_EQ (instance.nonFiniteSamples.load(), 0);
        EXPECT_GT (instance.samplesRendered.load(), 0);

        // The state restored last reads back byte for byte.
        ASSERT_FALSE (lastSaved[i].isEmpty());
        instance.plugin->setStateInformation (lastSaved[i].getData(), (int) lastSaved[i].getSize());
        juce::MemoryBlock readBack;
        instance.plugin->getStateInformation (readBack);
        EXPECT_EQ (componentState (readBack), componentState (lastSaved[i]));
        EXPECT_EQ (readBack, lastSaved[i]);
    }
}

} // namespace zelvane
