#include "TuningEngine.h"

#include "ScalaFiles.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zelvane
{

namespace
{
struct TemperamentPreset
{
    const char* name;
    double degrees[12];
    double period;
};

const TemperamentPreset temperamentPresets[TuningEngine::numTemperamentPresets] = {
    { "Equal 12-TET", { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 }, 1200 },
    { "Pythagorean", { 0, 113.685, 203.91, 294.135, 407.82, 498.045, 611.73, 701.955, 815.64, 905.865, 996.09, 1109.775 }, 1200 },
    { "Zarlino (Just Major)", { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 1017.6, 1088.27 }, 1200 },
    { "Meantone (1/4 comma)", { 0, 76.05, 193.16, 310.26, 386.31, 503.42, 579.47, 696.58, 772.63, 889.74, 1006.84, 1082.89 }, 1200 },
    { "Werckmeister III", { 0, 90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18 }, 1200 },
    { "Kirnberger III", { 0, 90.18, 193.16, 294.13, 386.31, 498.04, 590.22, 696.58, 792.18, 889.74, 996.09, 1088.27 }, 1200 },
    { "Vallotti", { 0, 94.13, 196.09, 298.04, 392.18, 501.96, 592.18, 698.04, 796.09, 894.13, 1000, 1090.22 }, 1200 },
    { "Well Tempered", { 0, 94.135, 196.09, 298.045, 392.18, 500, 594.135, 698.045, 796.09, 894.135, 1000, 1092.18 }, 1200 },
    { "Just Intonation", { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 996.09, 1088.27 }, 1200 },
    { "Bohlen-Pierce", { 0, 146.3, 292.6, 438.9, 585.2, 731.5, 877.8, 1024.1, 1170.4, 1316.7, 1463, 1609.3 }, 1902 },
};

ScaleIntervals twelveToneEqualScale()
{
    ScaleIntervals scale;

    for (int i = 0; i <= 12; ++i)
        scale.push_back (100.0 * i);

    return scale;
}

int floorDiv (int value, int divisor) noexcept
{
    const int quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

int floorMod (int value, int divisor) noexcept
{
    return value - floorDiv (value, divisor) * divisor;
}

// Lists can briefly disagree in length while a degree edit is between its two locked
// steps; an index past the end then reads the last value.
double valueAt (const ScaleIntervals& list, int index) noexcept
{
    return list[(size_t) juce::jlimit (0, (int) list.size() - 1, index)];
}

double equalTemperedFrequency (int note, double masterTune, double stretch) noexcept
{
    return masterTune * std::pow (2.0, (note - 69) * stretch / 12.0);
}

/** The scale rotated by tonic scale degrees, so that the tonic's degree becomes 0. */
ScaleIntervals rotatedScale (const ScaleIntervals& scale, int tonic)
{
    if (scale.size() < 2 || tonic == 0)
        return scale;

    // The tonic counts scale degrees here, not semitones.
    const int degrees = (int) scale.size() - 1;
    const double period = scale.back();
    const int shift = floorMod (tonic, degrees);

    ScaleIntervals rotated (1, 0.0);

    for (int i = 1; i < degrees; ++i)
    {
        const int j = (shift + i) % degrees;
        rotated.push_back (scale[(size_t) j] + (j < shift ? period : 0.0) - scale[(size_t) shift]);
    }

    rotated.push_back (period);
    return rotated;
}

/** Any degree of a scale of at least two values in cents: degrees past the end (or below 0)
        count on into later (or earlier) periods, as Scala counts them. */
double degreeCents (const ScaleIntervals& scale, int degree) noexcept
{
    const int degrees = (int) scale.size() - 1;
    return floorDiv (degree, degrees) * scale.back() + valueAt (scale, floorMod (degree, degrees));
}

/** Cents of a note under a loaded mapping, relative to the degree 0 on the middle note;
        nothing for an unmapped key. */
std::optional<double> mappedCents (const KeyboardMapping& map, const ScaleIntervals& working, int note)
{
    const int steps = note - map.middleNote;

    // Map size 0: every key plays the next degree.
    if (map.mapSize < 1)
        return degreeCents (working, steps);

    const int repetition = floorDiv (steps, map.mapSize);
    const int key = floorMod (steps, map.mapSize);

    // Keys that a file leaves out at the end of its list are unmapped.
    const int entry = key < (int) map.mapping.size() ? map.mapping[(size_t) key] : -1;

    if (entry < 0)
        return std::nullopt;

    // One repetition moves by the pitch of the octave degree; 0 names the scale's own period.
    const double repetitionCents = map.octaveDegree >= 1 ? degreeCents (working, map.octaveDegree) : working.back();
    return repetition * repetitionCents + degreeCents (working, entry);
}

/** A note's pitch apart from the reference pitch and the stretch: which computation gives its
        frequency, and the numbers that computation needs. Host automation changes the reference
        pitch and the stretch (possibly on the audio thread); the rest changes on the message thread. */
struct NotePitch
{
    enum class Kind : int
    {
        equalTempered,
        scaleDegree,
        mapped
    };

    Kind kind = Kind::equalTempered;
    double offset = 0.0;             // scaleDegree: the tonic's semitones from A (tonic - 9)
    double cents = 0.0;              // scaleDegree: above the tonic's key; mapped: above the reference note
    double referenceFrequency = 0.0; // mapped: where the mapping's reference note sounds
};

double frequencyOf (const NotePitch& pitch, int note, double masterTune, double stretch) noexcept
{
    switch (pitch.kind)
    {
        case NotePitch::Kind::scaleDegree:
            return masterTune * std::pow (2.0, pitch.offset * stretch / 12.0)
                   * std::pow (2.0, pitch.cents * stretch / 1200.0);

        case NotePitch::Kind::mapped:
            // The reference note sounds at the mapping's frequency at the default reference
            // pitch; the reference pitch then fine-tunes every note by the same ratio.
            return pitch.referenceFrequency * (masterTune / defaultReferenceFrequency)
                   * std::pow (2.0, pitch.cents * stretch / 1200.0);

        case NotePitch::Kind::equalTempered:
            break;
    }

    return equalTemperedFrequency (note, masterTune, stretch);
}

/** The whole tuning computation, on values the caller holds, short of the reference pitch and
        the stretch. */
NotePitch notePitch (int note, const ScaleIntervals& scale, const ScaleIntervals& mode, const KeyboardMapping& map, int tonic)
{
    if (scale.size() < 2)
        return {};

    if (map.loaded && (note < map.firstNote || note > map.lastNote))
        return {};

    // A rotated list of fewer than two values (only possible mid-edit) has no degrees to
    // divide by, so the unrotated scale stands in.
    const auto& working = (tonic != 0 && mode.size() >= 2) ? mode : scale;

    if (! map.loaded)
    {
        // Degree 0 sits on the tonic's key above middle C, which keeps its equal-tempered pitch.
        const int degrees = (int) working.size() - 1;
        const int steps = note - (60 + tonic);
        const double cents = floorDiv (steps, degrees) * scale.back() + valueAt (scale, floorMod (steps, degrees));

        return { NotePitch::Kind::scaleDegree, (double) (tonic - 9), cents, 0.0 };
    }

    const auto cents = mappedCents (map, working, note);

    if (! cents.has_value())
        return {};

    // A usable mapping never has its reference on an unmapped key; degree 0 stands in.
    const double referenceCents = mappedCents (map, working, map.referenceNote).value_or (0.0);

    return { NotePitch::Kind::mapped, 0.0, *cents - referenceCents, map.referenceFrequency };
}

/** The unbent frequency of a note: the whole tuning computation, on values the caller holds. */
double noteFrequency (int note, const ScaleIntervals& scale, const ScaleIntervals& mode, const KeyboardMapping& map,
                      int tonic, double stretch, double masterTune)
{
    return frequencyOf (notePitch (note, scale, mode, map, tonic), note, masterTune, stretch);
}

// Frequencies a tuning may reach with any tonic, stretch and reference pitch must stay
// usable numbers: the extremes of the two settings bound every note's frequency.
constexpr float stretchExtremes[] { 0.95f, 1.25f };
constexpr double referencePitchExtremes[] { 400.0, 480.0 };

/** Why a scale is too large to take (empty when it is not). The degrees are the values after a
    leading 0, which setScale puts in front when it is missing. */
juce::String scaleSizeProblem (const ScaleIntervals& values, const juce::String& name)
{
    const auto hasLeadingZero = ! values.empty() && std::fpclassify (values.front()) == FP_ZERO;
    const auto degrees = values.size() - (hasLeadingZero ? 1u : 0u);

    if (degrees > (size_t) maxScaleDegrees)
        return "it has " + juce::String ((juce::int64) degrees) + " degrees, more than the " + juce::String (maxScaleDegrees)
               + " a scale may have";

    if (name.length() > maxScaleNameLength)
        return "its name of " + juce::String (name.length()) + " characters is longer than the "
               + juce::String (maxScaleNameLength) + " a scale's name may have";

    return {};
}

/** Logs why a file was refused, and hands the reason on to the caller. */
void refuse (const juce::String& what, const juce::File& file, const juce::String& problem, juce::String& reason)
{
    juce::Logger::writeToLog ("[TuningEngine] Refused " + what + " " + file.getFileName() + ": " + problem);
    reason = problem;
}

constexpr const char* missingFileReason = "there is no such file";

/** The name a pitch source other than the scale shows in place of the scale's; null for the scale. */
const char* fixedModeName (TuningMode mode) noexcept
{
    switch (mode)
    {
        case TuningMode::standard: return "12-TET Standard";
        case TuningMode::mtsEsp: return "MTS-ESP (Not Connected)";
        case TuningMode::scale: break;
    }

    return nullptr;
}
}

//==============================================================================
TuningEngine::TuningEngine()
{
    scaleIntervals = twelveToneEqualScale();
    modeIntervals = scaleIntervals;

    for (auto& bend : noteBends)
        bend.store (noBend, std::memory_order_relaxed);

    resetKeyboardMapping();
    rebuildFrequencyTable();
}

TuningEngine::~TuningEngine() = default;

//==============================================================================

double TuningEngine::getUnbentFrequencyForNote (int note) const noexcept
{
    return frequencyTable[(size_t) juce::jlimit (0, numNotes - 1, note)].load (std::memory_order_relaxed);
}

double TuningEngine::getFrequencyForNote (int note) const noexcept
{
    const auto index = (size_t) juce::jlimit (0, numNotes - 1, note);
    const double frequency = frequencyTable[index].load (std::memory_order_relaxed);
    const float bend = noteBends[index].load (std::memory_order_relaxed);

    if (bend < -1.0f || bend > 1.0f)
        return frequency;

    const float bendSemitones = bend * pitchBendRange.load (std::memory_order_relaxed);
    return frequency * std::pow (2.0, (double) bendSemitones / 12.0);
}

void TuningEngine::setNoteBend (int note, float bend) noexcept
{
    noteBends[(size_t) juce::jlimit (0, numNotes - 1, note)].store (juce::jlimit (-1.0f, 1.0f, bend),
                                                                    std::memory_order_relaxed);
}

void TuningEngine::clearNoteBend (int note) noexcept
{
    noteBends[(size_t) juce::jlimit (0, numNotes - 1, note)].store (noBend, std::memory_order_relaxed);
}

void TuningEngine::rebuildFrequencyTable()
{
    refreshPitchPlan();
    retuneFrequencyTable();
}

void TuningEngine::refreshPitchPlan()
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    const bool standard = tuningMode.load() == TuningMode::standard;
    const int currentTonic = tonic.load();

    planVersion.fetch_add (1);

    for (size_t note = 0; note < (size_t) numNotes; ++note)
    {
        const auto pitch = standard ? NotePitch {}
                                    : notePitch ((int) note, scaleIntervals, modeIntervals, keyboardMapping, currentTonic);
        planKinds[note].store ((int) pitch.kind, std::memory_order_relaxed);
        planOffsets[note].store (pitch.offset, std::memory_order_relaxed);
        planCents[note].store (pitch.cents, std::memory_order_relaxed);
        planReferences[note].store (pitch.referenceFrequency, std::memory_order_relaxed);
    }

    planVersion.fetch_add (1);
}

void TuningEngine::retuneFrequencyTable() noexcept
{
    // Two threads may retune at once (host automation on the audio thread, the page on the
    // message thread). Left alone, the slower one could store entries computed from the older
    // state after the faster one finished, leaving stale pitches behind. So one thread retunes
    // at a time, without ever waiting: a thread that finds a retune running leaves its request
    // behind, and the running retune repeats until no request came in while it worked.
    // Every step is sequentially consistent: the request count and the running flag are two
    // variables, and a finishing retune must not miss a request whose thread saw it still running.
    rebuildRequests.fetch_add (1);

    while (! rebuildRunning.test_and_set())
    {
        const auto requestsSeen = rebuildRequests.load();
        const auto planSeen = planVersion.load();
        const double reference = masterTune.load();
        const double stretch = octaveStretch.load();

        // The whole table is computed first and stored only when the plan stayed the same
        // meanwhile, so no entry mixes two plans. A plan that was being written, or changed, is
        // followed by its writer's own retune.
        std::array<double, numNotes> table;

        for (size_t note = 0; note < table.size(); ++note)
        {
            const NotePitch pitch { (NotePitch::Kind) planKinds[note].load (std::memory_order_relaxed),
                                    planOffsets[note].load (std::memory_order_relaxed),
                                    planCents[note].load (std::memory_order_relaxed),
                                    planReferences[note].load (std::memory_order_relaxed) };
            table[note] = frequencyOf (pitch, (int) note, reference, stretch);
        }

        // The plan's fields are read before the version is looked at again.
        std::atomic_thread_fence (std::memory_order_acquire);

        if ((planSeen & 1u) == 0 && planVersion.load() == planSeen)
            for (size_t note = 0; note < table.size(); ++note)
                frequencyTable[note].store (table[note], std::memory_order_relaxed);

        rebuildRunning.clear();

        if (rebuildRequests.load() == requestsSeen)
            return;
    }
}

double TuningEngine::computeNoteFrequency (int note)
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    return noteFrequency (note, scaleIntervals, modeIntervals, keyboardMapping, tonic.load(),
                          (double) octaveStretch.load(), masterTune.load());
}

