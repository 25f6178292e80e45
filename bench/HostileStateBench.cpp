// Restoring states that a hostile or careless host may hand over, against restoring the state a
// fresh processor writes ("Default"): a scale of 100,000 degrees stored as the tuning's JSON
// once was (multi-line, so every line end is a character reference), a 10 MB state whose root
// carries 800,000 attributes, and a state whose tuning text holds 1.7 million character
// references; and the largest state that Zelvane itself writes. Each case restores into the same
// processor; "vs_default_ms" is how much longer it takes than the default state's restore in the
// same run.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace zelvane
{

namespace
{
using namespace bench;

/** A state block around the given XML text, as copyXmlToBinary lays it out. */
juce::MemoryBlock blockOfText (const std::string& xmlText)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xmlText.size());
    block.append (&length, 4);
    block.append (xmlText.data(), xmlText.size());
    block.append ("", 1);
    return block;
}

std::string defaultStateText()
{
    ZelvaneAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** The default state with its tuning's JSON replaced by the given (unescaped) text. */
std::string withTuningText (const juce::String& json)
{
    const auto xml = juce::parseXML (juce::String (defaultStateText()));
    xml->getChildByName ("CustomState")->setAttribute ("data", json);
    return xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}

std::string hundredThousandDegreeScale()
{
    juce::Array<juce::var> intervals;
    for (int i = 0; i <= 100000; ++i)
        intervals.add (1200.0 * i / 100000.0);

    auto* object = new juce::DynamicObject();
    object->setProperty ("intervals", intervals);
    object->setProperty ("scaleName", "Huge");
    object->setProperty ("tonic", 0);
    // The multi-line form: a line end (two character references) per value.
    return withTuningText (juce::JSON::toString (juce::var (object)));
}

std::string eightHundredThousandAttributes()
{
    auto text = defaultStateText();
    std::string attributes;
    attributes.reserve (10'500'000);

    for (int i = 0; i < 800000; ++i)
        attributes += " a" + std::to_string (i) + "=\"" + std::to_string (i % 1000) + "\"";

    const auto root = text.find ("<Parameters") + std::string ("<Parameters").size();
    return text.insert (root, attributes);
}

std::string manyCharacterReferences()
{
    // JSON allows white space between its tokens: 1.7 million line feeds ahead of the object.
    auto text = withTuningText ("{\"intervals\": [0, 1200], \"scaleName\": \"Refs\", \"tonic\": 0}");
    std::string references;
    references.reserve (1'700'000 * 5);

    for (int i = 0; i < 1'700'000; ++i)
        references += "&#10;";

    const auto data = text.find ("data=\"") + std::string ("data=\"").size();
    return text.insert (data, references);
}

/** The largest state Zelvane writes: a scale of the most degrees with long decimals, a name of
    the most quotes, and a keyboard mapping of the largest map size. */
std::string largestWritten()
{
    ZelvaneAudioProcessor processor;
    auto& engine = processor.getTuningEngine();
    ScaleIntervals scale { 0.0 };

    for (int i = 1; i <= maxScaleDegrees; ++i)
        scale.push_back (100.0 + 1099.0 * i / maxScaleDegrees + 0.123456789012345);

    engine.setScale (scale, juce::String::repeatedString ("\"", maxScaleNameLength));

    KeyboardMapping mapping;
    mapping.mapSize = 65536;
    mapping.octaveDegree = maxScaleDegrees;
    mapping.mapping.assign ((size_t) mapping.mapSize, -2147483647 - 1);
    mapping.mapping[9] = 9;
    engine.setKeyboardMapping (mapping);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

double secondsToRestore (ZelvaneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    const auto start = std::chrono::steady_clock::now();
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void restore (benchmark::State& state, std::string (*makeText)())
{
    const auto block = blockOfText (makeText());
    const auto defaultBlock = blockOfText (defaultStateText());
    ZelvaneAudioProcessor processor;
    double seconds = 0.0, defaultSeconds = 0.0;

    for (auto _ : state)
    {
        seconds += secondsToRestore (processor, block);

        state.PauseTiming();
        defaultSeconds += secondsToRestore (processor, defaultBlock);
        state.ResumeTiming();
    }

    const auto iterations = (double) state.iterations();
    state.counters["state_MB"] = (double) block.getSize() / 1.0e6;
    state.counters["vs_default_ms"] = 1000.0 * (seconds - defaultSeconds) / iterations;
}

std::string defaultState() { return defaultStateText(); }
}

BENCHMARK_CAPTURE (restore, Default, defaultState)->Name ("StateRestore/Default")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, LargestWritten, largestWritten)->Name ("StateRestore/LargestWritten")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, Scale100000Degrees, hundredThousandDegreeScale)
    ->Name ("StateRestore/Scale100000Degrees")
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, Attributes800000, eightHundredThousandAttributes)
    ->Name ("StateRestore/Attributes800000")
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, CharacterReferences1700000, manyCharacterReferences)
    ->Name ("StateRestore/CharacterReferences1700000")
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

} // namespace zelvane
