#pragma once

#include "tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace zelvane
{

/** Equal-tempered frequency of a note for a reference pitch, without stretch. */
inline double equalTempered (int note, double referencePitch = 440.0)
{
    return referencePitch * std::pow (2.0, (note - 69) / 12.0);
}

/** Names a parameterised case after the table row's name. */
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& row)
{
    return row.param.name;
}

/** A folder of its own in the temporary directory, removed with everything in it. The name is unique
    across processes too: CTest runs test processes side by side. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("zelvane-tuning-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    /** Writes the bytes exactly as given (no line-end or encoding conversion). */
    juce::File write (const juce::String& fileName, const std::string& bytes) const
    {
        auto file = folder.getChildFile (fileName);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    const juce::File folder;
};

/** Loads keyboard-mapping text into the engine through a file, as the editor's dialog would. */
inline bool loadKbmText (TuningEngine& engine, const std::string& text)
{
    ScratchFolder scratch;
    return engine.loadKbmFile (scratch.write ("mapping.kbm", text));
}

/** The source tree's fixture folder for these tests. */
inline juce::File tuningFixture (const juce::String& fileName)
{
    return juce::File (ZELVANE_TEST_SOURCE_DIR).getChildFile ("tuning/scala/fixtures").getChildFile (fileName);
}

/** Everything a loader may change, to show that a refused file changed nothing. */
struct EngineSnapshot
{
    explicit EngineSnapshot (const TuningEngine& engine)
        : scale (engine.getScaleIntervals()),
          name (engine.getScaleName()),
          kbm (engine.exportKbm()),
          masterTune (engine.getMasterTune()),
          temperamentPreset (engine.getTemperamentPreset()),
          noteCount (engine.getNoteCount())
    {
        for (int note = 0; note < TuningEngine::numNotes; ++note)
            frequencies.push_back (engine.getFrequencyForNote (note));
    }

    bool operator== (const EngineSnapshot& other) const
    {
        return scale == other.scale && name == other.name && kbm == other.kbm
               && std::equal_to<double>() (masterTune, other.masterTune) && temperamentPreset == other.temperamentPreset
               && noteCount == other.noteCount && frequencies == other.frequencies;
    }

    ScaleIntervals scale;
    juce::String name;
    juce::String kbm;
    double masterTune;
    int temperamentPreset;
    int noteCount;
    std::vector<double> frequencies;
};

/** Loads each file into an engine prepared by setUp and expects a refusal that leaves the
    engine exactly as it was. */
inline void expectRefusalsChangeNothing (const std::vector<juce::File>& files,
                                         const std::function<void (TuningEngine&)>& setUp,
                                         bool (TuningEngine::*load) (const juce::File&))
{
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        TuningEngine engine;
        setUp (engine);
        const EngineSnapshot before (engine);

        EXPECT_FALSE ((engine.*load) (file));
        EXPECT_TRUE (EngineSnapshot (engine) == before);
    }
}

} // namespace zelvane