bool TuningEngine::givesFiniteFrequencies (const ScaleIntervals& scale, const KeyboardMapping& mapping) const
{
    for (int candidateTonic = 0; candidateTonic <= 11; ++candidateTonic)
    {
        const auto mode = rotatedScale (scale, candidateTonic);

        for (int note = 0; note < numNotes; ++note)
            for (const auto stretch : stretchExtremes)
                for (const auto pitch : referencePitchExtremes)
                    if (! std::isnormal (noteFrequency (note, scale, mode, mapping, candidateTonic, (double) stretch, pitch)))
                        return false;
    }

    return true;
}

//==============================================================================
bool TuningEngine::setScale (const ScaleIntervals& values, const juce::String& name)
{
    // Every road into the scale (presets, saved states, the page, files) ends here. A value that
    // is not a number would make every frequency and every text written from the scale unreadable.
    if (! std::all_of (values.begin(), values.end(), [] (double cents)
                       { return std::isfinite (cents); }))
        return false;

    if (const auto problem = scaleSizeProblem (values, name); problem.isNotEmpty())
    {
        juce::Logger::writeToLog ("[TuningEngine] Refused scale \"" + name.substring (0, 64) + "\": " + problem);
        return false;
    }

    {
        const std::lock_guard<std::mutex> lock (scaleLock);
        scaleIntervals = values;

        // Anything but an exact zero gets a 0 in front.
        if (scaleIntervals.empty() || std::fpclassify (scaleIntervals.front()) != FP_ZERO)
            scaleIntervals.insert (scaleIntervals.begin(), 0.0);

        noteCount = (int) scaleIntervals.size() - 1;
        scaleName = name;
        modeIntervals = scaleIntervals;
    }

    if (const int currentTonic = tonic.load(); currentTonic != 0)
        rotateScaleToTonic (currentTonic);

    rebuildFrequencyTable();
    ++shownChanges;
    return true;
}

