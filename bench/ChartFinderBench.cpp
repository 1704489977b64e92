// How often the chart finder finds real charts without corners, how close
// it comes, and what that does to the fitted profile; what it refuses; and
// how long it takes on a 50-megapixel scan. Over generated scans of the
// kinds people hand over (a ColorChecker with its black card on the lid, on
// a page, filling the scan; IT8.7/2 prints with labels, a title, a ruler and
// a frame; IT8.7/1 slides in a dark mount; 12 to 150 px patches, every
// quarter turn, mirrored, tilted up to 5°, JPEG of quality 60 to 90, noise of
// 3 codes, 25 % light fall-off) and wrong inputs (other references, other
// layouts, shuffled references, blank pages).
//   tintara_chart_bench run [DIR]    the table; with DIR, the scans written
//                                    there as TIFF with their .cht, .cie and
//                                    true readings for a peer to read
//   tintara_chart_bench compare DIR  how many of DIR's peer readings (.ti3
//                                    beside each scan) are right
//   tintara_chart_bench time THREADS the 50-megapixel scan's finding time
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "base/ErrorStats.h"
#include "imageio/FormatRegistry.h"
#include "imageio/ImageIO.h"
#include "measure/ChartFile.h"
#include "measure/ChartFinder.h"
#include "measure/ChartRenderer.h"
#include "measure/Measurements.h"
#include "measure/PatchNames.h"
#include "measure/SyntheticScanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tintara;
using measure::ChartScene;
using measure::ChartSurround;
using measure::Patch;

