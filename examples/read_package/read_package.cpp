// Lists a package, or writes one of its entries to a file:
//   read_package PKG                 lists the entries
//   read_package PKG PATH OUT        writes the entry at PATH (data/po/fr.po or data\po\fr.po)
// Set KELP_PASSWORD for an enciphered package.

#include <kelp/kelp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: read_package PKG [PATH OUT]\n");
        return 2;
    }
    kelp::PackageProblem problem;
    std::optional<kelp::PackageReader> reader = kelp::PackageReader::openFile(argv[1], problem);
    if (!reader) {
        std::fprintf(stderr, "read_package: %s: %s\n", argv[1], problem.message.c_str());
        return 1;
    }
    if (argc == 2) {
        const auto& entries = reader->entries();
        for (size_t i = 0; i < entries.size(); ++i)
            std::printf("%s%s\t%u bytes\n", entries[i].folder.c_str(), entries[i].name.c_str(),
                        reader->isEmptyFile(i) ? 0u : entries[i].sourceSize);
        return 0;
    }

    const std::optional<size_t> index = reader->findPath(argv[2]);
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