void TuningEngine::rotateScaleToTonic (int newTonic)
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    modeIntervals = rotatedScale (scaleIntervals, newTonic);
}

void TuningEngine::setTonic (int newTonic)
{
    newTonic = juce::jlimit (0, 11, newTonic);

    if (newTonic == tonic.load())
        return;

    tonic = newTonic;
    rotateScaleToTonic (newTonic);
    rebuildFrequencyTable();
    ++shownChanges;
}

bool TuningEngine::setScaleDegree (int index, double cents)
{
    if (! std::isfinite (cents))
        return false;

    {
        const std::lock_guard<std::mutex> lock (scaleLock);

        // Twelve values are eleven degrees and a period; such scales (like an empty one) are
        // first replaced by the 13-value equal-tempered scale, as the degree editor expects.
        if (scaleIntervals.size() < 2 || scaleIntervals.size() == 12)
        {
            scaleIntervals = twelveToneEqualScale();
            noteCount = 12;
            scaleName = "Custom";
        }

        if (index >= 0 && index < (int) scaleIntervals.size())
            scaleIntervals[(size_t) index] = cents;
    }

    if (const int currentTonic = tonic.load(); currentTonic != 0)
    {
        rotateScaleToTonic (currentTonic);
    }
    else
    {
        const std::lock_guard<std::mutex> lock (scaleLock);
        modeIntervals = scaleIntervals;
    }

    tuningMode = TuningMode::scale;
    rebuildFrequencyTable();
    ++shownChanges;
    return true;
}