namespace {

// The patch lists are matched by index: colours is what gets rendered, references is what the
// finder is given, and exact supplies the device values that HeldOutError holds out. Reordering
// one list without the others would pair patches wrongly.
struct Target {
    std::string layoutName, chtName;
    measure::ChartLayout layout;
    std::vector<Patch> references, colours, exact;
};

// Ends the program if the scene target cannot be made, so callers use the result unchecked. The
// seed picks the target's colours: Run makes two "it8" targets, seeds 11 and 12, to have one
// layout with two references.
Target MakeTarget(const std::string &layoutName, std::uint32_t seed) {
    measure::SceneTarget scene;
    std::string error;
    if (!measure::MakeSceneTarget(layoutName, seed, scene, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    Target t;
    t.layoutName = layoutName;
    t.chtName = layoutName == "colorchecker24" ? "ColorChecker.cht" : "it8.cht";
    t.layout = scene.layout;
    t.references = scene.references;
    t.colours = scene.colours;
    // As the makers' files name them: A01, GS00.
    for (std::vector<Patch> *patches : {&t.references, &t.colours})
        for (Patch &p : *patches) {
            // Counts from the first digit to the end of the name: "A1" has digits at 1 and one
            // character left, so it becomes "A01"; "A12" has two left and stays. A name without
            // digits is left alone.
            const std::size_t digits = p.name.find_first_of("0123456789");
            if (digits != std::string::npos && p.name.size() - digits == 1)
                p.name.insert(digits, "0");
        }
    // Copied after the padding, so exact carries the same names as colours.
    t.exact = t.colours;
    return t;
}

// target is borrowed: the Target must outlive the case and stay at its address, because Run also
// tells checker cases from IT8 ones by comparing this pointer. A jpeg of 0 means the scan does not
// pass through JPEG; other values are the quality.
struct Case {
    std::string kind;
    const Target *target;
    ChartScene scene;
    int jpeg = 0;
};

std::string Describe(const Case &c) {
    const ChartScene &s = c.scene;
    char text[160];
    // The string built for the JPEG quality is a temporary that lives until the end of this call,
    // so its c_str() must not be kept beyond it.
    std::snprintf(text, sizeof text, "%-15s %3.0fpx %3d%s %+4.1f°%s%s%s", c.kind.c_str(), s.patch, s.turn,
                  s.mirrored ? "m" : " ", s.tilt, s.noise >= 3 ? " n3" : "", s.falloff > 0 ? " f25" : "",
                  c.jpeg ? (" q" + std::to_string(c.jpeg)).c_str() : "");
    return text;
}

// Wraps the measure function of the same name and ends the program on failure, so callers can
// assign the result straight over their scan.
imageio::Image ThroughJpeg(const imageio::Image &image, int quality, const std::string &path) {
    imageio::Image back;
    std::string error;
    if (!measure::ThroughJpeg(image, quality, path, back, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return back;
}

// Builds the fixed list of 56 scenes by arithmetic on k, without random draws, so a row number
// means the same scene settings on each run. k % 7 picks the kind and k / 7 the round (0 to 7);
// the other properties use different divisors so that they do not move in step with the kind.
std::vector<Case> HonestCases(const Target &checker, const Target &it8) {
    std::vector<Case> cases;
    const double checkerSizes[] = {12, 16, 20, 28, 40, 60, 90, 150}, it8Sizes[] = {12, 14, 16, 20, 24, 30, 40};
    for (int k = 0; k < 56; ++k) {
        Case c;
        ChartScene &s = c.scene;
        const int kind = k % 7;
        const bool isChecker = kind < 3;
        c.target = isChecker ? &checker : &it8;
        // The round steps through the sizes and the kind shifts the start. k = 8 is kind 1 in
        // round 1: (1 + 3) % 8 = 4, a 40 px checker; k = 10 is kind 3 in round 1: (1 + 6) % 7 = 0,
        // a 12 px IT8. Over the eight rounds each checker kind meets its eight sizes once.
        s.patch = isChecker ? checkerSizes[(k / 7 + kind * 3) % 8] : it8Sizes[(k / 7 + kind * 2) % 7];
        s.turn = 90 * ((k / 2 + k / 7) % 4);
        s.mirrored = k % 5 == 3;
        // The remainder runs from 0 to 100, which gives -5.0 to +5.0 degrees in tenths: k = 1
        // gives 37 and so -1.3, k = 3 gives 111 % 101 = 10 and so -4.0. The Fill kinds below set
        // it back to 0, so this must come before the switch.
        s.tilt = double((k * 37) % 101) / 10.0 - 5.0;
        s.noise = k % 3 == 0 ? 3 : 0.5;
        s.falloff = k % 4 == 1 ? 0.25 : 0;
        c.jpeg = k % 6 == 2 ? 60 : k % 6 == 5 ? 85 : 0;
        // JPEG cases are always 8-bit; of the rest, odd k is 8-bit and even k 16-bit.
        s.bits = (c.jpeg || k % 2) ? 8 : 16;
        s.seed = std::uint32_t(100 + k);
        // Points at a whole three-value card colour. The checker kinds keep this default, the IT8
        // kinds replace it, and SetCard applies the choice after the switch.
        const double(*card)[3] = &measure::kCheckerCard;
        switch (kind) {
        case 0: c.kind = "CC lid"; s.cardMargin = 0.3; break;
        case 1: c.kind = "CC page"; s.cardMargin = 0.3; s.surround = ChartSurround::Page; s.title = true; break;
        case 2: c.kind = "CC fill"; s.surround = ChartSurround::Fill; s.tilt = 0; break;
        case 3:
            c.kind = "IT8 print";
            card = &measure::kPaperCard;
            s.cardMargin = 1.2;
            s.labels = s.title = s.ruler = s.frame = true;
            break;
        case 4:
            c.kind = "IT8 page";
            card = &measure::kPaperCard;
            s.cardMargin = 1.2;
            s.labels = true;
            s.surround = ChartSurround::Page;
            break;
        case 5:
            c.kind = "IT8 slide";
            card = &measure::kFilmCard;
            s.cardMargin = 0.5;
            s.surround = ChartSurround::Slide;
            break;
        default:
            c.kind = "IT8 fill";
            card = &measure::kPaperCard;
            s.surround = ChartSurround::Fill;
            s.tilt = 0;
            break;
        }
        measure::SetCard(s, *card);
        cases.push_back(c);
    }
    return cases;
}

// The largest distance between corners of the same index, in pixels. Since the order counts, the
// right outline with its corners numbered from another turn gives a large error too.
double CornerError(const measure::Corners &a, const measure::Corners &b) {
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(a.x[i] - b.x[i], a.y[i] - b.y[i]));
    return worst;
}

// The held-out mean dE00 (16-bit pass) of a profile fitted on the even
// patches of a reading, on the exact device values of the odd ones. The
// ColorChecker's 12 patches are too few for the refinement's input curves
// (a hair's difference in the reading lands it in another minimum), so its
// profile is the plain least-squares fit; the IT8's is the refined one.
double HeldOutError(const Target &target, const std::vector<Patch> &reading) {
    // Even indices of the reading train the profile; odd indices are judged on the target's exact
    // values, so errors in the reading affect the fit but not the yardstick. No names are
    // compared: the reading must keep the target's patch order and be no longer than exact. A
    // 24-patch checker splits into 12 and 12.
    std::vector<Patch> train, held;
    for (std::size_t i = 0; i < reading.size(); ++i)
        (i % 2 == 0 ? train : held).push_back(i % 2 == 0 ? reading[i] : target.exact[i]);
    fit::FitOptions options;
    options.space = colour::Space::ProPhoto;
    // The patch count tells the two targets apart: more than 100 references means the IT8, which
    // gets 10 terms, and the checker gets 4. The choice of profile below uses the same test, so
    // the two must change together.
    options.terms = target.references.size() > 100 ? 10 : 4;
    options.folds = 3;
    fit::FitResult result;
    std::string error;
    // A failed fit gives NaN rather than a number that could pass for a score; it carries through
    // the caller's difference into the table and the running sum.
    if (!fit::Fit(train, options, result, error))
        return NAN;
    fit::ExactPipeline pipeline;
    pipeline.Load(target.references.size() > 100 ? result.profile : result.baseline);
    // The converter must be for the same colour space as options.space above, or the errors would
    // be computed for a space the profile was not fitted to.
    colour::SpaceConverter converter(colour::Space::ProPhoto);
    return base::Summarise(pipeline.Errors(held, converter).sixteen).mean;
}

// Writes the references as a text table of names and Lab values. The set count in the header and
// the rows come from the same vector, so they agree.
void WriteCie(const std::string &path, const std::vector<Patch> &references) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "IT8.7/2\nORIGINATOR \"tintara_chart_bench\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
                    "SAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS %zu\nBEGIN_DATA\n",
                 references.size());
    for (const Patch &p : references)
        std::fprintf(f, "%s %.4f %.4f %.4f\n", p.name.c_str(), p.lab[0], p.lab[1], p.lab[2]);
    std::fputs("END_DATA\n", f);
    std::fclose(f);
}

// Goes through the fixed honest scans, the random scenes, then the wrong inputs and blank pages,
// printing a table or summary for each. The figures do not affect the return value: 0 means the
// run was completed, even when charts were missed or wrong inputs accepted.
int Run(const std::string &dir) {
    // Where each JPEG passes: the scans' folder, or a private one of its
    // own (never a fixed name in /tmp, which another run may be using).
    std::string jpegFolder = dir;
    if (dir.empty()) {
        const char *base = std::getenv("TMPDIR");
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real folder name afterwards. An empty TMPDIR is treated like an
        // unset one.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tintara-chart-bench-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            return 1;
        }
        jpegFolder = pattern;
    }
    const std::string jpegPath = jpegFolder + "/bench.jpg";
    const Target checker = MakeTarget("colorchecker24", 0), it8 = MakeTarget("it8", 11);
    const Target otherBatch = MakeTarget("it8", 12);
    // The cases point at checker and it8, so both must stay alive and in place until the last pass
    // below is done.
    const std::vector<Case> cases = HonestCases(checker, it8);
    std::string error;
    std::ofstream list;
    if (!dir.empty())
        list.open(dir + "/list.txt");
    std::printf("%-3s %-38s %-6s %9s %10s %8s %8s %7s\n", "#", "scan", "found", "corner px", "of a patch",
                "dE00 tru", "dE00 fnd", "diff");
    int found = 0, right = 0, worse = 0;
    double worstCorner = 0, worstShare = 0, worstDiff = 0, sumDiff = 0;
    std::vector<measure::RenderedChart> scans;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        measure::RenderedChart scan = measure::RenderChartScan(c.target->layout, c.target->colours, c.scene);
        if (c.jpeg)
            scan.image = ThroughJpeg(scan.image, c.jpeg, jpegPath);
        measure::ChartSearch search;
        const bool ok = measure::FindChart(scan.image, "scan", c.target->layout, c.target->layoutName,
                                           c.target->references, search, error);
        measure::ChartResult atTrue;
        // Reads the same scan, JPEG losses included, at the renderer's true corners. The later
        // reading at the found corners differs only in its corners, so the gap between the two
        // errors is the cost of the finder's placement.
        measure::MeasureChartImage(scan.image, "scan", c.target->layout, &scan.corners, c.target->references, atTrue,
                                   error);
        const double trueError = HeldOutError(*c.target, atTrue.patches);
        std::printf("%-3zu %-38s ", k, Describe(c).c_str());
        if (ok) {
            const measure::ChartPlacement &best = search.candidates.front();
            // Both the quarter turn and the mirroring must match; a chart found in the right place
            // but the wrong way round counts as found, not as right.
            const bool way = best.turn == c.scene.turn && best.corners.mirrored == c.scene.mirrored;
            const double corner = CornerError(best.corners, scan.corners);
            measure::ChartResult atFound;
            measure::MeasureChartImage(scan.image, "scan", c.target->layout, &best.corners, c.target->references,
                                       atFound, error);
            const double foundError = HeldOutError(*c.target, atFound.patches);
            // Positive when the found corners give the worse profile: 0.900 at the true corners
            // and 1.250 at the found ones is +0.350, which counts as worse by more than 0.3. A
            // negative difference still adds its size to the mean.
            const double diff = foundError - trueError;
            std::printf("%-6s %9.2f %9.1f%% %8.3f %8.3f %+7.3f\n", way ? "yes" : "WRONG", corner,
                        100 * corner / c.scene.patch, trueError, foundError, diff);
            ++found;
            right += way;
            worstCorner = std::max(worstCorner, corner);
            // Relative to the patch because the same slip matters more on small ones: 2 px is 16.7
            // % of a 12 px patch but 1.3 % of a 150 px one.
            worstShare = std::max(worstShare, corner / c.scene.patch);
            worstDiff = std::max(worstDiff, std::fabs(diff));
            sumDiff += std::fabs(diff);
            worse += diff > 0.3;
        } else {
            std::printf("%-6s %9s %10s %8.3f  (%s)\n", "no", "", "", trueError, error.c_str());
        }
        if (!dir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "scan-%02zu", k);
            imageio::WriteOptions options;
            options.format = imageio::ImageFormat::Tiff;
            options.compression = imageio::Compression::Deflate;
            imageio::WriteImage(dir + "/" + name + imageio::Row(options.format)->outputExtension, scan.image, options,
                                error);
            WriteCie(dir + "/" + name + ".cie", c.target->references);
            measure::WriteTi3(dir + "/" + name + ".truth.ti3", atTrue.patches, error);
            // Compare reads this line back as three words split at white space, so none of them
            // may contain a blank and their order must stay. The line is written whether or not
            // the finder succeeded, since the peer is judged on its own.
            list << name << " " << c.target->chtName << " " << (c.scene.mirrored ? "mirrored" : "plain") << "\n";
        }
    }
    std::printf("\nhonest scans: %zu; found without corners: %d, the right way round: %d\n", cases.size(), found,
                right);
    std::printf("corner error: worst %.2f px, %.1f %% of a patch\n", worstCorner, 100 * worstShare);
    std::printf("held-out dE00 of the profile from the found corners against the true ones: mean |diff| %.3f, "
                "worst %.3f; worse by more than 0.3: %d\n",
                found ? sumDiff / found : 0.0, worstDiff, worse);

    // Scenes drawn at random from the same kinds, everything varied at once
    // (the film base of a slide light or dark, the card's margin, labels,
    // title, ruler and frame, noise up to 3 codes, JPEG of quality 60 to 95).
    {
        const int count = 100;
        int randomFound = 0, randomRight = 0;
        double randomWorst = 0;
        for (int k = 0; k < count; ++k) {
            // Each scene has its own source seeded from k, so one scene can be repeated alone and
            // a change to one leaves the others as they were. Within a scene the draws are taken
            // in sequence: adding, removing or moving one changes the properties drawn after it.
            measure::NoiseSource r(std::uint64_t(7000 + k));
            const bool isChecker = r.Uniform() < 0.4;
            const Target &t = isChecker ? checker : it8;
            ChartScene s;
            s.patch = isChecker ? 12 + r.Uniform() * 60 : 12 + r.Uniform() * 28;
            s.turn = 90 * int(r.Uniform() * 4);
            s.mirrored = r.Uniform() < 0.3;
            s.tilt = (r.Uniform() * 2 - 1) * 5;
            // The draw is cast straight to the enum, 0.6 giving 2, so the mix of scenes depends on
            // the enum's numeric values.
            s.surround = ChartSurround(int(r.Uniform() * 4));
            if (s.surround == ChartSurround::Fill)
                s.tilt = 0;
            // Drawn for each scene but used only for an IT8 slide, as the brightness of its film
            // base; the other cards have fixed colours.
            const double light = r.Uniform() < 0.5 ? 0.1 : 0.9;
            const double card[3] = {isChecker ? 0.05 : s.surround == ChartSurround::Slide ? light : 0.93,
                                    isChecker ? 0.05 : s.surround == ChartSurround::Slide ? light : 0.92,
                                    isChecker ? 0.05 : s.surround == ChartSurround::Slide ? light : 0.89};
            for (int i = 0; i < 3; ++i)
                s.card[i] = card[i];
            s.cardMargin = isChecker ? 0.2 + r.Uniform() * 0.4 : 0.3 + r.Uniform() * 1.5;
            // For a checker the && skips the draw, so its later properties come from one draw
            // earlier in the sequence than an IT8's.
            s.labels = !isChecker && r.Uniform() < 0.6;
            s.title = r.Uniform() < 0.4;
            s.ruler = r.Uniform() < 0.3;
            s.frame = r.Uniform() < 0.3;
            s.noise = r.Uniform() * 3;
            s.falloff = r.Uniform() < 0.3 ? 0.25 : 0;
            s.bits = r.Uniform() < 0.5 ? 8 : 16;
            s.seed = std::uint32_t(k);
            // 0 means no JPEG. Otherwise the fraction is cut off: a draw of 0.5 gives 60 + 17 =
            // 77.
            const int quality = r.Uniform() < 0.3 ? 60 + int(r.Uniform() * 35) : 0;
            measure::RenderedChart scan = measure::RenderChartScan(t.layout, t.colours, s);
            if (quality)
                scan.image = ThroughJpeg(scan.image, quality, jpegPath);
            measure::ChartSearch search;
            if (!measure::FindChart(scan.image, "scan", t.layout, t.layoutName, t.references, search, error)) {
                std::printf("random scene %d (%s, %.0f px): not found: %s\n", k, t.layoutName.c_str(), s.patch,
                            error.c_str());
                // A scene that is not found is reported but stays out of the worst corner error,
                // which therefore has to be read together with the found count.
                continue;
            }
            ++randomFound;
            const measure::ChartPlacement &best = search.candidates.front();
            randomRight += best.turn == s.turn && best.corners.mirrored == s.mirrored;
            randomWorst = std::max(randomWorst, CornerError(best.corners, scan.corners) / s.patch);
        }
        std::printf("random scenes: %d; found: %d, the right way round: %d; worst corner error %.1f %% of a patch\n",
                    count, randomFound, randomRight, 100 * randomWorst);
    }

    // Wrong inputs: none may be taken for a match.
    struct Wrong {
        const char *what;
        const Case *scanCase;
        const Target *as;
        std::vector<Patch> references;
    };
    std::vector<Wrong> wrongs;
    // A Fisher-Yates shuffle of the Lab values alone, from the last patch down; names and device
    // values stay put. The reference thus keeps the same set of colours but on the wrong patches.
    // Lists of one patch or none come back unchanged, and the seed makes the order repeatable.
    const auto shuffled = [](const std::vector<Patch> &in, std::uint64_t seed) {
        std::vector<Patch> out = in;
        measure::NoiseSource source(seed);
        for (std::size_t i = out.size(); i > 1; --i) {
            const std::size_t j = std::size_t(source.Next() % i);
            for (int c = 0; c < 3; ++c)
                std::swap(out[i - 1].lab[c], out[j].lab[c]);
        }
        return out;
    };
    // The checker has no second batch, so one is made up: its names and layout with the Lab values
    // of another target. Indices 24 + i must stay below the 48 patches generated, which allows for
    // at most 24 references.
    std::vector<Patch> checkerAsIt8Colours = checker.references;
    const std::vector<Patch> another = measure::It8LikeTarget(48, 99);
    for (std::size_t i = 0; i < checkerAsIt8Colours.size(); ++i)
        for (int c = 0; c < 3; ++c)
            checkerAsIt8Colours[i].lab[c] = another[24 + i].lab[c];
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        const bool isChecker = c.target == &checker;
        // Three of every eight cases give a wrong input, so the 56 cases yield 7 of each sort and
        // 21 in total; the blank pages below bring the count to 23.
        switch (k % 8) {
        case 0: wrongs.push_back({"shuffled reference", &c, c.target, shuffled(c.target->references, k)}); break;
        case 1:
            if (!isChecker)
                wrongs.push_back({"another batch's reference", &c, &otherBatch, otherBatch.references});
            else
                wrongs.push_back({"another target's reference", &c, &checker, checkerAsIt8Colours});
            break;
        case 2: wrongs.push_back({"another layout", &c, isChecker ? &it8 : &checker, (isChecker ? it8 : checker).references}); break;
        default: break;
        }
    }
    std::printf("\n%-3s %-28s %-38s %s\n", "#", "wrong input", "scan", "outcome");
    int accepted = 0;
    std::size_t index = 0;
    for (const Wrong &w : wrongs) {
        // Rendered from the case's own target, not from w.as: the picture is an honest scan and
        // only what the finder is told about it is wrong.
        measure::RenderedChart scan =
            measure::RenderChartScan(w.scanCase->target->layout, w.scanCase->target->colours, w.scanCase->scene);
        if (w.scanCase->jpeg)
            scan.image = ThroughJpeg(scan.image, w.scanCase->jpeg, jpegPath);
        measure::ChartSearch search;
        const bool ok = measure::FindChart(scan.image, "scan", w.as->layout, w.as->layoutName, w.references, search, error);
        accepted += ok;
        std::printf("%-3zu %-28s %-38s %s\n", index++, w.what, Describe(*w.scanCase).c_str(),
                    ok ? "ACCEPTED" : "refused");
    }
    for (int blank = 0; blank < 2; ++blank) {
        // A copy, so the shared list keeps its scenes. Cases 3 and 4 are an IT8 print and an IT8
        // page, neither of them a JPEG case, which is why this loop has no JPEG step.
        Case c = cases[std::size_t(3 + blank)];
        c.scene.blank = true;
        c.scene.surround = ChartSurround::Page;
        const measure::RenderedChart scan = measure::RenderChartScan(c.target->layout, c.target->colours, c.scene);
        measure::ChartSearch search;
        const bool ok = measure::FindChart(scan.image, "scan", c.target->layout, c.target->layoutName,
                                           c.target->references, search, error);
        accepted += ok;
        std::printf("%-3zu %-28s %-38s %s\n", index++, "a page without the chart", Describe(c).c_str(),
                    ok ? "ACCEPTED" : "refused");
    }
    std::printf("\nwrong inputs: %zu; taken for a match: %d\n", index, accepted);
    // Applies to the private folder only; one named by the user is kept. rmdir removes a folder
    // only when it is empty, so no file may be left in it by then.
    if (dir.empty())
        rmdir(jpegFolder.c_str());
    return 0;
}

