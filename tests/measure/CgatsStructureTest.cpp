// The structure check that stands before Little CMS's CGATS reader: every
// way a file's words or counts could make that reader split, misread or
// overrun what the file says is refused with the line, the same file with
// the words separated or the counts agreeing reads, and the files fuzzing
// found crashing it are refused through the fit's readers.
#include "measure/CLocale.h"
#include "measure/CgatsStructure.h"
#include "measure/Measurements.h"

#include "TempProfile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <fstream>
#include <sstream>

namespace tintara::measure {
namespace {

using test::TempDir;
using namespace std::string_literals;

// A scanner's measurements with references, as measurement software writes
// them; every case below changes one thing of it.
const std::string kGood = "CGATS.17\n"
                          "ORIGINATOR \"scanner software\"\n"
                          "NUMBER_OF_FIELDS 7\n"
                          "BEGIN_DATA_FORMAT\n"
                          "SAMPLE_NAME RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
                          "END_DATA_FORMAT\n"
                          "NUMBER_OF_SETS 2\n"
                          "BEGIN_DATA\n"
                          "GS0 255 250 245.5 96.5 -0.25 1.5\n"
                          "GS23 10 12 14 5 0 0\n"
                          "END_DATA\n";

std::string Replaced(const std::string &what, const std::string &by) {
    std::string text = kGood;
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), by);
}

bool Read(const std::string &path, std::vector<Patch> &patches, std::string &error) {
    return ReadMeasurementFiles({path}, ReadOptions(), patches, error);
}