void TuningEngine::enableScale()
{
    if (tuningMode.load() == TuningMode::scale)
        return;

    {
        const std::lock_guard<std::mutex> lock (scaleLock);

        if (scaleIntervals.size() < 2)
        {
            scaleIntervals = twelveToneEqualScale();
            noteCount = 12;
            scaleName = "Custom";
        }

        tuningMode = TuningMode::scale;
    }

    rebuildFrequencyTable();
    ++shownChanges;
}

void TuningEngine::loadTemperamentPreset (int index)
{
    temperamentPreset = index;

    if (index == customTemperamentIndex)
        return;

    if (index >= 0 && index < numTemperamentPresets)
    {
        const auto& preset = temperamentPresets[index];
        ScaleIntervals values (std::begin (preset.degrees), std::end (preset.degrees));
        values.push_back (preset.period);
        setScale (values, preset.name);
    }
    else
    {
        setScale ({ 1200.0 }, {});
    }

    tuningMode = TuningMode::scale;
}

void TuningEngine::resetKeyboardMapping()
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    auto& map = keyboardMapping;
    const int count = noteCount.load();

    map.mapSize = count > 0 ? count : 12;
    map.firstNote = 0;
    map.lastNote = 127;
    map.middleNote = 60;
    map.referenceNote = 69;
    map.referenceFrequency = defaultReferenceFrequency;
    map.octaveDegree = map.mapSize;
    map.mapping.clear();

    for (int i = 0; i < map.mapSize; ++i)
        map.mapping.push_back (i);

    map.loaded = false;
}

