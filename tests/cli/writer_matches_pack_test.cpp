// The package writer fed a folder's files one by one, in catalogue order and under their
// stored names, writes the very bytes `kelp pack` writes for that folder.

#include "cli/commands.h"
#include "core/folder_scan.h"
#include "core/package_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelp {
namespace {

using test::TempDir;

// Each case packs the same tree twice, through cli::runPack and through PackageWriter, and
// compares the two files. Both sides get the same job count, so a case says nothing about one
// count against another. The output paths are shared by all cases, so from the second case on both
// sides write over an existing package.
TEST(WriterMatchesPack, SameFolderSameOptionsSameBytes) {
    TempDir work;
    work.write("src/a.txt", test::textBytes(5000, 1));
    work.write("src/b/c.bin", test::noiseBytes(4000, 2));
    work.write("src/b/empty", "");
    work.write("src/b/e/long.txt", test::textBytes(150000, 3));
    work.write("src/n\xC3\xA9/caf\xC3\xA9.txt", test::textBytes(9000, 4));
    work.makeFolder("out");
    // The file ends in a newline while the writer is later given plain "kelp", so the packages can
    // match only if the command drops the line end.
    const std::string passwordFile = work.write("password", "kelp\n");

    struct Case {
        int32_t level;
        bool optimal;
        uint32_t window; // with optimal: 0 for level-9 readers, else the whole format
        bool password;
        unsigned jobs;
        const char* names;
    } cases[] = {
        {0, false, 0, false, 1, "utf-8"},       {0, false, 0, true, 3, "utf-8"},
        {5, false, 0, false, 2, "utf-8"},       {5, false, 0, true, 4, "cp1252"},
        {9, false, 0, true, 1, "utf-8"},        {9, false, 0, false, 4, "utf-8"},
        {9, true, 0, false, 1, "utf-8"},        {9, true, 0, true, 3, "utf-8"},
        {9, true, 1u << 20, false, 2, "utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "level " << c.level << " optimal " << c.optimal << " window " << c.window
                     << " password " << c.password << " jobs " << c.jobs << " " << c.names);
        cli::PackOptions pack;
        pack.folder = work.at("src");
        pack.output = work.at("out/kelp.bin");
        pack.level = c.level;
        pack.optimal = c.optimal;
        pack.window = c.window;
        pack.jobs = c.jobs;
        pack.quiet = true;
        // The result is dereferenced unchecked, so a new row may use only names that
        // namesEncodingFrom knows.
        pack.names = *namesEncodingFrom(c.names);
        if (c.password) pack.password.passwordFile = passwordFile;
        ASSERT_EQ(cli::runPack(pack), 0);

        PackageWriterOptions options;
        options.output = work.at("out/writer.bin");
        options.level = c.level;
        // Without optimal the option stays unset. With it, a window of 0 keeps the default
        // settings, and 1u << 20 sets a window of 1048576 together with wholeFormat.
        if (c.optimal) {
            OptimalSettings settings;
            if (c.window) {
                settings.window = c.window;
                settings.wholeFormat = true;
            }
            options.optimal = settings;
        }
        if (c.password) options.password = std::string("kelp");
        options.jobs = c.jobs;
        options.names = pack.names;
        PackageWriter writer(options);
        const FileCatalogue catalogue =
            scanFolder(nativeFileServices(), work.at("src"), true).catalogue;
        // The empty file counts and folders do not. The password file and out lie beside src, so
        // the scan does not meet them.
        ASSERT_EQ(catalogue.size(), 5u);
        for (const CatalogueEntry& entry : catalogue)
            ASSERT_EQ(writer.addFile(entry.sourcePath(), entry.folder, entry.name),
                      WriterStatus::DONE)
                << writer.lastError();
        const WriterResult result = writer.finish();
        ASSERT_TRUE(result.done()) << int(result.status) << " " << result.reason;
        const std::string packed = test::readFile(pack.output);
        // Two empty files would also compare equal, so a minimum size is asked for first.
        EXPECT_GT(packed.size(), 100u);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both packages.
        EXPECT_TRUE(test::readFile(options.output) == packed);
    }
}

} // namespace
} // namespace kelp
