#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "presets/PresetManager.h"
#include "processor/OutputStage.h"
#include "processor/PageNoteQueue.h"
#include "processor/ParameterCatalogue.h"
#include "synth/BellSynthesiser.h"
#include "tuning/TuningEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zelvane
{

/** The Zelvane plug-in instance: sixteen bell voices, a tuning engine, presets and the output stage
    (soft clip, optional one-pole low-pass, reverb) that the host drives block by block. */
class ZelvaneAudioProcessor : public juce::AudioProcessor
{
public:
    /** The bell voices the synthesiser plays. */
    static constexpr int numVoices = 16;

    /** The 45 parameter IDs in host order. */
    static constexpr auto& parameterIDs = zelvane::parameterIDs;

    /** Element and attribute names a restored state may hold. Zelvane writes about 140 (two
        attributes on each parameter's element); each new name costs JUCE's XML reader a move of
        all the names its global pool holds, so hundreds of thousands of them take minutes. */
    static constexpr int maxStateNames = 4096;

    /** The most work that references in a restored state's attribute values may cost the XML
        reader, in bytes it measures and copies again (a fraction of a second). The quotes of
        the tuning's JSON cost about 100 MB in the largest state Zelvane writes (a name of quotes
        after a scale of the most degrees); the line ends of an older state's multi-line JSON are
        read as the characters they stand for and cost nothing. */
    static constexpr double maxStateReferenceBytes = 1.0e9;

    ZelvaneAudioProcessor();
    ~ZelvaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The 45 host parameters in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The custom tuning (scale, name, tonic) as stored in presets and in the plug-in state. */
    juce::var getCustomState();
    void setCustomState (const juce::var& state);

    /** Writes the factory presets unless some are installed already. */
    void createFactoryPresets();

    //==============================================================================
    // What the editor reaches: its relays, native functions and timer use the processor only
    // through these. Calls marked "any thread" take no lock and allocate nothing, so the audio
    // thread may make them as well; the others belong to the message thread.

    /** The host parameters, which the page's relays are attached to. Message thread (the host's
        own parameter calls go through the framework). */
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    /** The tuning that the page's tuning functions read and change. Message thread; the engine
        says itself which of its calls other threads may make. */
    TuningEngine& getTuningEngine() noexcept { return tuningEngine; }

    /** The preset store behind the page's preset browser. Message thread only. */
    PresetManager& getPresetManager() noexcept { return presetManager; }

    /** A channel's meter level (0 left, 1 right): the block peaks, falling by 0.85 a block. Any thread. */
    float getMeterLevel (int channel) const noexcept;

    /** The held notes: bit n of word 0 is note n, bit n of word 1 is note 64 + n. Any thread. */
    std::uint64_t getHeldNoteMask (int word) const noexcept;

    /** Sets or clears one note's held bit; safe against a concurrent change of any other bit.
        Any thread. */
    void setNoteHeld (int note, bool held) noexcept;

    /** Queues a note-on (velocity 0 < v <= 1) or note-off of the page keyboard on MIDI channel 1;
        the audio thread plays it at the start of its next block, so that only the audio thread
        starts and ends notes. Message thread. */
    void queuePageNoteOn (int note, float velocity);
    void queuePageNoteOff (int note);

    /** Fills two parallel lists with the notes of the voices that sounded at the end of the last
        block and their current frequencies. Message thread. */
    void getActiveNotes (std::vector<int>& notes, std::vector<double>& frequencies);

private:
    // Held by the destructor when the host deletes the instance on a thread that is not the message
    // thread. Declared ahead of every other member, so it is let go only after all of them are gone.
    juce::MessageManager::Lock messageThreadLock;

    // The tests' and benchmarks' way to the state below (tests/support/ProcessorTestAccess.h).
    friend struct ProcessorTestAccess;

    std::array<std::atomic<float>, 2> meterLevels {};
    std::array<std::atomic<std::uint64_t>, 2> heldNoteMasks {};
    BellSynthesiser synth;
    OutputStage outputStage;
    TuningEngine tuningEngine;

    // The synthesiser's bell voices, typed, listed once when they are made (the synthesiser owns
    // them). Tests that give the synthesiser voices of their own empty the list first. Filled in
    // the constructor; the audio thread only walks it.
    std::vector<BellVoice*> bellVoices;

    /** The page keyboard's notes: queued from the message thread, started by the audio thread at
        the start of the next block, so that only the audio thread starts and renders notes. */
    PageNoteQueue pageNotes;

    void updateMeters (const juce::AudioBuffer<float>& buffer) noexcept;
    void publishSoundingNotes() noexcept;
    void loadPendingTemperament();
    void changeTemperament (int index);

    /** Hands one host parameter's changes to the processor: one route per parameter that acts
        as it changes rather than at the next block, so that nothing on the way compares IDs. */
    struct ParameterRoute final : juce::AudioProcessorValueTreeState::Listener
    {
        using Action = void (*) (ZelvaneAudioProcessor&, float);

        ZelvaneAudioProcessor* processor = nullptr;
        Action action = nullptr;
        ParameterHandle parameter {};

        void parameterChanged (const juce::String&, float newValue) override { action (*processor, newValue); }
    };

    /** The tuning parameters' routes to the engine, listening from construction to destruction. */
    std::array<ParameterRoute, 4> tuningRoutes;
    void attachTuningRoutes();
    void detachTuningRoutes();

    /** Runs a callback once on the message thread each time it is asked to, and only then. */
    struct MessageThreadHandOver : juce::AsyncUpdater
    {
        std::function<void()> callback;
        void handleAsyncUpdate() override { callback(); }
    };

    // A temperament change that arrived on a thread other than the message thread (host automation
    // on the audio thread): loading a scale allocates and takes the tuning engine's lock, so it is
    // noted here and loaded on the message thread, or first thing by a state or preset save or load.
    // Only a change posts a message: a timer polling for one would keep a message of this plug-in
    // queued all its life, and Linux hosts can trip over such a message when they delete an instance.
    static constexpr int noPendingTemperament = -1;
    std::atomic<int> pendingTemperament { noPendingTemperament };
    MessageThreadHandOver temperamentHandOver;

    std::array<std::atomic<float>*, (size_t) numParameters> parameterHandles {};
    ParameterSnapshot blockParameters {}; // the handles' values, read at the start of each block

    // The note of each voice (-1 when silent) at the end of the last block, for the editor.
    static constexpr int maxListedVoices = 64;
    std::array<std::atomic<int>, maxListedVoices> soundingNotes {};
    std::atomic<int> numListedVoices { 0 };

    juce::AudioProcessorValueTreeState parameters;
    PresetManager presetManager { &parameters, getName(), "Default" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZelvaneAudioProcessor)
};

} // namespace zelvane