bool TuningEngine::setKeyboardMapping (const KeyboardMapping& mapping, juce::String* problem)
{
    auto candidate = mapping;
    candidate.loaded = true;
    auto reason = keyboardMappingProblem (candidate);

    if (reason.isEmpty() && isLinearStandardMapping (candidate))
    {
        resetKeyboardMapping();
        rebuildFrequencyTable();
        return true;
    }

    if (reason.isEmpty() && ! givesFiniteFrequencies (getScaleIntervals(), candidate))
        reason = "with the current scale it gives some note no finite frequency";

    if (reason.isNotEmpty())
    {
        if (problem != nullptr)
            *problem = reason;

        return false;
    }

    {
        const std::lock_guard<std::mutex> lock (scaleLock);
        keyboardMapping = std::move (candidate);
    }

    rebuildFrequencyTable();
    return true;
}

KeyboardMapping TuningEngine::getKeyboardMapping() const
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    return keyboardMapping;
}

//==============================================================================
void TuningEngine::setMasterTune (double hz)
{
    const double clamped = juce::jlimit (400.0, 480.0, hz);

    // Changes of 0.01 Hz and less are ignored, so that the host parameter and the page
    // writing the same pitch do not rebuild the table twice.
    if (std::abs (clamped - masterTune.load()) > 0.01)
    {
        masterTune = clamped;
        retuneFrequencyTable();
    }
}