TEST(CgatsStructure, WordsTheReaderWouldSplitAreRefusedAndReadOnceSeparated) {
    struct Case {
        const char *was, *glued, *separated, *message;
    } cases[] = {
        {"NUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT", "NUMBER_OF_FIELDS 7.BEGIN_DATA_FORMAT",
         "NUMBER_OF_FIELDS 7. \nBEGIN_DATA_FORMAT", "line 3: \"7.BEGIN_DATA_FORMAT\" is read as \"7.\" followed by more"},
        {"245.5 96.5", "245.5.96.5", "245.5 .96.5", "\"245.5.96.5\" is read as \"245.5\" followed by more"},
        {"GS23 10", "GS23 0x0aG", "GS23 0x0a", "\"0x0aG\" is read as \"0x0a\" followed by more"},
        {"GS23 10", "GS23 1.0e1x", "GS23 1.0e1", "\"1.0e1x\" is read as \"1.0e1\" followed by more"},
        {"GS23 10", "GS23 10#", "GS23 10 #", "\"10#\" is read as \"10\" followed by more"},
        {"GS0 255 250", "GS0\"255\" 250", "GS0 \"255\" 250",
         "line 9: \"GS0\"255\"\" is read as \"GS0\" followed by more"},
        {"GS0 255", "\"GS0\"255", "\"GS0\" 255", "line 9: a quoted text runs into what follows it"},
        // Digits running into letters are one word to it, but it puts the
        // word before in front of them ("GS23" + "1A").
        {"GS23 10", "GS23 1A", "GS23 \"1A\"", "line 10: \"1A\" begins with a digit but is no number; put it in quotes"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.glued);
        std::vector<Patch> patches;
        std::string error;
        EXPECT_FALSE(Read(dir.Write("glued.txt", Replaced(c.was, c.glued)), patches, error));
        EXPECT_EQ(error.find(dir.Path() + "/glued.txt: "), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(patches.empty());
        std::string problem;
        EXPECT_TRUE(CheckCgatsStructure(Replaced(c.was, c.separated), problem)) << problem;
    }
}

TEST(CgatsStructure, CountsTheReaderWouldTrustAreCheckedAgainstTheTable) {
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {Replaced("NUMBER_OF_FIELDS 7\n", "NUMBER_OF_FIELDS 7\nNUMBER_OF_FIELDS 7\n"),
         "line 4: NUMBER_OF_FIELDS given twice in one table"},
        {Replaced("NUMBER_OF_SETS 2\n", "NUMBER_OF_SETS 2\nnumber_of_sets 2\n"),
         "line 8: NUMBER_OF_SETS given twice in one table"},
        {Replaced("NUMBER_OF_SETS 2\n", "NUMBER_OF_FIELDS 7\nNUMBER_OF_SETS 2\n"),
         "NUMBER_OF_FIELDS after the data format of its table; it must come before BEGIN_DATA_FORMAT"},
        {Replaced("NUMBER_OF_FIELDS 7", "NUMBER_OF_FIELDS 6"), "NUMBER_OF_FIELDS is 6 but the data format names 7"},
        {Replaced("NUMBER_OF_FIELDS 7", "NUMBER_OF_FIELDS 7.5"), "line 3: NUMBER_OF_FIELDS is \"7.5\", not a whole"},
        {Replaced("NUMBER_OF_SETS 2", "NUMBER_OF_SETS \"2\""), "line 7: NUMBER_OF_SETS is \"2\", not a whole"},
        {Replaced("NUMBER_OF_SETS 2", "NUMBER_OF_SETS 3"), "NUMBER_OF_SETS is 3 but the data holds 2 rows"},
        {Replaced("NUMBER_OF_SETS 2", "NUMBER_OF_SETS 1"), "NUMBER_OF_SETS is 1 but the data holds 2 rows"},
        {Replaced("NUMBER_OF_SETS 2\n", ""), "BEGIN_DATA without a NUMBER_OF_SETS before it"},
        {Replaced("NUMBER_OF_FIELDS 7\n", ""), "BEGIN_DATA_FORMAT without a NUMBER_OF_FIELDS before it"},
        {Replaced("NUMBER_OF_SETS 2", "NUMBER_OF_SETS 900"), "NUMBER_OF_SETS is 900, more rows than the file holds"},
        {Replaced("END_DATA_FORMAT\n", "END_DATA_FORMAT\nBEGIN_DATA_FORMAT\nA B C D E F G\nEND_DATA_FORMAT\n"),
         "line 7: a second BEGIN_DATA_FORMAT in one table"},
        {Replaced("GS23 10 12 14 5 0 0\nEND_DATA\n", "GS23 10 12 14 5 0 0\n"), "BEGIN_DATA without END_DATA"},
        {Replaced("ORIGINATOR \"scanner software\"", "ORIGINATOR \"scanner software\"\n7"),
         "line 3: \"7\" where a keyword or a property's name belongs"},
        {Replaced("ORIGINATOR \"scanner software\"", ".INCLUDE \"other.txt\""), "line 2: \".INCLUDE\" includes another"},
        {Replaced("ORIGINATOR \"scanner software\"", "ORIGINATOR \"scanner software"),
         "line 2: a quoted text not closed on its line"},
        {Replaced("GS23 10", "GS23 \x80"), "line 10: a byte 0x80 outside quotes"},
        // The reader's file ends at a NUL byte, and at 0xff read as a char.
        {Replaced("GS23 10", "GS23 1\0"s), "BEGIN_DATA without END_DATA"},
        {Replaced("GS23 10", "GS23 1\xff"), "BEGIN_DATA without END_DATA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        EXPECT_FALSE(CheckCgatsStructure(c.text, problem));
        EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
    }
    std::string problem;
    EXPECT_TRUE(CheckCgatsStructure(kGood, problem)) << problem;
    // Quoted text may hold any byte but a line end, and a comment anything.
    EXPECT_TRUE(CheckCgatsStructure(Replaced("scanner software", "scanner\x80 # \x01 software") + "# \xff\x80\n",
                                    problem))
        << problem;
    // A short last row is the reader's to take (its values are missing).
    EXPECT_TRUE(CheckCgatsStructure(Replaced("GS23 10 12 14 5 0 0", "GS23 10 12"), problem)) << problem;
}

// The limits the reader's own arrays set, each at its edge.
TEST(CgatsStructure, TablesAndCountsStayWithinWhatTheReaderCanSize) {
    const std::string table = "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\nEND_DATA_FORMAT\n"
                              "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 50\nEND_DATA\n";
    std::string tables = "CGATS.17\n";
    for (int t = 0; t < kCgatsMaxTables; ++t)
        tables += table;
    std::string problem;
    EXPECT_TRUE(CheckCgatsStructure(tables, problem)) << problem;
    EXPECT_FALSE(CheckCgatsStructure(tables + table, problem));
    EXPECT_NE(problem.find("more than 100 tables in one file"), std::string::npos) << problem;

    // Rows and fields up to the reader's 32766, a file large enough to hold
    // them (a long comment), and no more values than 2^24 in a table.
    const auto claims = [](long fields, long sets) {
        std::string text = "CGATS.17\nNUMBER_OF_FIELDS " + std::to_string(fields) + "\nBEGIN_DATA_FORMAT\n";
        for (long f = 0; f < fields; ++f)
            text += "F" + std::to_string(f) + " ";
        text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(sets) + "\n# ";
        text.append(std::size_t(fields * sets) + 2, 'x');
        return text + "\n";
    };
    EXPECT_TRUE(CheckCgatsStructure(claims(2, kCgatsMaxCount), problem)) << problem;
    EXPECT_FALSE(CheckCgatsStructure(claims(2, kCgatsMaxCount + 1), problem));
    EXPECT_NE(problem.find("NUMBER_OF_SETS is 32767; a table has at most 32766 rows"), std::string::npos) << problem;
    EXPECT_TRUE(CheckCgatsStructure(claims(kCgatsMaxCount, 2), problem)) << problem;
    EXPECT_FALSE(CheckCgatsStructure(claims(kCgatsMaxCount + 1, 2), problem));
    EXPECT_NE(problem.find("NUMBER_OF_FIELDS is 32767; a table has 1 to 32766 fields"), std::string::npos) << problem;
    EXPECT_TRUE(CheckCgatsStructure(claims(1024, 16384), problem)) << problem;
    EXPECT_FALSE(CheckCgatsStructure(claims(1024, 16385), problem));
    EXPECT_NE(problem.find("more than 16777216 values in one table"), std::string::npos) << problem;
}

std::string Seed(const char *name) {
    std::ifstream in(std::string(TINTARA_MEASUREMENT_SEEDS_DIR) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Found by fuzzing: each crashed Little CMS while it loaded the file, as
// measurements and as a reference.
TEST(CgatsStructure, FilesThatCrashedTheReaderAreRefused) {
    struct Case {
        const char *seed, *message;
    } cases[] = {
        {"field-count-glued-to-the-data-format.txt", "line 2: \"3.BEGIN_DATA_FORMAT\" is read as \"3.\" followed by more"},
        {"number-glued-to-a-raised-field-count.txt",
         "line 1: \"5.BEGIN_DATA_FORMAT\" is read as \"5.\" followed by more"},
        {"field-count-raised-after-the-format.txt", "NUMBER_OF_FIELDS after the data format of its table"},
        {"claims-8666666-rows.txt", "line 9: NUMBER_OF_SETS given twice in one table"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        const std::string text = Seed(c.seed);
        ASSERT_FALSE(text.empty());
        const std::string path = dir.Write("found.txt", text);
        std::vector<Patch> patches;
        std::string error;
        EXPECT_FALSE(Read(path, patches, error));
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(ReadReferenceFile(path, patches, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// What the check counts is what Little CMS holds, on every file of the
// fuzzing corpus the check takes: tables, fields, rows and values.
TEST(CgatsStructure, WhatTheCheckCountsIsWhatTheReaderHolds) {
    DIR *folder = opendir(TINTARA_MEASUREMENT_SEEDS_DIR);
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> names;
    while (const dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(folder);
    CLocaleScope cLocale;
    int loaded = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string text = Seed(name.c_str());
        std::string problem;
        std::vector<CgatsTableShape> shape;
        if (text.empty() || !CheckCgatsStructure(text, problem, &shape))
            continue;
        cmsContext context = cmsCreateContext(nullptr, nullptr);
        cmsHANDLE it8 = cmsIT8LoadFromMem(context, text.data(), cmsUInt32Number(text.size()));
        if (!it8) {
            cmsDeleteContext(context);
            continue;
        }
        ++loaded;
        ASSERT_EQ(cmsIT8TableCount(it8), shape.size());
        for (std::size_t t = 0; t < shape.size(); ++t) {
            ASSERT_GE(cmsIT8SetTable(it8, cmsUInt32Number(t)), 0);
            char **fields = nullptr;
            EXPECT_EQ(cmsIT8EnumDataFormat(it8, &fields), shape[t].formatFields > 0 ? shape[t].fields : 0) << t;
            if (shape[t].sets > 0) {
                EXPECT_EQ(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"), double(shape[t].sets)) << t;
            }
            std::size_t values = 0;
            for (long row = 0; row < shape[t].sets; ++row)
                for (long field = 0; field < shape[t].fields; ++field)
                    values += cmsIT8GetDataRowCol(it8, int(row), int(field)) != nullptr;
            EXPECT_EQ(values, shape[t].values) << t;
        }
        cmsIT8Free(it8);
        cmsDeleteContext(context);
    }
    // Most of the corpus is the reader's to refuse; enough is taken to tell.
    EXPECT_GE(loaded, 20);
}

} // namespace
} // namespace tintara::measure
