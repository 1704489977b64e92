// The regression: the term builders and the weighted channel sum. Every term
// of degree 2 to 4 is a product of the stored single-precision r, g and b,
// formed in double precision and rounded to single precision once.
#include "engine/TermCounts.h"
#include "engine/Normalisation.h"
#include "engine/TintaraEngine.h"

namespace {

constexpr int kRow = tintara::kStoreRow;

// Writes terms into the store from the stored r, g and b. The lists share
// their runs of terms, so each run is written by one of the steps below;
// every term is still a short chain of products, with no loop.
class TermWriter {
public:
    explicit TermWriter(float *terms)
        : terms_(terms), r(terms[0 * kRow]), g(terms[1 * kRow]), b(terms[2 * kRow]) {}

    void Put(int k, double value) { terms_[k * kRow] = static_cast<float>(value); }

    // Term k: rgb.
    void Rgb(int k) { Put(k, r * g * b); }
    // Terms 3 to 5: rg, rb, gb.
    void CrossProducts() {
        Put(3, r * g);
        Put(4, r * b);
        Put(5, g * b);
    }
    // Terms 6 to 8: r², g², b².
    void Squares() {
        Put(6, r * r);
        Put(7, g * g);
        Put(8, b * b);
    }
    // Terms first to first + 2: r³, g³, b³.
    void Cubes(int first) {
        Put(first, r * r * r);
        Put(first + 1, g * g * g);
        Put(first + 2, b * b * b);
    }
    // Terms first to first + 2: r⁴, g⁴, b⁴.
    void FourthPowers(int first) {
        Put(first, r * r * r * r);
        Put(first + 1, g * g * g * g);
        Put(first + 2, b * b * b * b);
    }
    // Terms 0 to 18 of the long lists: everything of degree up to 3.
    void DegreeThree() {
        CrossProducts();
        Squares();
        Rgb(9);
        Put(10, r * r * g);
        Put(11, r * r * b);
        Put(12, g * g * b);
        Put(13, r * g * g);
        Put(14, r * b * b);
        Put(15, g * b * b);
        Cubes(16);
    }
    // Terms 19 to 21: r²g², r²b², g²b².
    void SquaredCrossProducts() {
        Put(19, r * r * g * g);
        Put(20, r * r * b * b);
        Put(21, g * g * b * b);
    }
    // Terms 22 to 30 of the longest list: the remaining products of degree 4
    // with more than one factor.
    void MixedDegreeFour() {
        Put(22, r * r * r * g);
        Put(23, r * g * g * g);
        Put(24, r * g * b * b);
        Put(25, r * r * r * b);
        Put(26, r * g * g * b);
        Put(27, r * b * b * b);
        Put(28, r * r * g * b);
        Put(29, g * g * g * b);
        Put(30, g * b * b * b);
    }

private:
    float *terms_;
    const double r, g, b;
};

// Terms 3 onwards of the list for T; terms 0 to 2 (r, g, b) are stored.
void WriteTermList(float *terms, std::int32_t t) {
    TermWriter w(terms);
    switch (t) {
    case 4:
        w.Put(3, 1.0);
        break;
    case 6:
        w.CrossProducts();
        break;
    case 7:
        w.CrossProducts();
        w.Put(6, 1.0);
        break;
    case 8:
        w.CrossProducts();
        w.Rgb(6);
        w.Put(7, 1.0);
        break;
    case 9:
        w.CrossProducts();
        w.Squares();
        break;
    case 10:
        w.CrossProducts();
        w.Squares();
        w.Put(9, 1.0);
        break;
    case 11:
        w.CrossProducts();
        w.Squares();
        w.Rgb(9);
        w.Put(10, 1.0);
        break;
    case 14:
        w.CrossProducts();
        w.Squares();
        w.Rgb(9);
        w.Cubes(10);
        w.Put(13, 1.0);
        break;
    case 20:
        w.DegreeThree();
        w.Put(19, 1.0);
        break;
    case 23:
        w.DegreeThree();
        w.FourthPowers(19);
        w.Put(22, 1.0);
        break;
    case 26:
        w.DegreeThree();
        w.SquaredCrossProducts();
        w.FourthPowers(22);
        w.Put(25, 1.0);
        break;
    case 35:
        w.DegreeThree();
        w.SquaredCrossProducts();
        w.MixedDegreeFour();
        w.FourthPowers(31);
        w.Put(34, 1.0);
        break;
    default:
        // T of 1 to 3: r, g, b are the whole list.
        break;
    }
}

} // namespace

void CTintaraEngine::MakeTerms(std::int32_t R, std::int32_t G, std::int32_t B) { MakeTermsIn(m_pTerms, R, G, B); }

void CTintaraEngine::MakeTerms16(std::int32_t R, std::int32_t G, std::int32_t B) {
    MakeTerms16In(m_pTerms, R, G, B);
}

double CTintaraEngine::ChannelSum(std::int32_t c) const { return ChannelSumOf(m_pTerms, c); }

void CTintaraEngine::MakeTermsIn(float *terms, std::int32_t R, std::int32_t G, std::int32_t B) const {
    terms[0 * kRow] = static_cast<float>(static_cast<double>(R) * static_cast<double>(tintara::kNormalise8));
    terms[1 * kRow] = static_cast<float>(static_cast<double>(G) * static_cast<double>(tintara::kNormalise8));
    terms[2 * kRow] = static_cast<float>(static_cast<double>(B) * static_cast<double>(tintara::kNormalise8));
    WriteTermList(terms, TermCount());
}

void CTintaraEngine::MakeTerms16In(float *terms, std::int32_t R, std::int32_t G, std::int32_t B) const {
    const double r16 = static_cast<double>(R & 0xFFFF);
    const double g16 = static_cast<double>(G & 0xFFFF);
    const double b16 = static_cast<double>(B & 0xFFFF);
    terms[0 * kRow] = static_cast<float>(r16 * static_cast<double>(tintara::kNormalise16));
    terms[1 * kRow] = static_cast<float>(g16 * static_cast<double>(tintara::kNormalise16));
    terms[2 * kRow] = static_cast<float>(b16 * static_cast<double>(tintara::kNormalise16));
    WriteTermList(terms, TermCount());
}

double CTintaraEngine::ChannelSumOf(const float *terms, std::int32_t c) const {
    const std::int32_t t = TermCount();
    const float *weights = m_pMatrix + c * kRow;
    double s = 0.0;
    for (std::int32_t k = 0; k < t; ++k)
        s = s + static_cast<double>(weights[k]) * static_cast<double>(terms[k * kRow]);
    return s;
}
