#include "processor/ZelvaneAudioProcessor.h"
#include "editor/ZelvaneAudioProcessorEditor.h"
#include "synth/BellSound.h"
#include "synth/BellVoice.h"

#include <cmath>

namespace zelvane
{

namespace
{
constexpr float meterFallPerBlock = 0.85f;

// Where the voices' random sequences start (humanize, partial spreads, shimmer phases).
constexpr juce::int64 voiceSeedBase = 0x5a656c76;
constexpr juce::int64 shimmerSeedBase = 0x42656c6c;

float blockPeak (const juce::AudioBuffer<float>& buffer, int channel) noexcept
{
    if (channel >= buffer.getNumChannels() || buffer.getNumSamples() == 0)
        return 0.0f;

    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}

// The parameters the output stage reads after the voices.
constexpr auto lpFilterEnabled = parameterHandle ("lpFilterEnabled");
constexpr auto lpFilterCutoff = parameterHandle ("lpFilterCutoff");
constexpr auto reverbMix = parameterHandle ("reverbMix");
} // namespace

ZelvaneAudioProcessor::ZelvaneAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    // Voices: the bell voices tuned by this processor's engine, and the one sound they play.
    bellVoices.reserve ((size_t) numVoices);

    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = new BellVoice (&tuningEngine);
        // Fixed seeds, one pair per voice: the same project renders the same bells at every bounce,
        // while every note still draws anew.
        voice->getOwnRandomSource().setSeeds (voiceSeedBase + i, shimmerSeedBase + i);
        synth.addVoice (voice);
        bellVoices.push_back (voice);
    }

    synth.addSound (new BellSound());

    attachTuningRoutes();

    presetManager.setCustomStateCallbacks ([this]
                                           { return getCustomState(); },
                                           [this] (const juce::var& state)
                                           { setCustomState (state); });
    createFactoryPresets();

    temperamentHandOver.callback = [this]
    { loadPendingTemperament(); };
}

ZelvaneAudioProcessor::~ZelvaneAudioProcessor()
{
    // On Linux the plug-in's copy of JUCE serves its timers on a message thread of its own, while a
    // host may delete the instance on its own message thread. The parameter tree's flush timer
    // could then be running, or restart itself, while the tree is taken apart. Holding the message
    // thread until every member is gone keeps the timers out (nothing is dispatched meanwhile).
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && ! messageManager->currentThreadHasLockedMessageManager())
        messageThreadLock.enter();

    temperamentHandOver.cancelPendingUpdate();

    detachTuningRoutes();
}

const juce::String ZelvaneAudioProcessor::getName() const { return "Zelvane"; }

juce::AudioProcessorValueTreeState::ParameterLayout ZelvaneAudioProcessor::createParameterLayout()
{
    return makeParameterLayout();
}

void ZelvaneAudioProcessor::createFactoryPresets()
{
    // Once any category folder holds a preset, the files are the truth: deleted or edited
    // factory presets stay as the user left them.
    if (! presetManager.hasFactoryPresets())
        presetManager.installFactoryPresets (makeFactoryPresets());
}

void ZelvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    outputStage.prepare ({ sampleRate, (juce::uint32) juce::jmax (0, maximumExpectedSamplesPerBlock),
                           (juce::uint32) getTotalNumOutputChannels() });

    synth.setCurrentPlaybackSampleRate (sampleRate);

    // Voices: the strike filters follow the host's rate.
    for (auto* voice : bellVoices)
        voice->prepare (sampleRate);

    for (size_t i = 0; i < parameterHandles.size(); ++i)
        parameterHandles[i] = parameters.getRawParameterValue (parameterIDs[i]);
}

void ZelvaneAudioProcessor::releaseResources()
{
    outputStage.reset();
}

void ZelvaneAudioProcessor::setNoteHeld (int note, bool held) noexcept
{
    if (note < 0 || note > 127)
        return;

    auto& word = heldNoteMasks[note < 64 ? 0u : 1u];
    const auto bit = std::uint64_t { 1 } << (note & 63);
    auto expected = word.load();

    while (! word.compare_exchange_weak (expected, held ? (expected | bit) : (expected & ~bit)))
    {
    }
}

float ZelvaneAudioProcessor::getMeterLevel (int channel) const noexcept
{
    return channel == 0 || channel == 1 ? meterLevels[(size_t) channel].load() : 0.0f;
}

std::uint64_t ZelvaneAudioProcessor::getHeldNoteMask (int word) const noexcept
{
    return word == 0 || word == 1 ? heldNoteMasks[(size_t) word].load() : 0;
}

void ZelvaneAudioProcessor::queuePageNoteOn (int note, float velocity)
{
    // A note-on's velocity as MIDI carries it; 0 would be a release.
    pageNotes.push (note, juce::jmax ((juce::uint8) 1, juce::MidiMessage::floatValueToMidiByte (velocity)));
}

void ZelvaneAudioProcessor::queuePageNoteOff (int note)
{
    pageNotes.push (note, 0);
}

void ZelvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    // The framework prepares before the first block; a host that does not gets silence, not a crash.
    if (parameterHandles[0] == nullptr)
        return;

    // Voices: every parameter is read once, and the voices' settings made from the values are
    // copied into each. Only this thread starts notes (the page keyboard's notes come through
    // pageNotes below), so the settings a note start reads are not written anywhere else.
    for (size_t i = 0; i < blockParameters.size(); ++i)
        blockParameters[i] = parameterHandles[i]->load();

    const auto settings = makeBellSettings (blockParameters);

    for (auto* voice : bellVoices)
        voice->setParameters (settings);

    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto status = metadata.data[0] & 0xF0;
        const int note = metadata.data[1];
        const auto velocity = metadata.data[2];

        if (status == 0x90 && velocity != 0)
            setNoteHeld (note, true);
        else if (status == 0x80 || status == 0x90)
            setNoteHeld (note, false);
    }

    // The page keyboard's notes since the last block start this one, in the order played, on
    // MIDI channel 1. They go to the synthesiser directly rather than into a copy of the host's
    // events, which could need more room than any buffer made in advance.
    if (buffer.getNumSamples() > 0)
        pageNotes.takeAll ([this] (int note, juce::uint8 velocity)
                           {
            if (velocity > 0)
                synth.noteOn (1, note, (float) velocity * (1.0f / 127.0f));
            else
                synth.noteOff (1, note, 0.0f, true); });

    synth.renderNextBlock (buffer, midiMessages, 0, buffer.getNumSamples());
    publishSoundingNotes();

    outputStage.process (buffer, midiMessages,
                         { lpFilterEnabled.in (blockParameters) > 0.5f, lpFilterCutoff.in (blockParameters),
                           reverbMix.in (blockParameters) });
    updateMeters (buffer);
}

void ZelvaneAudioProcessor::publishSoundingNotes() noexcept
{
    const int numListed = juce::jmin (synth.getNumVoices(), maxListedVoices);

    for (int i = 0; i < numListed; ++i)
    {
        auto* voice = synth.getVoice (i);
        soundingNotes[(size_t) i].store (voice != nullptr && voice->isVoiceActive() ? voice->getCurrentlyPlayingNote() : -1);
    }

    numListedVoices.store (numListed);
}

void ZelvaneAudioProcessor::updateMeters (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
    {
        auto& level = meterLevels[(size_t) channel];
        level.store (juce::jmax (blockPeak (buffer, channel), level.load() * meterFallPerBlock));
    }
}

double ZelvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZelvaneAudioProcessor::acceptsMidi() const { return true; }
bool ZelvaneAudioProcessor::producesMidi() const { return false; }
int ZelvaneAudioProcessor::getNumPrograms() { return 1; }
int ZelvaneAudioProcessor::getCurrentProgram() { return 0; }
void ZelvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String ZelvaneAudioProcessor::getProgramName (int) { return {}; }
void ZelvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

void ZelvaneAudioProcessor::attachTuningRoutes()
{
    // The tuning parameters reach the engine as they change (the page's tuning view and the
    // voices' frequencies follow at once), not with the next block.
    struct Row
    {
        ParameterHandle parameter;
        ParameterRoute::Action action;
    };

    static constexpr Row rows[] {
        { parameterHandle ("tuning_masterTune"), [] (ZelvaneAudioProcessor& p, float value)
          { p.tuningEngine.setMasterTune (static_cast<double> (value)); } },
        { parameterHandle ("tuning_octaveStretch"), [] (ZelvaneAudioProcessor& p, float value)
          { p.tuningEngine.setOctaveStretch (value); } },
        { parameterHandle ("tuning_pitchBendRange"), [] (ZelvaneAudioProcessor& p, float value)
          { p.tuningEngine.setPitchBendRange (value); } },
        { parameterHandle ("tuning_temperamentPreset"), [] (ZelvaneAudioProcessor& p, float value)
          { p.changeTemperament (static_cast<int> (value)); } },
    };
    static_assert (std::size (rows) == std::tuple_size_v<decltype (tuningRoutes)>, "one route per row");

    for (size_t i = 0; i < tuningRoutes.size(); ++i)
    {
        tuningRoutes[i].processor = this;
        tuningRoutes[i].action = rows[i].action;
        tuningRoutes[i].parameter = rows[i].parameter;
        parameters.addParameterListener (rows[i].parameter.id(), &tuningRoutes[i]);
    }
}

void ZelvaneAudioProcessor::detachTuningRoutes()
{
    for (auto& route : tuningRoutes)
        parameters.removeParameterListener (route.parameter.id(), &route);
}

void ZelvaneAudioProcessor::changeTemperament (int index)
{
    // On the message thread (the page, a preset, most hosts' state calls) the scale loads at
    // once; from any other thread, the audio thread above all, it is handed over.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        pendingTemperament.store (noPendingTemperament);
        tuningEngine.loadTemperamentPreset (index);
    }
    else
    {
        // Posting the hand-over takes the framework's message-queue lock for a short append,
        // may allocate that queue's small array and makes one system call to wake the message
        // thread. That is paid once per change still waiting to load, never per block, and the
        // host rarely automates the temperament; it loads with no added wait.
        pendingTemperament.store (index);
        temperamentHandOver.triggerAsyncUpdate();
    }
}

void ZelvaneAudioProcessor::loadPendingTemperament()
{
    if (const auto index = pendingTemperament.exchange (noPendingTemperament); index != noPendingTemperament)
        tuningEngine.loadTemperamentPreset (index);
}

void ZelvaneAudioProcessor::getActiveNotes (std::vector<int>& notes, std::vector<double>& frequencies)
{
    notes.clear();
    frequencies.clear();

    // Voices start and end on the audio thread, which lists them at the end of every block.
    const int numListed = numListedVoices.load();

    for (int i = 0; i < numListed; ++i)
        if (const int note = soundingNotes[(size_t) i].load(); note >= 0)
            notes.push_back (note);

    frequencies.reserve (notes.size());

    for (const auto note : notes)
        frequencies.push_back (tuningEngine.getFrequencyForNote (note));
}

juce::AudioProcessorEditor* ZelvaneAudioProcessor::createEditor() { return new ZelvaneAudioProcessorEditor (*this); }
bool ZelvaneAudioProcessor::hasEditor() const { return true; }

} // namespace zelvane

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zelvane::ZelvaneAudioProcessor();
}
