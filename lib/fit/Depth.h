// The pass a fit is made and judged for.
#ifndef TINTARA_FIT_DEPTH_H
#define TINTARA_FIT_DEPTH_H

namespace tintara::fit {

// Each pass has its own quantisation, so a profile is fitted for one of
// them or for both equally.
enum class Depth { Eight, Sixteen, Both };

} // namespace tintara::fit

#endif
