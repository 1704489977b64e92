// The regression of one block, written once for every target. A target's
// file opens its instruction-set region, defines TINTARA_TARGET_NS and the
// struct Ops (vector type V of kLanes doubles, kUnroll vectors a step, and
// the few operations that need intrinsics), then includes this file.
//
// Each lane is one pixel and does what MakeTerms/MakeTerms16 and ChannelSum
// do, in their order: terms are double products of the float r, g, b,
// rounded to float where the term store would round them; every sum starts
// at 0.0 and adds weight * term in ascending term order in double
// precision. Products of exact intermediates are shared: r*r, r*g and the
// like are exact in double, and a degree-4 term's left factor (r*r*g in
// r*r*g*g) is the same double that the degree-3 term rounds.
//
// A target whose Ops declare kResultPlanes reads and writes blocks itself:
// its Ops put each vector's results into block.planes (PutIndex8,
// PutValue16) and provide the block readers and writers (Load8, Store8,
// Load16, Store16) and their step, kBlockStep.
//
// No include guard: one inclusion per target.

#include <type_traits>

namespace tintara::fast::TINTARA_TARGET_NS {

#define TINTARA_INLINE inline __attribute__((always_inline))

constexpr int kLanes = Ops::kLanes;
constexpr int kUnroll = Ops::kUnroll;
constexpr std::size_t kGroup = static_cast<std::size_t>(kLanes * kUnroll);
constexpr double kScale8 = 255.0;
constexpr double kScale16 = 65535.0;

template <class O, class = void> struct ResultPlanesOf : std::false_type {};
template <class O>
struct ResultPlanesOf<O, std::void_t<decltype(O::kResultPlanes)>> : std::bool_constant<O::kResultPlanes> {};

static_assert(kBlockPixels % kGroup == 0, "a block holds whole groups");

// kUnroll vectors, kLanes * kUnroll pixels: independent chains to hide the
// latency of each ordered sum.
struct Pack {
    Ops::V v[kUnroll];
};

TINTARA_INLINE Pack operator*(const Pack &a, const Pack &b) {
    Pack p;
    for (int u = 0; u < kUnroll; ++u)
        p.v[u] = a.v[u] * b.v[u];
    return p;
}

// The same pixels' single-precision r, g or b.
struct PackF {
    Ops::F v[kUnroll];
};

// A product of two single-precision values is exact in double, so the
// single-precision product is that product rounded to float: the term of
// degree 2 without the round trip through double.
TINTARA_INLINE PackF operator*(const PackF &a, const PackF &b) {
    PackF p;
    for (int u = 0; u < kUnroll; ++u)
        p.v[u] = a.v[u] * b.v[u];
    return p;
}

TINTARA_INLINE Pack Widen(const PackF &x) {
    Pack p;
    for (int u = 0; u < kUnroll; ++u)
        p.v[u] = Ops::Widen(x.v[u]);
    return p;
}

// The term as the store holds it: rounded to float, read back as double.
TINTARA_INLINE Pack Term(const Pack &x) {
    Pack p;
    for (int u = 0; u < kUnroll; ++u)
        p.v[u] = Ops::RoundThroughFloat(x.v[u]);
    return p;
}

// The three channel sums of a group.
struct Sums {
    const double (*w)[kMaxLanes];
    Pack s[3];

