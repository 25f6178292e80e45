/*
 * Builds a list of built-in tunings the first time it is asked for, then serves that same list
 * read-only. getEmbeddedTuningLibrary calls buildEmbeddedTuningLibrary, which fills the
 * program-wide vector entry by entry and sets a flag only at the end; every later call sees the
 * flag and returns at once. Each entry keeps its degrees without the period and its period in
 * cents apart, and equal divisions reach that form through equalSteps. findEmbeddedTuning searches
 * the built list by id, and getEmbeddedTuningCategoryNames lists the five category labels the
 * entries use.
 */
#include "TuningLibrary.h"

#include "ScaleGenerators.h"

namespace zelvane
{

namespace
{
// Program-wide storage; destroyed at exit. The flag is set only after the last entry is in
// place, so a build interrupted by an allocation failure is redone from scratch next time.
std::vector<EmbeddedTuning> embeddedTuningLibrary;
// Set only by the last statement of buildEmbeddedTuningLibrary, so it is false both before any
// build and after a build that stopped part-way.
bool embeddedTuningLibraryBuilt = false;

// The same five labels are attached to the entries and returned by getEmbeddedTuningCategoryNames,
// so grouping by category and listing the categories stay in step.
constexpr const char* categoryHistorical = "Historical";
constexpr const char* categoryJust = "Just Intonation";
constexpr const char* categoryEqual = "Equal Divisions";
constexpr const char* categoryNonOctave = "Non-Octave";
constexpr const char* categoryWorld = "World";

// The degrees of an equal division, without the period (the entry stores that apart).
std::vector<double> equalSteps (int divisions, double periodCents)
{
    // pop_back drops the last value, the period, because the entry carries the period separately
    // in periodCents.
    auto degrees = makeEqualDivisionScale (divisions, periodCents);
    degrees.pop_back();
    return degrees;
}

void addEntry (const char* id, const char* name, const char* category, const char* description,
               std::vector<double> degreeCents, double periodCents)
{
    // Each entry is appended in the order the calls are written, and that order is the order the
    // library returns.
    embeddedTuningLibrary.push_back ({ id, name, category, description, std::move (degreeCents), periodCents });
}

void addEqualDivisionEntry (const char* id, const char* name, const char* description, int divisions)
{
    // Every entry made here uses a 1200-cent period; the non-octave and world divisions call
    // equalSteps directly so they can choose their own period.
    addEntry (id, name, categoryEqual, description, equalSteps (divisions, 1200.0), 1200.0);
}
}

void buildEmbeddedTuningLibrary()
{
    // After a complete build the vector is never touched again, so pointers handed out by
    // findEmbeddedTuning keep pointing at the same entries.
    if (embeddedTuningLibraryBuilt)
        return;

    // Throws away whatever an interrupted earlier attempt appended, so no entry appears twice.
    embeddedTuningLibrary.clear();
    // 24 is the exact entry count: 5 historical, 4 just, 6 equal divisions, 4 non-octave and 5
    // world. The build therefore appends without reallocating.
    embeddedTuningLibrary.reserve (24);

    addEntry ("historical/young1799", "Young 1799", categoryHistorical,
              "Thomas Young's well-temperament from 1799, balanced for all keys.",
              { 0, 93.9, 195.8, 297.8, 391.7, 499.6, 591.7, 697.6, 795.8, 893.7, 999.6, 1091.7 }, 1200.0);
    addEntry ("historical/neidhardt", "Neidhardt III", categoryHistorical,
              "Johann Georg Neidhardt's circulating temperament of 1724, popular in Germany.",
              { 0, 94.1, 196.1, 296.1, 392.2, 498, 592.2, 698, 796.1, 894.1, 996.1, 1092.2 }, 1200.0);
    addEntry ("historical/kellner", "Kellner Bach", categoryHistorical,
              "Herbert Anton Kellner's 1975 reconstruction of Bach's tuning.",
              { 0, 90.2, 194.5, 294.1, 386.3, 498, 588.3, 696.1, 792.2, 890.2, 996.1, 1088.3 }, 1200.0);
    addEntry ("historical/lehman", "Bach/Lehman", categoryHistorical,
              "Bradley Lehman's 2005 interpretation of Bach's WTC tuning.",
              { 0, 98, 196.1, 298, 392.2, 502, 596.1, 698, 796.1, 894.1, 1000, 1094.1 }, 1200.0);
    addEntry ("historical/valotti", "Valotti", categoryHistorical,
              "Francesco Antonio Vallotti's temperament of about 1754, with smooth modulations.",
              { 0, 94.1, 196.1, 298, 392.2, 502, 592.2, 698, 796.1, 894.1, 1000, 1090.2 }, 1200.0);

    addEntry ("just/ptolemy", "Ptolemy Intense Diatonic", categoryJust,
              "Ancient Greek tuning by Claudius Ptolemy, with pure fifths and thirds on the white keys.",
              { 0, 111.7, 203.9, 315.6, 386.3, 498, 609.8, 702, 813.7, 884.4, 1017.6, 1088.3 }, 1200.0);
    addEntry ("just/5limit", "5-Limit JI", categoryJust,
              "5-limit just intonation. Pure major and minor triads in C.",
              { 0, 111.7, 203.9, 315.6, 386.3, 498, 582.5, 702, 813.7, 884.4, 1017.6, 1088.3 }, 1200.0);
    addEntry ("just/7limit", "7-Limit JI", categoryJust,
              "7-limit just intonation. Includes septimal minor 7th (7/4).",
              { 0, 111.7, 203.9, 315.6, 386.3, 498, 582.5, 702, 813.7, 884.4, 968.8, 1088.3 }, 1200.0);
    // Named after the 43-tone scale, but the 41 pitches below are what the table holds.
    addEntry ("just/partch43", "Partch 43-Tone", categoryJust,
              "Harry Partch's 43-tone 11-limit scale, a microtonal masterwork.",
              { 0, 21.5, 53.3, 84.5, 111.7, 150.6, 182.4, 203.9, 231.2, 266.9, 294.1, 315.6, 347.4, 386.3,
                417.5, 435.1, 470.8, 498, 519.5, 551.3, 582.5, 617.5, 648.7, 680.5, 702, 729.2, 764.9,
                782.5, 813.7, 852.6, 884.4, 905.9, 933.1, 968.8, 996.1, 1017.6, 1049.4, 1088.3, 1115.5,
                1146.7, 1178.5 },
              1200.0);

    // Each equal division gets its degrees from equalSteps with a 1200-cent period and is filed
    // under categoryEqual.
    addEqualDivisionEntry ("edo/17", "17-EDO", "17 equal divisions. Good approximation of Pythagorean tuning.", 17);
    addEqualDivisionEntry ("edo/19", "19-EDO", "19 equal divisions. Excellent 1/3-comma meantone approximation.", 19);
    addEqualDivisionEntry ("edo/22", "22-EDO", "22 equal divisions. Good septimal intervals (7-limit).", 22);
    addEqualDivisionEntry ("edo/31", "31-EDO", "31 equal divisions. Nearly pure 5ths and 3rds. Popular for xenharmonic.", 31);
    addEqualDivisionEntry ("edo/41", "41-EDO", "41 equal divisions. Excellent 5-limit and 7-limit approximations.", 41);
    addEqualDivisionEntry ("edo/53", "53-EDO", "53 equal divisions. Nearly perfect 5ths, used in Turkish music theory.", 53);

    // The Carlos scales hold each multiple as its own decimal constant (191.4, not 3 * 63.8).
    addEntry ("nonoctave/bohlenpierceET", "Bohlen-Pierce (Equal)", categoryNonOctave,
              "13 equal divisions of 3:1 tritave. No octaves, rich in 3:5:7 harmonies.",
              equalSteps (13, 1901.955), 1901.955);
    // The period is one step past the last degree: 16 degrees of 78 cents give 16 × 78 = 1248. The
    // same holds for Beta (19 × 63.8 = 1212.2) and Gamma (21 × 35.1 = 737.1).
    addEntry ("nonoctave/alpha", "Carlos Alpha", categoryNonOctave,
              "Wendy Carlos' Alpha scale: 78 cents per step, 15.385 steps per octave.",
              { 0, 78, 156, 234, 312, 390, 468, 546, 624, 702, 780, 858, 936, 1014, 1092, 1170 }, 1248.0);
    addEntry ("nonoctave/beta", "Carlos Beta", categoryNonOctave,
              "Wendy Carlos' Beta scale: 63.8 cents per step, 18.809 steps per octave.",
              { 0, 63.8, 127.6, 191.4, 255.2, 319.0, 382.8, 446.6, 510.4, 574.2, 638.0, 701.8, 765.6, 829.4,
                893.2, 957.0, 1020.8, 1084.6, 1148.4 },
              1212.2);
    addEntry ("nonoctave/gamma", "Carlos Gamma", categoryNonOctave,
              "Wendy Carlos' Gamma scale: 35.1 cents per step, 34.188 steps per octave.",
              { 0, 35.1, 70.2, 105.3, 140.4, 175.5, 210.6, 245.7, 280.8, 315.9, 351.0, 386.1, 421.2, 456.3,
                491.4, 526.5, 561.6, 596.7, 631.8, 666.9, 702.0 },
              737.1);

    // Filed under World even though it is an equal division, which is why it calls addEntry
    // directly rather than addEqualDivisionEntry.
    addEntry ("world/arabic24", "Arabic 24-TET", categoryWorld,
              "24-tone equal temperament. Includes quarter tones for Arabic maqamat.",
              equalSteps (24, 1200.0), 1200.0);
    addEntry ("world/turkish", "Turkish Makam", categoryWorld,
              "53-comma based Turkish tuning. Traditional Makam intervals.",
              { 0, 90.2, 180.5, 203.9, 294.1, 384.4, 407.8, 498, 588.3, 678.5, 701.9, 792.2, 882.4, 905.9,
                996.1, 1086.3, 1109.8 },
              1200.0);
    addEntry ("world/shruti22", "Indian 22-Shruti", categoryWorld,
              "Traditional Indian 22-shruti system. Basis for raga intonation.",
              { 0, 90.2, 111.7, 182.4, 203.9, 294.1, 315.6, 386.3, 407.8, 498, 519.6, 590.2, 609.8, 701.9,
                792.2, 813.7, 884.4, 905.9, 996.1, 1017.6, 1088.3, 1109.8 },
              1200.0);
    // Five degrees 240 cents apart; the 1200-cent period is the sixth step, 5 × 240.
    addEntry ("world/slendro", "Gamelan Slendro", categoryWorld,
              "Javanese 5-tone slendro. Approximately equal pentatonic.",
              { 0, 240, 480, 720, 960 }, 1200.0);
    addEntry ("world/pelog", "Gamelan Pelog", categoryWorld,
              "Javanese 7-tone pelog. Unequal, with characteristic narrow and wide steps.",
              { 0, 120, 270, 540, 670, 780, 950 }, 1200.0);

    // Set only once the last entry is in place, so a build interrupted earlier is redone from
    // scratch on the next call.
    embeddedTuningLibraryBuilt = true;
}

const std::vector<EmbeddedTuning>& getEmbeddedTuningLibrary()
{
    // Only the first complete call does any work; every later call returns on the flag check.
    buildEmbeddedTuningLibrary();
    return embeddedTuningLibrary;
}

const EmbeddedTuning* findEmbeddedTuning (const std::string& id)
{
    // A linear search over the entries, comparing ids exactly. The pointer it returns refers into
    // the program-wide vector and stays valid for the rest of the program.
    for (const auto& entry : getEmbeddedTuningLibrary())
        if (id == entry.id)
            return &entry;

    // Reached when no id matches; callers must check for null.
    return nullptr;
}

std::vector<std::string> getEmbeddedTuningCategoryNames()
{
    // The labels are listed in the order their entries are added.
    return { categoryHistorical, categoryJust, categoryEqual, categoryNonOctave, categoryWorld };
}

} // namespace zelvane