void TuningEngine::setOctaveStretch (float factor)
{
    const float clamped = juce::jlimit (0.95f, 1.25f, factor);

    if (std::abs (clamped - octaveStretch.load()) > 0.001f)
    {
        octaveStretch = clamped;
        retuneFrequencyTable();
    }
}

void TuningEngine::setPitchBendRange (float semitones)
{
    pitchBendRange = juce::jlimit (1.0f, 48.0f, semitones);
}

juce::String TuningEngine::getScaleName() const
{
    if (const auto* fixed = fixedModeName (tuningMode.load()))
        return fixed;

    // The name is replaced under the lock (possibly by automation on another thread), so it
    // is copied under the lock too.
    const std::lock_guard<std::mutex> lock (scaleLock);
    return scaleName;
}

ScaleIntervals TuningEngine::getScaleIntervals() const
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    return scaleIntervals;
}

TuningSnapshot TuningEngine::getSnapshot() const
{
    TuningSnapshot snapshot;
    const std::lock_guard<std::mutex> lock (scaleLock);
    const auto* fixed = fixedModeName (tuningMode.load());

    snapshot.scale = scaleIntervals;
    snapshot.name = fixed != nullptr ? juce::String (fixed) : scaleName;
    snapshot.noteCount = noteCount.load();
    snapshot.tonic = tonic.load();
    snapshot.keyboardMapping = keyboardMapping;
    snapshot.masterTune = masterTune.load();
    snapshot.octaveStretch = octaveStretch.load();
    return snapshot;
}

//==============================================================================
bool TuningEngine::loadSclFile (const juce::File& file)
{
    juce::String reason;
    return loadSclFileWithReason (file, reason);
}

bool TuningEngine::loadSclFileWithReason (const juce::File& file, juce::String& reason)
{
    const auto lines = readTuningFileLines (file);

    if (! lines.has_value())
    {
        reason = missingFileReason;
        return false;
    }

    const auto contents = parseSclLines (*lines);

    if (contents.problem.isNotEmpty() || contents.pitches.empty())
    {
        refuse ("Scala file", file, contents.problem.isNotEmpty() ? contents.problem : "it holds no pitch", reason);
        return false;
    }

    ScaleIntervals scale { 0.0 };
    scale.insert (scale.end(), contents.pitches.begin(), contents.pitches.end());
    const auto name = contents.description.isNotEmpty() ? contents.description : scaleNameFromFileName (file);

    if (const auto problem = scaleSizeProblem (scale, name); problem.isNotEmpty())
    {
        refuse ("Scala file", file, problem, reason);
        return false;
    }

    if (! givesFiniteFrequencies (scale, getKeyboardMapping()))
    {
        refuse ("Scala file", file, "its pitches give some note no finite frequency", reason);
        return false;
    }

    setScale (scale, name);
    enableScale();
    temperamentPreset = customTemperamentIndex;
    return true;
}

double TuningEngine::parseSclPitch (const juce::String& line)
{
    return parseScalaPitchLine (line);
}

juce::String TuningEngine::exportScl() const
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    return writeSclText (scaleName, noteCount.load(), scaleIntervals);
}

bool TuningEngine::loadKbmFile (const juce::File& file)
{
    juce::String reason;
    return loadKbmFileWithReason (file, reason);
}

bool TuningEngine::loadKbmFileWithReason (const juce::File& file, juce::String& reason)
{
    const auto lines = readTuningFileLines (file);

    if (! lines.has_value())
    {
        reason = missingFileReason;
        return false;
    }

    const auto contents = parseKbmLines (*lines);
    auto problem = contents.problem;

    if (problem.isEmpty() && setKeyboardMapping (contents.mapping, &problem))
        return true;

    refuse ("keyboard mapping", file, problem, reason);
    return false;
}

juce::String TuningEngine::exportKbm() const
{
    const std::lock_guard<std::mutex> lock (scaleLock);
    const auto& map = keyboardMapping;

    // The frequency the reference note actually sounds at; without a mapping that is A4's.
    const double referencePitch = map.loaded ? map.referenceFrequency * masterTune.load() / defaultReferenceFrequency
                                             : masterTune.load();
    return writeKbmText (scaleName, map, referencePitch, (int) scaleIntervals.size() - 1);
}

} // namespace zelvane
