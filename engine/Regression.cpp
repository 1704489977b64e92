// The regression: the term builders and the weighted channel sum. Every term
// of degree 2 to 4 is a product of the stored single-precision r, g and b,
// formed in double precision and rounded to single precision once.
#include "TermCounts.h"
#include "Normalisation.h"
#include "TintaraEngine.h"

namespace {

// Scales one pixel's three channel values, expands them into a polynomial term list and forms one
// weighted sum per channel. MakeTerms or MakeTerms16 writes r, g and b, then WriteTermList reads
// them back and derives the rest. ChannelSum works on whatever list the engine's single term store
// holds, so the terms must be made first, with TermCount unchanged in between. Term k lies at k *
// kRow, while the weights of one channel lie side by side in a matrix row.
constexpr int kRow = tintara::kStoreRow;

// Terms 3 onwards of the list for T; terms 0 to 2 (r, g, b) are stored.
void WriteTermList(float *terms, std::int32_t t) {
    // These are the values already rounded to single precision, so the products build on exactly
    // what the sum will read for terms 0 to 2.
    const double r = terms[0 * kRow];
    const double g = terms[1 * kRow];
    const double b = terms[2 * kRow];
    auto put = [terms](int k, double value) { terms[k * kRow] = static_cast<float>(value); };

    // The position of a product decides which weight it meets in ChannelSum, so the order inside a
    // case must not change. A count without a case leaves terms 3 onwards as they were.
    switch (t) {
    case 4:
        // A term of 1.0 turns its weight into a plain offset: for T = 4 the sum is w0*r + w1*g +
        // w2*b + w3.
        put(3, 1.0);
        break;
    case 6:
        // This list has no constant term, so r = g = b = 0 makes all six terms zero.
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        break;
    case 7:
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, 1.0);
        break;
    case 8:
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, r * g * b);
        put(7, 1.0);
        break;
    case 9:
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, r * r);
        put(7, g * g);
        put(8, b * b);
        break;
    case 10:
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, r * r);
        put(7, g * g);
        put(8, b * b);
        put(9, 1.0);
        break;
    case 11:
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, r * r);
        put(7, g * g);
        put(8, b * b);
        // The triple product takes slot 9, which moves the constant from 9 in the ten-term list to
        // 10.
        put(9, r * g * b);
        put(10, 1.0);
        break;
    case 14:
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, r * r);
        put(7, g * g);
        put(8, b * b);
        put(9, r * g * b);
        put(10, r * r * r);
        put(11, g * g * g);
        put(12, b * b * b);
        put(13, 1.0);
        break;
    case 20:
    case 23:
    case 26:
    case 35:
        // Terms 3 to 18 are common to the four long lists.
        put(3, r * g);
        put(4, r * b);
        put(5, g * b);
        put(6, r * r);
        put(7, g * g);
        put(8, b * b);
        put(9, r * g * b);
        // Slots 9 to 18 hold all ten products of degree 3. Three factors can exceed the precision
        // of a double, so the left-to-right grouping is part of the result.
        put(10, r * r * g);
        put(11, r * r * b);
        put(12, g * g * b);
        put(13, r * g * g);
        put(14, r * b * b);
        put(15, g * b * b);
        put(16, r * r * r);
        put(17, g * g * g);
        put(18, b * b * b);
        if (t == 20) {
            put(19, 1.0);
        } else if (t == 23) {
            // Only the pure fourth powers are added here, without mixed products of degree 4.
            put(19, r * r * r * r);
            put(20, g * g * g * g);
            put(21, b * b * b * b);
            put(22, 1.0);
        } else if (t == 26) {
            put(19, r * r * g * g);
            put(20, r * r * b * b);
            put(21, g * g * b * b);
            put(22, r * r * r * r);
            put(23, g * g * g * g);
            put(24, b * b * b * b);
            put(25, 1.0);
        } else {
            // Slots 19 to 33 hold all fifteen products of degree 4, giving 3 + 6 + 10 + 15 + 1 =
            // 35 terms.
            put(19, r * r * g * g);
            put(20, r * r * b * b);
            put(21, g * g * b * b);
            put(22, r * r * r * g);
            put(23, r * g * g * g);
            put(24, r * g * b * b);
            put(25, r * r * r * b);
            put(26, r * g * g * b);
            put(27, r * b * b * b);
            put(28, r * r * g * b);
            put(29, g * g * g * b);
            put(30, g * b * b * b);
            put(31, r * r * r * r);
            put(32, g * g * g * g);
            put(33, b * b * b * b);
            put(34, 1.0);
        }
        break;
    default:
        // T of 1 to 3: r, g, b are the whole list.
        break;
    }
}

} // namespace

void CTintaraEngine::MakeTerms(std::int32_t R, std::int32_t G, std::int32_t B) {
    m_pTerms[0 * kRow] =
        static_cast<float>(static_cast<double>(R) * static_cast<double>(tintara::kNormalise8));
    m_pTerms[1 * kRow] =
        static_cast<float>(static_cast<double>(G) * static_cast<double>(tintara::kNormalise8));
    m_pTerms[2 * kRow] =
        static_cast<float>(static_cast<double>(B) * static_cast<double>(tintara::kNormalise8));
    // Must follow the three stores above, because it reads r, g and b back from the term store.
    WriteTermList(m_pTerms, TermCount());
}

void CTintaraEngine::MakeTerms16(std::int32_t R, std::int32_t G, std::int32_t B) {
    // Only the low 16 bits count: 65536 becomes 0 and -1 becomes 65535.
    const double r16 = static_cast<double>(R & 0xFFFF);
    const double g16 = static_cast<double>(G & 0xFFFF);
    const double b16 = static_cast<double>(B & 0xFFFF);
    m_pTerms[0 * kRow] = static_cast<float>(r16 * static_cast<double>(tintara::kNormalise16));
    m_pTerms[1 * kRow] = static_cast<float>(g16 * static_cast<double>(tintara::kNormalise16));
    m_pTerms[2 * kRow] = static_cast<float>(b16 * static_cast<double>(tintara::kNormalise16));
    WriteTermList(m_pTerms, TermCount());
}

double CTintaraEngine::ChannelSum(std::int32_t c) const {
    const std::int32_t t = TermCount();
    const float *weights = m_pMatrix + c * kRow;
    double s = 0.0;
    // The product of two floats is exact in a double, so only the additions round. Adding in
    // another order could change the last bits of the sum.
    for (std::int32_t k = 0; k < t; ++k)
        s = s + static_cast<double>(weights[k]) * static_cast<double>(m_pTerms[k * kRow]);
    return s;
}
