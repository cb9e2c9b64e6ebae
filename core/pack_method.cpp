#include "core/pack_method.h"

namespace kelp {

PackMethod PackMethod::atLevel(int32_t level) {
    PackMethod method;
    method.level = level;
    return method;
}

PackMethod PackMethod::optimalReaching(uint32_t window) {
    PackMethod method;
    OptimalSettings settings;
    if (window != 0) {
        settings.window = window;
        settings.wholeFormat = true;
    }
    method.optimal = settings;
    return method;
}

MethodProblem methodProblem(const PackMethod& method) {
    if (!method.optimal)
        return method.level < 0 || method.level > 9 ? MethodProblem::LEVEL : MethodProblem::NONE;
    const uint32_t window = method.optimal->window;
    return window < OPTIMAL_WINDOW_SMALLEST || window > OPTIMAL_WINDOW_LARGEST
               ? MethodProblem::WINDOW
               : MethodProblem::NONE;
}

} // namespace kelp
