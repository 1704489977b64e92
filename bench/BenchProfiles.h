// The engines the benchmark corrects with: one profile a term count,
// activated from a profile file like a host's.
#ifndef TINTARA_BENCH_BENCHPROFILES_H
#define TINTARA_BENCH_BENCHPROFILES_H

#include <string>

class CTintaraEngine;

namespace tintara::bench {

// The text of a profile with t terms: near-identity weights with small
// cross terms, a mild input polynomial and tone curves on all channels.
std::string ProfileText(int t);

// An engine activated with ProfileText(t), kept for the whole run.
CTintaraEngine &EngineFor(int t);

} // namespace tintara::bench

#endif
