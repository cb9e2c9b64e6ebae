// make_skin_resource SKIN.bmp OUT: writes the skin resource that the program embeds.

#include "tools/skin_resource_maker.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_skin_resource SKIN.bmp OUT\n");
        // Exit code 2 means wrong usage, 1 a file or bitmap that failed.
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_skin_resource: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bitmap((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    std::string error;
    // Runs before OUT is opened, so a bitmap that is refused leaves an existing output file
    // untouched.
    const auto resource = kelp::makeSkinResource(bitmap, error);
    if (!resource) {
        std::fprintf(stderr, "make_skin_resource: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(resource->data()),
              static_cast<std::streamsize>(resource->size()));
    // Closing flushes the buffered bytes, so the test below also catches a failure that shows only
    // then, as well as a failed open or write.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_skin_resource: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
