// Kelp Creator's entry point. The command line is not used.
#include "ui/controller.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return kelp::runKelpCreator();
}