// The peer's readings (DIR/scan-NN.ti3) against the true ones: right when
// every patch is there and 95 % of them are within 3 codes of 255 in every
// channel.
int Compare(const std::string &dir) {
    std::ifstream list(dir + "/list.txt");
    std::string name, cht, way;
    int total = 0, read = 0, right = 0, mirrored = 0, mirroredRight = 0;
    while (list >> name >> cht >> way) {
        ++total;
        // Counted before the files are read, so a mirrored scan the peer gave no reading for still
        // weighs in the mirrored total.
        mirrored += way == "mirrored";
        std::vector<Patch> truth, peer;
        std::string error;
        measure::ReadOptions options;
        // Both files are read with the same scale, so their values can be compared directly; the
        // limit of 3 codes below is 3 / 255, about 0.012, on a scale of 0 to 1.
        options.rgbScale = 100;
        if (!measure::ReadMeasurementFiles({dir + "/" + name + ".truth.ti3"}, options, truth, error))
            continue;
        if (!measure::ReadMeasurementFiles({dir + "/" + name + ".ti3"}, options, peer, error)) {
            std::printf("%s: no reading\n", name.c_str());
            continue;
        }
        ++read;
        // Holds pointers into peer, which must not change while the map is in use. Names are
        // normalised here and at the lookup, so both sides are compared in one spelling; if two
        // patches share a name, the later one counts.
        std::map<std::string, const Patch *> byName;
        for (const Patch &p : peer)
            byName[measure::NormalisePatchName(p.name)] = &p;
        std::size_t close = 0;
        for (const Patch &t : truth) {
            const auto found = byName.find(measure::NormalisePatchName(t.name));
            if (found == byName.end())
                continue;
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::fabs(found->second->rgb[c] - t.rgb[c]) <= 3.0 / 255.0;
            close += near;
        }
        // The limit is rounded down: 288 patches need 273 and 24 need 22. A patch missing from the
        // peer's reading counts as one that is off, because the total is the number of true
        // patches.
        const bool ok = close >= truth.size() * 95 / 100;
        right += ok;
        mirroredRight += ok && way == "mirrored";
        std::printf("%s: %zu of %zu patches within 3 codes%s\n", name.c_str(), close, truth.size(),
                    ok ? "" : "  (wrong)");
    }
    std::printf("\npeer: %d scans, %d read, %d read right (of the %d mirrored: %d)\n", total, read, right, mirrored,
                mirroredRight);
    return 0;
}

