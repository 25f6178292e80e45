/*
 * Checks the embedded tuning library that `getEmbeddedTuningLibrary` returns against fixed
 * expectations: entry order, ids, names, degree counts, exact cent values and category grouping.
 * `findEmbeddedTuning` is probed for exact whole-id matching and for returning pointers into the
 * library itself. The Carlos checks compare stored degrees with the double parsed from one-decimal
 * text, not with a product computed at run time. The equal-division checks compare with `i *
 * step`. The last tests require rebuilding to leave the same storage in place, and the category
 * name list to come back unchanged on every call.
 */
#include "tuning/TuningLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace zelvane
{

namespace
{
// Appends the period to the degree list, so a scale of n degrees yields n + 1 values ending at the
// period.
std::vector<double> scaleOf (const EmbeddedTuning& entry)
{
    auto scale = entry.degreeCents;
    scale.push_back (entry.periodCents);
    return scale;
}

// The nearest double to the decimal text k * step written with one decimal.
double decimalMultiple (int k, double step)
{
    // Formats `k * step` to one decimal and parses that text back. For k = 3 and step 63.8 this
    // gives the double nearest 191.4, which need not equal the product itself.
    char text[64];
    std::snprintf (text, sizeof (text), "%.1f", k * step);
    return std::stod (text);
}
}

TEST (TuningLibrary, NoteCountsFollowLibraryOrder)
{
    // One count per library entry, in library order. Position i is checked against entry i, so
    // inserting or moving an entry changes which count each entry must match.
    const std::vector<size_t> expected { 12, 12, 12, 12, 12, 12, 12, 12, 41, 17, 19, 22, 31, 41, 53, 13, 16, 19, 21, 24, 17, 22, 5, 7 };
    const auto& library = getEmbeddedTuningLibrary();

    // `ASSERT` rather than `EXPECT`, so a size mismatch stops before the loop indexes `expected`
    // past its end.
    ASSERT_EQ (library.size(), expected.size());

    for (size_t i = 0; i < library.size(); ++i)
        EXPECT_EQ (library[i].degreeCents.size(), expected[i]) << library[i].id;
}

TEST (TuningLibrary, IdsAndNamesAreInLibraryOrder)
{
    const std::vector<std::pair<std::string, std::string>> expected {
        { "historical/young1799", "Young 1799" },
        { "historical/neidhardt", "Neidhardt III" },
        { "historical/kellner", "Kellner Bach" },
        { "historical/lehman", "Bach/Lehman" },
        { "historical/valotti", "Valotti" },
        { "just/ptolemy", "Ptolemy Intense Diatonic" },
        { "just/5limit", "5-Limit JI" },
        { "just/7limit", "7-Limit JI" },
        { "just/partch43", "Partch 43-Tone" },
        { "edo/17", "17-EDO" },
        { "edo/19", "19-EDO" },
        { "edo/22", "22-EDO" },
        { "edo/31", "31-EDO" },
        { "edo/41", "41-EDO" },
        { "edo/53", "53-EDO" },
        { "nonoctave/bohlenpierceET", "Bohlen-Pierce (Equal)" },
        { "nonoctave/alpha", "Carlos Alpha" },
        { "nonoctave/beta", "Carlos Beta" },
        { "nonoctave/gamma", "Carlos Gamma" },
        { "world/arabic24", "Arabic 24-TET" },
        { "world/turkish", "Turkish Makam" },
        { "world/shruti22", "Indian 22-Shruti" },
        { "world/slendro", "Gamelan Slendro" },
        { "world/pelog", "Gamelan Pelog" },
    };
    const auto& library = getEmbeddedTuningLibrary();

    ASSERT_EQ (library.size(), expected.size());

    for (size_t i = 0; i < library.size(); ++i)
    {
        EXPECT_EQ (library[i].id, expected[i].first);
        EXPECT_EQ (library[i].name, expected[i].second);
    }
}

TEST (TuningLibrary, EveryEntryIsALoadableAscendingScaleWithinItsPeriod)
{
    const auto categories = getEmbeddedTuningCategoryNames();
    size_t categoryIndex = 0;

    for (const auto& entry : getEmbeddedTuningLibrary())
    {
        SCOPED_TRACE (entry.id);
        ASSERT_FALSE (entry.degreeCents.empty());
        EXPECT_EQ (entry.degreeCents.front(), 0.0);
        // With `std::less_equal`, `is_sorted` fails whenever a later degree is less than or equal
        // to the one before it, so repeated degrees are rejected as well as falling ones.
        EXPECT_TRUE (std::is_sorted (entry.degreeCents.begin(), entry.degreeCents.end(), std::less_equal<>()));
        EXPECT_LT (entry.degreeCents.back(), entry.periodCents);
        EXPECT_NE (std::string (entry.description), "");

        // Categories appear as contiguous groups, in the order of the category list.
        while (categoryIndex < categories.size() && categories[categoryIndex] != entry.category)
            ++categoryIndex;

        EXPECT_LT (categoryIndex, categories.size()) << entry.category << " out of order or unknown";

        // When the id has no '/', `find` returns npos and `substr` keeps the whole id. The prefix
        // then equals the id, which the next check rejects.
        const auto idPrefix = std::string (entry.id).substr (0, std::string (entry.id).find ('/'));
        EXPECT_NE (idPrefix, entry.id) << "id has no category word";
    }
}

TEST (TuningLibrary, FindMatchesTheWholeIdExactly)
{
    const auto* found = findEmbeddedTuning ("edo/17");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (std::string (found->name), "17-EDO");
    // `edo/17` sits at index 9 in the expected order, and the returned pointer must be that
    // element's address rather than a copy.
    EXPECT_EQ (found, &getEmbeddedTuningLibrary()[9]);

    // Misses cover case changes, surrounding blanks, prefixes, longer ids, display names and the
    // empty id. The last string is seven characters long, ending in a NUL byte, so the lookup must
    // compare the full length rather than stop at the first NUL.
    const std::vector<std::string> misses {
        "EDO/17",
        "Edo/17",
        "edo/17 ",
        " edo/17",
        "edo",
        "edo/",
        "edo/1",
        "edo/170",
        "Equal Divisions",
        "World/Slendro",
        "",
        std::string ("edo/17\0", 7),
    };

    for (const auto& id : misses)
        EXPECT_EQ (findEmbeddedTuning (id), nullptr) << "'" << id << "'";
}

TEST (TuningLibrary, EveryIdIsUniqueAndFindsItsOwnEntry)
{
    std::set<std::string> ids;

    for (const auto& entry : getEmbeddedTuningLibrary())
    {
        // `insert(...).second` is false when the id was already present, which flags a duplicate.
        EXPECT_TRUE (ids.insert (entry.id).second) << entry.id;
        EXPECT_EQ (findEmbeddedTuning (entry.id), &entry);
    }
}

TEST (TuningLibrary, PartchHoldsFortyOneDegreesOfAnOctave)
{
    const auto* partch = findEmbeddedTuning ("just/partch43");
    ASSERT_NE (partch, nullptr);

    const auto scale = scaleOf (*partch);
    // One less than the `scaleOf` size is the degree count, here 41, with the 1200-cent period
    // excluded.
    EXPECT_EQ (scale.size() - 1, 41u);
    EXPECT_EQ (scale.back(), 1200.0);
    EXPECT_EQ (std::string (partch->category), "Just Intonation");
    EXPECT_EQ (partch->degreeCents[1], 21.5);
    EXPECT_EQ (partch->degreeCents[18], 519.5);
    EXPECT_EQ (partch->degreeCents[40], 1178.5);
}

TEST (TuningLibrary, CarlosGammaIsTwentyOneDecimalStepsOfItsOwnPeriod)
{
    const auto* gamma = findEmbeddedTuning ("nonoctave/gamma");
    ASSERT_NE (gamma, nullptr);

    const auto scale = scaleOf (*gamma);
    EXPECT_EQ (scale.size() - 1, 21u);
    // 21 × 35.1 = 737.1, so the period also follows the decimal step.
    EXPECT_EQ (scale.back(), 737.1);
    EXPECT_EQ (std::string (gamma->name), "Carlos Gamma");
    EXPECT_EQ (std::string (gamma->category), "Non-Octave");

    for (int k = 0; k < 21; ++k)
        EXPECT_EQ (gamma->degreeCents[(size_t) k], decimalMultiple (k, 35.1)) << "degree " << k;
}

TEST (TuningLibrary, CarlosScalesStoreDecimalConstantsNotComputedMultiples)
{
    struct Case
    {
        const char* id;
        double step;
        int count;
        double period;
    };
    // Each row gives a step, a degree count and a period. Every degree k must equal
    // `decimalMultiple(k, step)`, and the period must equal the decimal literal.
    const Case cases[] { { "nonoctave/alpha", 78.0, 16, 1248.0 },
                         { "nonoctave/beta", 63.8, 19, 1212.2 },
                         { "nonoctave/gamma", 35.1, 21, 737.1 } };

    for (const auto& c : cases)
    {
        const auto* entry = findEmbeddedTuning (c.id);
        ASSERT_NE (entry, nullptr) << c.id;
        ASSERT_EQ (entry->degreeCents.size(), (size_t) c.count) << c.id;
        EXPECT_EQ (entry->periodCents, c.period) << c.id;

        for (int k = 0; k < c.count; ++k)
            EXPECT_EQ (entry->degreeCents[(size_t) k], decimalMultiple (k, c.step)) << c.id << " degree " << k;
    }

    // 3 * 63.8 is not the double nearest 191.4; the table must hold the latter.
    EXPECT_EQ (findEmbeddedTuning ("nonoctave/beta")->degreeCents[3], 191.4);
}

TEST (TuningLibrary, EqualDivisionEntriesAreComputedFromOneStep)
{
    struct Case
    {
        const char* id;
        int count;
        double step;
        double period;
    };
    // Unlike the Carlos rows, each degree here must equal exactly `(double) i * step`. The
    // Bohlen-Pierce step is 1901.955 / 13, and its 13 degrees stop short of the 1901.955 period.
    const Case cases[] { { "edo/17", 17, 1200.0 / 17, 1200.0 }, { "edo/19", 19, 1200.0 / 19, 1200.0 }, { "edo/22", 22, 1200.0 / 22, 1200.0 }, { "edo/31", 31, 1200.0 / 31, 1200.0 }, { "edo/41", 41, 1200.0 / 41, 1200.0 }, { "edo/53", 53, 1200.0 / 53, 1200.0 }, { "nonoctave/bohlenpierceET", 13, 146.30423076923077, 1901.955 }, { "world/arabic24", 24, 50.0, 1200.0 } };

    for (const auto& c : cases)
    {
        const auto* entry = findEmbeddedTuning (c.id);
        ASSERT_NE (entry, nullptr) << c.id;
        ASSERT_EQ (entry->degreeCents.size(), (size_t) c.count) << c.id;
        EXPECT_EQ (entry->periodCents, c.period) << c.id;

        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ (entry->degreeCents[(size_t) i], (double) i * c.step) << c.id << " degree " << i;
    }
}

TEST (TuningLibrary, NeighbouringEntriesKeepTheirDistinguishingDegrees)
{
    struct Case
    {
        const char* id;
        size_t degree;
        double cents;
    };
    // Each row pins one degree that separates an entry from a similar neighbour, such as Kellner
    // against Young at degree 1 or 5-limit against 7-limit at degree 10.
    const Case cases[] {
        { "historical/young1799", 1, 93.9 },
        { "historical/neidhardt", 3, 296.1 },
        { "historical/kellner", 1, 90.2 },
        { "historical/lehman", 11, 1094.1 },
        { "historical/valotti", 11, 1090.2 },
        { "just/ptolemy", 6, 609.8 },
        { "just/5limit", 6, 582.5 },
        { "just/5limit", 10, 1017.6 },
        { "just/7limit", 10, 968.8 },
        { "world/turkish", 2, 180.5 },
        { "world/turkish", 16, 1109.8 },
        { "world/shruti22", 10, 519.6 },
        { "world/shruti22", 13, 701.9 },
        { "world/slendro", 4, 960.0 },
        { "world/pelog", 3, 540.0 },
        { "world/pelog", 6, 950.0 },
    };

    for (const auto& c : cases)
    {
        const auto* entry = findEmbeddedTuning (c.id);
        ASSERT_NE (entry, nullptr) << c.id;
        // Guards the index so that a shortened entry fails here instead of reading past the
        // vector.
        ASSERT_LT (c.degree, entry->degreeCents.size()) << c.id;
        EXPECT_EQ (entry->degreeCents[c.degree], c.cents) << c.id << " degree " << c.degree;
    }
}

TEST (TuningLibrary, RebuildingKeepsTheSameEntries)
{
    const auto* before = &getEmbeddedTuningLibrary();
    const auto* firstEntry = getEmbeddedTuningLibrary().data();

    // Two rebuilds in a row: the checks below require the same vector object, the same element
    // storage and still 24 entries. Pointers taken before a rebuild therefore stay valid, and a
    // rebuild never appends.
    buildEmbeddedTuningLibrary();
    buildEmbeddedTuningLibrary();

    EXPECT_EQ (&getEmbeddedTuningLibrary(), before);
    EXPECT_EQ (getEmbeddedTuningLibrary().data(), firstEntry);
    EXPECT_EQ (getEmbeddedTuningLibrary().size(), 24u);
}

TEST (TuningLibrary, CategoryNamesComeFreshInDisplayOrder)
{
    const std::vector<std::string> expected { "Historical", "Just Intonation", "Equal Divisions", "Non-Octave", "World" };

    // The names come back by value. Clearing this copy must leave the next call's result intact.
    auto names = getEmbeddedTuningCategoryNames();
    EXPECT_EQ (names, expected);

    names.clear();
    EXPECT_EQ (getEmbeddedTuningCategoryNames(), expected);
}

} // namespace zelvane
