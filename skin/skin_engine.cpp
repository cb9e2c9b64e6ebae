/*
 * Empties the registries that the skin modules keep across calls.
 */
#include "skin/skin_engine.h"

namespace kelp {

void initSkinEngine() {
    clearHotSpots();
    forgetSkins();
    clearControlColours();
}

} // namespace kelp
