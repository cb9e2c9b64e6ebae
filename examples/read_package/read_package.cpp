// Lists a package and extracts one entry:
//   read_package PKG                       lists the entries
//   read_package PKG FOLDER\NAME OUT       writes that entry to OUT
// Set KELP_PASSWORD for an enciphered package.

#include "core/package_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: read_package PKG [FOLDER\\NAME OUT]\n");
        return 2;
    }
    kelp::PackageProblem problem;
    auto reader = kelp::PackageReader::openFile(argv[1], problem);
    if (!reader) {
        std::fprintf(stderr, "read_package: %s: %s\n", argv[1], problem.message.c_str());
        return 1;
    }
    if (argc == 2) {
        for (const kelp::PackageEntry& e : reader->entries())
            std::printf("%s%s\t%u bytes\n", e.folder.c_str(), e.name.c_str(),
                        reader->isEmptyFile(&e - reader->entries().data()) ? 0u : e.sourceSize);
        return 0;
    }

    const std::string path = argv[2];
    const size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    for (char& c : folder)
        if (c == '/') c = '\\';
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const auto index = reader->find(folder, name);
    if (!index) {
        std::fprintf(stderr, "read_package: %s: no such entry\n", argv[2]);
        return 1;
    }
    std::optional<std::string> password;
    if (const char* text = std::getenv("KELP_PASSWORD")) password = text;
    kelp::EntryData data;
    if (auto error = reader->extract(*index, password, data); error != kelp::EntryError::NONE) {
        std::fprintf(stderr, "read_package: %s: %s\n", argv[2],
                     std::string(kelp::describe(error)).c_str());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return out.good() ? 0 : 1;
}