// The 50-megapixel scan: an IT8.7/2 print of 250-pixel patches.
int Time(unsigned threads) {
    const Target it8 = MakeTarget("it8", 11);
    ChartScene s;
    s.patch = 250;
    s.tilt = 1.3;
    measure::SetCard(s, measure::kPaperCard);
    s.cardMargin = 1.2;
    s.labels = s.title = true;
    s.noise = 1;
    const measure::RenderedChart scan = measure::RenderChartScan(it8.layout, it8.colours, s);
    // The width is made a double first, so the product is not computed in integers that could
    // overflow.
    const double megapixels = double(scan.image.info.width) * scan.image.info.height / 1e6;
    double best = 1e9;
    measure::ChartSearch search;
    std::string error;
    bool ok = false;
    // The scan is rendered once, outside the timing, and the shortest of three runs is kept
    // because other load on the machine can only lengthen a run. ok and search hold the last run's
    // outcome, which is what the report below shows.
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ok = measure::FindChart(scan.image, "big", it8.layout, "it8", it8.references, search, error, threads);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%u x %u pixels (%.1f megapixels), %s: finding %.3f s (best of 3) on %u threads%s%s\n",
                scan.image.info.width, scan.image.info.height, megapixels, ok ? "found" : "NOT FOUND", best, threads,
                ok ? ", corner error " : "", ok ? (std::to_string(CornerError(search.candidates.front().corners, scan.corners)) + " px").c_str() : "");
    if (ok)
        std::printf("found %s\ntrue  %s\n", measure::CornersText(search.candidates.front().corners).c_str(),
                    measure::CornersText(scan.corners).c_str());
    // Unlike Run, the exit status here says whether the chart was found.
    return ok ? 0 : 1;
}

} // namespace

// Without arguments this does a full run that writes no scans. compare needs its folder and
// otherwise falls through to the usage text and status 2; time without a number passes 0 threads
// on to the finder, as does a word atoi cannot read.
int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "run";
    if (mode == "run")
        return Run(argc > 2 ? argv[2] : "");
    if (mode == "compare" && argc > 2)
        return Compare(argv[2]);
    if (mode == "time")
        return Time(argc > 2 ? unsigned(std::atoi(argv[2])) : 0);
    std::fputs("usage: tintara_chart_bench run [DIR] | compare DIR | time [THREADS]\n", stderr);
    return 2;
}
