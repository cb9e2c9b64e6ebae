/* Packs a folder through the C interface, showing progress, then lists and checks the
 * package it made:
 *   pack_and_list FOLDER OUT.bin
 * Set KELP_PASSWORD to encipher the package. Files named *.tmp are left out. */

#include <kelp/kelp_c.h>

#include <stdio.h>
#include <stdlib.h>

/* Answering 0 would stop the pack and leave OUT.bin as it was. */
static int show_progress(void* user, int overall_percent, int file_percent) {
    (void)user;
    (void)file_percent;
    fprintf(stderr, "\r%3d%%", overall_percent);
    return 1;
}

int main(int argc, char** argv) {
    static const char* const excludes[] = {"*.tmp"};
    const char* password = getenv("KELP_PASSWORD");
    char message[512];
    /* Every structure the library fills or reads starts with its size. */
    kelp_pack_options options = {.struct_size = sizeof options};
    kelp_package* package = NULL;
    size_t i, failed = 0;

    if (argc != 3) {
        fprintf(stderr, "usage: pack_and_list FOLDER OUT.bin\n");
        return 2;
    }
    kelp_pack_options_init(&options);
    options.folder = argv[1];
    options.output = argv[2]; /* written at exactly this path */
    options.excludes = excludes;
    options.exclude_count = 1;
    options.password = password;
    options.progress = show_progress;
    if (kelp_pack_folder(&options, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "\rpack_and_list: %s\n", message);
        return 1;
    }
    fprintf(stderr, "\r");

    /* A wrong or missing password is KELP_ERROR_BAD_PASSWORD here, not a failure per entry. */
    if (kelp_open_file(argv[2], password, &package, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "pack_and_list: %s: %s\n", argv[2], message);
        return 1;
    }
    for (i = 0; i < kelp_entry_count(package); ++i) {
        kelp_entry_info info = {.struct_size = sizeof info};
        kelp_entry(package, i, &info);
        printf("%s\t%lu bytes\t%08lX\n", info.path, (unsigned long)info.size,
               (unsigned long)info.crc32);
        /* Packages from elsewhere may hold paths no file should be written at. */
        if (info.problems)
            fprintf(stderr, "pack_and_list: %s: not a plain path of its own (%#x)\n", info.path,
                    (unsigned)info.problems);
    }
    /* Every entry deciphered, expanded and checked against its CRC-32. */
    if (kelp_verify(package, &failed) != KELP_OK)
        fprintf(stderr, "pack_and_list: %lu entries failed: %s\n", (unsigned long)failed,
                kelp_last_error(package));
    kelp_close(package);
    return failed ? 1 : 0;
}
