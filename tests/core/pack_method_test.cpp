#include "core/pack_method.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

// What every front end refuses, decided in one place: the level only while it is what packs,
// the window only of the optimal parser.
TEST(PackMethod, RefusesLevelsAndWindowsOutOfRange) {
    struct Case {
        const char* what;
        PackMethod method;
        MethodProblem problem;
    };
    PackMethod optimalAtBadLevel = PackMethod::optimalReaching(0);
    optimalAtBadLevel.level = 99;
    const Case cases[] = {
        {"level 0", PackMethod::atLevel(0), MethodProblem::NONE},
        {"level 9", PackMethod::atLevel(9), MethodProblem::NONE},
        {"level -1", PackMethod::atLevel(-1), MethodProblem::LEVEL},
        {"level 10", PackMethod::atLevel(10), MethodProblem::LEVEL},
        {"optimal, default window", PackMethod::optimalReaching(0), MethodProblem::NONE},
        {"optimal, level unused", optimalAtBadLevel, MethodProblem::NONE},
        {"smallest window", PackMethod::optimalReaching(OPTIMAL_WINDOW_SMALLEST),
         MethodProblem::NONE},
        {"largest window", PackMethod::optimalReaching(OPTIMAL_WINDOW_LARGEST),
         MethodProblem::NONE},
        {"window 1", PackMethod::optimalReaching(1), MethodProblem::WINDOW},
        {"window below the smallest", PackMethod::optimalReaching(OPTIMAL_WINDOW_SMALLEST - 1),
         MethodProblem::WINDOW},
        {"window past the largest", PackMethod::optimalReaching(OPTIMAL_WINDOW_LARGEST + 1),
         MethodProblem::WINDOW},
    };
    for (const Case& c : cases)
        EXPECT_EQ(methodProblem(c.method), c.problem) << c.what;
}

// Window 0 keeps the blocks that readers of level-9 packages expand; any other window is the
// whole format, as kelp pack --window and the C calls have always meant it.
TEST(PackMethod, WindowZeroKeepsTheCompatibleSettings) {
    const PackMethod compatible = PackMethod::optimalReaching(0);
    ASSERT_TRUE(compatible.optimal);
    EXPECT_EQ(compatible.optimal->window, OPTIMAL_WINDOW_COMPATIBLE);
    EXPECT_FALSE(compatible.optimal->wholeFormat);
    const PackMethod wide = PackMethod::optimalReaching(1u << 20);
    ASSERT_TRUE(wide.optimal);
    EXPECT_EQ(wide.optimal->window, 1u << 20);
    EXPECT_TRUE(wide.optimal->wholeFormat);
    EXPECT_FALSE(PackMethod::atLevel(3).optimal);
    EXPECT_EQ(PackMethod::atLevel(3).level, 3);
}

} // namespace
} // namespace kelp
