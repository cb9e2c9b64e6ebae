#include "skin/skin_engine.h"

namespace kelp {

void initSkinEngine() {
    clearHotSpots();
    clearControlColours();
}

} // namespace kelp