    TINTARA_INLINE explicit Sums(const double (*weights)[kMaxLanes]) : w(weights) {
        for (int c = 0; c < 3; ++c)
            for (int u = 0; u < kUnroll; ++u)
                s[c].v[u] = Ops::Zero();
    }
    TINTARA_INLINE void Add(int k, const Pack &term) {
        for (int c = 0; c < 3; ++c)
            for (int u = 0; u < kUnroll; ++u)
                s[c].v[u] = s[c].v[u] + Ops::Load(w[3 * k + c]) * term.v[u];
        Pin();
    }
    // Keeps the sums in registers, term by term: left alone, the compiler
    // runs one sum's chain after the other and spills the terms.
    TINTARA_INLINE void Pin() {
        for (int c = 0; c < 3; ++c)
            for (int u = 0; u < kUnroll; ++u)
                Ops::Pin(s[c].v[u]);
    }
    // weight * 1.0 is the weight itself.
    TINTARA_INLINE void AddConstant(int k) {
        for (int c = 0; c < 3; ++c)
            for (int u = 0; u < kUnroll; ++u)
                s[c].v[u] = s[c].v[u] + Ops::Load(w[3 * k + c]);
    }
};

// The term lists, as in the regression's builders.
template <int T> TINTARA_INLINE void AddTerms(const PackF &rf, const PackF &gf, const PackF &bf, Sums &sums) {
    const Pack r = Widen(rf), g = Widen(gf), b = Widen(bf);
    sums.Add(0, r);
    if constexpr (T >= 2)
        sums.Add(1, g);
    if constexpr (T >= 3)
        sums.Add(2, b);
    if constexpr (T <= 3)
        return;
    if constexpr (T == 4) {
        sums.AddConstant(3);
        return;
    }
    const Pack rg = r * g, rb = r * b, gb = g * b;
    sums.Add(3, Widen(rf * gf));
    sums.Add(4, Widen(rf * bf));
    sums.Add(5, Widen(gf * bf));
    if constexpr (T == 6)
        return;
    if constexpr (T == 7) {
        sums.AddConstant(6);
        return;
    }
    const Pack rgb = rg * b;
    if constexpr (T == 8) {
        sums.Add(6, Term(rgb));
        sums.AddConstant(7);
        return;
    }
    const Pack rr = r * r, gg = g * g, bb = b * b;
    sums.Add(6, Widen(rf * rf));
    sums.Add(7, Widen(gf * gf));
    sums.Add(8, Widen(bf * bf));
    if constexpr (T == 9)
        return;
    if constexpr (T == 10) {
        sums.AddConstant(9);
        return;
    }
    sums.Add(9, Term(rgb));
    if constexpr (T == 11) {
        sums.AddConstant(10);
        return;
    }
    const Pack rrr = rr * r, ggg = gg * g, bbb = bb * b;
    if constexpr (T == 14) {
        sums.Add(10, Term(rrr));
        sums.Add(11, Term(ggg));
        sums.Add(12, Term(bbb));
        sums.AddConstant(13);
        return;
    }
    // T = 20, 23, 26, 35 share terms 10 to 18.
    const Pack rrg = rr * g, rrb = rr * b, ggb = gg * b, rgg = rg * g, rbb = rb * b, gbb = gb * b;
    sums.Add(10, Term(rrg));
    sums.Add(11, Term(rrb));
    sums.Add(12, Term(ggb));
    sums.Add(13, Term(rgg));
    sums.Add(14, Term(rbb));
    sums.Add(15, Term(gbb));
    sums.Add(16, Term(rrr));
    sums.Add(17, Term(ggg));
    sums.Add(18, Term(bbb));
    if constexpr (T == 20) {
        sums.AddConstant(19);
    } else if constexpr (T == 23) {
        sums.Add(19, Term(rrr * r));
        sums.Add(20, Term(ggg * g));
        sums.Add(21, Term(bbb * b));
        sums.AddConstant(22);
    } else if constexpr (T == 26) {
        sums.Add(19, Term(rrg * g));
        sums.Add(20, Term(rrb * b));
        sums.Add(21, Term(ggb * b));
        sums.Add(22, Term(rrr * r));
        sums.Add(23, Term(ggg * g));
        sums.Add(24, Term(bbb * b));
        sums.AddConstant(25);
    } else if constexpr (T == 35) {
        sums.Add(19, Term(rrg * g));
        sums.Add(20, Term(rrb * b));
        sums.Add(21, Term(ggb * b));
        sums.Add(22, Term(rrr * g));
        sums.Add(23, Term(rgg * g));
        sums.Add(24, Term(rgb * b));
        sums.Add(25, Term(rrr * b));
        sums.Add(26, Term(rgg * b));
        sums.Add(27, Term(rbb * b));
        sums.Add(28, Term(rrg * b));
        sums.Add(29, Term(ggg * b));
        sums.Add(30, Term(gbb * b));
        sums.Add(31, Term(rrr * r));
        sums.Add(32, Term(ggg * g));
        sums.Add(33, Term(bbb * b));
        sums.AddConstant(34);
    }
}

// 8-bit: the block holds r, g, b. 16-bit: it holds the input values, and
// r is their float product with the factor, which equals the double product
// rounded to float since that product is exact.
template <int kDepth> TINTARA_INLINE PackF LoadChannel(const float *in) {
    PackF p;
    for (int u = 0; u < kUnroll; ++u) {
        p.v[u] = Ops::LoadF(in + u * kLanes);
        if constexpr (kDepth == 16)
            p.v[u] = p.v[u] * Ops::SplatF(kNormalise16);
    }
    return p;
}

// The results of one vector of pixels from their channel sums.
template <int kDepth, class O>
TINTARA_INLINE void PutResults(Block &block, std::size_t at, typename O::V s0, typename O::V s1,
                               typename O::V s2) {
    if constexpr (ResultPlanesOf<O>::value) {
        const typename O::V s[3] = {s0, s1, s2};
        for (int c = 0; c < 3; ++c) {
            if constexpr (kDepth == 8)
                O::PutIndex8(block.planes, c, at, s[c] * kScale8);
            else
                O::PutValue16(block.planes, c, at, s[c] * kScale16);
        }
    } else if constexpr (kDepth == 8) {
        O::StoreI(block.out[0] + at,
                  O::Pack3(O::Index8(s0 * kScale8), O::Index8(s1 * kScale8), O::Index8(s2 * kScale8)));
    } else {
        O::StoreI(block.out[0] + at, O::Value16(s0 * kScale16));
        O::StoreI(block.out[1] + at, O::Value16(s1 * kScale16));
        O::StoreI(block.out[2] + at, O::Value16(s2 * kScale16));
    }
}

// Results: indexes into the extended tone tables (8-bit) or values u
// (16-bit); with channelSums, for checking the arithmetic, the channel sums
// themselves, from the same code.
template <int kDepth, int T>
void RegressBlock(const Weights &weights, Block &block, double *channelSums, std::size_t n) {
    for (std::size_t i = 0; i < n; i += kGroup) {
        const PackF r = LoadChannel<kDepth>(block.in[0] + i);
        const PackF g = LoadChannel<kDepth>(block.in[1] + i);
        const PackF b = LoadChannel<kDepth>(block.in[2] + i);
        Sums sums(weights.w);
        AddTerms<T>(r, g, b, sums);
        for (int u = 0; u < kUnroll; ++u) {
            const std::size_t at = i + static_cast<std::size_t>(u * kLanes);
            if (channelSums) {
                for (int c = 0; c < 3; ++c)
                    Ops::Store(channelSums + c * kBlockPixels + at, sums.s[c].v[u]);
            } else {
                PutResults<kDepth, Ops>(block, at, sums.s[0].v[u], sums.s[1].v[u], sums.s[2].v[u]);
            }
        }
    }
}

// Dispatch on the term count, once a block.
template <int kDepth>
TINTARA_KERNEL_ENTRY void Regress(const Weights &weights, Block &block, double *channelSums, std::size_t n) {
    switch (weights.t) {
    case 1:
        return RegressBlock<kDepth, 1>(weights, block, channelSums, n);
    case 2:
        return RegressBlock<kDepth, 2>(weights, block, channelSums, n);
    case 3:
        return RegressBlock<kDepth, 3>(weights, block, channelSums, n);
    case 4:
        return RegressBlock<kDepth, 4>(weights, block, channelSums, n);
    case 6:
        return RegressBlock<kDepth, 6>(weights, block, channelSums, n);
    case 7:
        return RegressBlock<kDepth, 7>(weights, block, channelSums, n);
    case 8:
        return RegressBlock<kDepth, 8>(weights, block, channelSums, n);
    case 9:
        return RegressBlock<kDepth, 9>(weights, block, channelSums, n);
    case 10:
        return RegressBlock<kDepth, 10>(weights, block, channelSums, n);
    case 11:
        return RegressBlock<kDepth, 11>(weights, block, channelSums, n);
    case 14:
        return RegressBlock<kDepth, 14>(weights, block, channelSums, n);
    case 20:
        return RegressBlock<kDepth, 20>(weights, block, channelSums, n);
    case 23:
        return RegressBlock<kDepth, 23>(weights, block, channelSums, n);
    case 26:
        return RegressBlock<kDepth, 26>(weights, block, channelSums, n);
    case 35:
        return RegressBlock<kDepth, 35>(weights, block, channelSums, n);
    default:
        return; // the walkers never send a count without a list
    }
}

template <class O> constexpr KernelSet MakeKernels() {
    if constexpr (ResultPlanesOf<O>::value) {
        static_assert(O::kBlockStep % kGroup == 0 && kBlockPixels % O::kBlockStep == 0,
                      "a block holds whole steps of the block readers, and they whole groups");
        return {O::kBlockStep, &Regress<8>, &Regress<16>, O::Load8, O::Store8, O::Load16, O::Store16};
    } else {
        return {kGroup, &Regress<8>, &Regress<16>, nullptr, nullptr, nullptr, nullptr};
    }
}

const KernelSet kKernels = MakeKernels<Ops>();

#undef TINTARA_INLINE

} // namespace tintara::fast::TINTARA_TARGET_NS
