// Chart recognition files: keyword lines (BOXES, BOX_SHRINK, REF_ROTATION,
// XLIST, YLIST, EXPECTED) and, after BOXES, one line for each run of boxes:
// its kind (F fiducial marks, D diagnostic boxes, X and Y patches), the
// first and last label across and down ("_" for none), the box's width and
// height, the first box's origin and the step from one box to the next.
// An X box is named by its label across then its label down (GS00), a Y
// box the other way (A01).
#include "measure/ChartFile.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tintara::measure {

namespace {

// No chart has more; a label range that runs longer, or a file of more
// boxes, is a mistake.
constexpr unsigned kMaxLabels = 1000;
// The label limit alone is not enough: 1000 labels across and 1000 down would make a million boxes
// from one line.
constexpr std::size_t kMaxBoxes = 100000;
// Charts are drawn in millimetres or pixels of a reference scan: a box
// beyond a million units is a mistake (and would lose its size in the sums).
constexpr double kMaxUnits = 1e6;

// Splits at any white space, so the carriage return of a CRLF line disappears too.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The whole word has to be a finite number. std::from_chars takes no leading plus, which is
// skipped here, and does accept "inf" and "nan", which the last test refuses.
bool Number(const std::string &text, double &value) {
    const char *begin = text.data(), *end = text.data() + text.size();
    if (begin < end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return begin < end && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// Converting to an unsigned type refuses "-1" as well as a count too large for it.
bool Count(const std::string &text, unsigned &value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The label after this one, as an odometer counts: the last digit or letter
// steps on, 9 and Z carry into the one before ("GS09" -> "GS10", "Z" ->
// "AA").
std::string NextLabel(std::string label) {
    // Works from the last character to the left and returns as soon as one steps on without a
    // carry.
    for (std::size_t i = label.size(); i-- > 0;) {
        char &c = label[i];
        if (c >= '0' && c < '9') {
            ++c;
            return label;
        }
        if ((c >= 'A' && c < 'Z') || (c >= 'a' && c < 'z')) {
            ++c;
            return label;
        }
        if (c == '9' || c == 'Z' || c == 'z') {
            const char first = c == '9' ? '0' : c == 'Z' ? 'A' : 'a';
            c = first;
            // The carry moves left only into a character of the same kind, digit into digit or
            // letter into letter. In "GS09" the 9 becomes 0 and the 0 before it steps to 1. In
            // "A9" the letter stops the carry, so a 1 is inserted, giving "A10".
            const bool runGoesOn = i > 0 && std::isalnum(static_cast<unsigned char>(label[i - 1])) &&
                                   (std::isdigit(static_cast<unsigned char>(label[i - 1])) != 0) ==
                                       (first == '0');
            if (!runGoesOn) {
                label.insert(i, 1, first == '0' ? '1' : first);
                return label;
            }
            continue;
        }
        break;
    }
    // Reached when the label is empty or its last character is neither a digit nor a letter: "A-"
    // becomes "A-1".
    return label + "1";
}

// first, .., last; false when last is never reached.
bool Labels(const std::string &first, const std::string &last, std::vector<std::string> &labels) {
    // "_" on both sides gives one empty label rather than none, so that the loops over across and
    // down still run once; on one side only it is refused. A backward range such as "F" to "A"
    // steps on to "Z", "AA" and so forth, and fails after kMaxLabels steps.
    labels.clear();
    if (first == "_" || last == "_") {
        labels.push_back("");
        return first == last;
    }
    std::string label = first;
    for (unsigned n = 0; n < kMaxLabels; ++n) {
        labels.push_back(label);
        if (label == last)
            return true;
        label = NextLabel(label);
    }
    return false;
}

// A patch in the file's own units: the corner with the smallest coordinates, then width and
// height. ParseChartFile scales these to the chart once all are known.
struct UnitBox {
    std::string name;
    double x, y, w, h;
};

} // namespace

const char *InstalledChartFolder() { return "/usr/share/color/argyll/ref"; }

namespace {
bool EndsWithCht(const std::string &text) {
    if (text.size() < 4)
        return false;
    // The extension is compared in lower case. The cast to unsigned char matters because
    // std::tolower is undefined for other negative values.
    std::string end = text.substr(text.size() - 4);
    for (char &c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".cht";
}
bool IsFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// Text ending in .cht is taken as a chart file without looking whether it exists. Other text
// counts only when it is a bare name and a file of that name is installed, so a path without the
// extension is not looked up.
bool IsChartFileName(const std::string &text) {
    if (EndsWithCht(text))
        return true;
    return !text.empty() && text.find('/') == std::string::npos && text.find(':') == std::string::npos &&
           IsFile(ChartFilePath(text));
}

// Text with the extension is returned unchanged, so a relative one refers to the current
// directory; a bare name gets the folder and extension added.
std::string ChartFilePath(const std::string &text) {
    return EndsWithCht(text) ? text : std::string(InstalledChartFolder()) + "/" + text + ".cht";
}

std::vector<std::string> InstalledChartFiles() {
    std::vector<std::string> files;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR *dir = ::opendir(InstalledChartFolder())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::string path = std::string(InstalledChartFolder()) + "/" + name;
            if (EndsWithCht(name) && IsFile(path))
                files.push_back(path);
        }
        ::closedir(dir);
    }
    // readdir promises no order. Sorting keeps the choice among equal layouts the same from run to
    // run, since ChooseChartLayouts keeps the first.
    std::sort(files.begin(), files.end());
    return files;
}

bool ReadChartFile(const std::string &path, ChartLayout &layout, std::string &error) {
    std::vector<Patch> expected;
    return ReadChartFile(path, layout, expected, error);
}

bool ReadChartFile(const std::string &path, ChartLayout &layout, std::vector<Patch> &expected, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the chart file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read the chart file " + path;
        return false;
    }
    return ParseChartFile(text.str(), path, layout, expected, error);
}

// Splits the text into lines of words, walks them keyword by keyword, then scales the collected
// boxes to the chart's extent. Everything is gathered in locals and assigned at the end, so a
// failure leaves layout and expected as they were.
bool ParseChartFile(const std::string &text, const std::string &name, ChartLayout &layout,
                    std::vector<Patch> &expected, std::string &error) {
    std::vector<std::vector<std::string>> lines;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::size_t hash = line.find('#');
            // Blank and comment lines are kept as empty entries, so that an index into lines still
            // gives the line number for messages.
            lines.push_back(Words(hash == std::string::npos ? line : line.substr(0, hash)));
        }
    }
    const auto fail = [&](std::size_t line, const std::string &what) {
        error = name + ", line " + std::to_string(line + 1) + ": " + what;
        return false;
    };
    std::vector<UnitBox> units;
    std::vector<Patch> values;
    double shrink = 0;
    bool sawBoxes = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> &w = lines[i];
        if (w.empty())
            continue;
        const std::string &key = w[0];
        if (key == "BOXES") {
            sawBoxes = true;
            // The box lines follow, up to the next keyword.
            for (; i + 1 < lines.size(); ++i) {
                const std::vector<std::string> &b = lines[i + 1];
                if (b.empty())
                    continue;
                if (b[0].size() != 1 || std::string("FDXY").find(b[0][0]) == std::string::npos)
                    break;
                if (b[0] == "F")
                    continue;
                if (b.size() != 11)
                    return fail(i + 1, "a box line has a kind, four labels and six numbers, not " +
                                           std::to_string(b.size()) + " words");
                // Words 5 to 10 in order: width, height, origin across and down, step across and
                // down.
                double n[6];
                for (int k = 0; k < 6; ++k) {
                    if (!Number(b[5 + std::size_t(k)], n[k]))
                        return fail(i + 1, "\"" + b[5 + std::size_t(k)] + "\" is not a number");
                    if (std::fabs(n[k]) > kMaxUnits)
                        return fail(i + 1, "\"" + b[5 + std::size_t(k)] + "\" is beyond a million units");
                }
                std::vector<std::string> across, down;
                if (!Labels(b[1], b[2], across) || !Labels(b[3], b[4], down))
                    return fail(i + 1, "the labels " + b[1] + " to " + b[2] + " or " + b[3] + " to " + b[4] +
                                           " do not make a range");
                // Diagnostic lines are checked like patch lines and then dropped; fiducial lines
                // were passed over before any check.
                if (b[0] == "D")
                    continue;
                if (!(n[0] > 0 && n[1] > 0))
                    return fail(i + 1, "a patch box has no area");
                // Tested before the boxes are added, so one line cannot grow the list past the
                // limit.
                if (units.size() + across.size() * down.size() > kMaxBoxes)
                    return fail(i + 1, "more than " + std::to_string(kMaxBoxes) + " patches");
                for (std::size_t y = 0; y < down.size(); ++y)
                    for (std::size_t x = 0; x < across.size(); ++x) {
                        // With an origin of 10 and a step of 12, the third box across starts at 10
                        // + 2 x 12 = 34.
                        const double bx = n[2] + double(x) * n[4], by = n[3] + double(y) * n[5];
                        if (std::fabs(bx) > kMaxUnits || std::fabs(by) > kMaxUnits)
                            return fail(i + 1, "its boxes reach beyond a million units");
                        units.push_back({b[0] == "X" ? across[x] + down[y] : down[y] + across[x], bx, by, n[0],
                                         n[1]});
                    }
            }
        } else if (key == "BOX_SHRINK") {
            if (w.size() < 2 || !Number(w[1], shrink) || shrink < 0)
                return fail(i, "BOX_SHRINK needs a number of units, 0 or more");
        } else if (key == "XLIST" || key == "YLIST") {
            unsigned count = 0;
            if (w.size() < 2 || !Count(w[1], count) || count > lines.size())
                return fail(i, key + " needs the count of the lines after it");
            // The count covers lines as they stand, blank ones included, whereas EXPECTED below
            // passes over blank lines. A count reaching past the end simply ends the outer loop.
            i += count;
        } else if (key == "EXPECTED") {
            unsigned count = 0;
            if (w.size() < 3 || (w[1] != "XYZ" && w[1] != "LAB") || !Count(w[2], count) || count > lines.size())
                return fail(i, "EXPECTED needs XYZ or LAB and the count of the values after it");
            const bool xyz = w[1] == "XYZ";
            for (unsigned k = 0; k < count; ++k) {
                // Steps off the keyword line or the previous value first, so that i ends on the
                // last value and the outer loop moves to the line after it.
                ++i;
                while (i < lines.size() && lines[i].empty())
                    ++i;
                if (i >= lines.size() || lines[i].size() < 4)
                    return fail(std::min(i, lines.size() - 1), "an expected value needs a name and three numbers");
                Patch p;
                p.name = lines[i][0];
                double v[3];
                for (int c = 0; c < 3; ++c)
                    if (!Number(lines[i][1 + std::size_t(c)], v[c]))
                        return fail(i, "\"" + lines[i][1 + std::size_t(c)] + "\" is not a number");
                if (xyz) {
                    // The values are on a scale where white has Y = 100, and cmsXYZ2Lab expects 1.
                    const cmsCIEXYZ in = {v[0] / 100.0, v[1] / 100.0, v[2] / 100.0};
                    cmsCIELab lab;
                    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &in);
                    v[0] = lab.L;
                    v[1] = lab.a;
                    v[2] = lab.b;
                }
                for (int c = 0; c < 3; ++c)
                    p.lab[c] = v[c];
                p.source = name;
                values.push_back(p);
            }
        }
    }
    // The test for no units also protects the calls to front() below.
    if (!sawBoxes || units.empty()) {
        error = name + ": not a chart recognition file (no BOXES with patches)";
        return false;
    }
    ChartLayout out;
    // The extent starts from the first box's corner; its width and height enter with the loop.
    double x0 = units.front().x, x1 = x0, y0 = units.front().y, y1 = y0, smallest = units.front().w;
    for (const UnitBox &b : units) {
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.w);
        y1 = std::max(y1, b.y + b.h);
        // The shortest side of any box, against which the shrink is measured: a shrink of 2 on a
        // side of 10 leaves 1 - 4/10 = 0.6 of it to sample.
        smallest = std::min({smallest, b.w, b.h});
    }
    for (const UnitBox &b : units) {
        // Fractions of the chart's extent: in a chart from 10 to 110, a box at 34 of width 10 runs
        // from 0.24 to 0.34.
        const ChartBox box{b.name, (b.x - x0) / (x1 - x0), (b.x + b.w - x0) / (x1 - x0), (b.y - y0) / (y1 - y0),
                           (b.y + b.h - y0) / (y1 - y0)};
        // A box tiny beside the chart can lose its width to rounding, leaving u0 equal to u1. The
        // negated form also catches a result that is not a number.
        if (!(box.u0 < box.u1 && box.v0 < box.v1 && box.u0 >= 0 && box.v0 >= 0 && box.u1 <= 1 && box.v1 <= 1)) {
            error = name + ": box " + b.name + " is too small to tell beside the chart's size";
            return false;
        }
        out.boxes.push_back(box);
    }
    out.aspect = (x1 - x0) / (y1 - y0);
    // The file's shrink comes off each side of the smallest box; the middle
    // 60 % at most, a fifth at least.
    out.sampled = std::max(0.2, std::min(0.6, 1.0 - 2.0 * shrink / smallest));
    const std::size_t slash = name.find_last_of('/');
    out.description = slash == std::string::npos ? name : name.substr(slash + 1);
    layout = out;
    expected = values;
    return true;
}

} // namespace tintara::measure
