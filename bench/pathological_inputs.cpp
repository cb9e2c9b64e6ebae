// Writes the table of pathological inputs into a folder, for bench/pathological.sh and
// bench/level_ratios.sh:
//
//   pathological_inputs FOLDER LENGTH [PART...]
//
// One file per input (FOLDER/NN.bin, LENGTH bytes), and FOLDER/index with one line per file:
// its number, a tab, and the input's name. With PARTs, only the inputs whose name holds one of
// them are written (numbered as in the whole table).

#include "tests/transforms/pathological_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pathological_inputs FOLDER LENGTH [PART...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long long length = std::atoll(argv[2]);
    if (length <= 0) {
        std::fprintf(stderr, "pathological_inputs: bad length %s\n", argv[2]);
        return 2;
    }
    std::ofstream index(folder + "/index");
    int number = 0;
    for (const auto& input : kelp::test::pathologicalInputs(static_cast<size_t>(length))) {
        bool wanted = argc == 3;
        for (int part = 3; part < argc; ++part)
            wanted = wanted || input.name.find(argv[part]) != std::string::npos;
        if (!wanted) {
            ++number;
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%02d.bin", number);
        std::ofstream file(folder + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.bytes.data()),
                   static_cast<std::streamsize>(input.bytes.size()));
        if (!file) {
            std::fprintf(stderr, "pathological_inputs: cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
        index << number << '\t' << input.name << '\n';
        ++number;
    }
    return index ? 0 : 1;
}
