/* Writes a package entry by entry through the C interface: each FILE under FOLDER, by its
 * own name, and beside them a list of those names made in memory:
 *   write_entries OUT.bin FOLDER FILE...
 * For example, write_entries lang.bin lang po/fr.po po/de.po gives lang/fr.po, lang/de.po
 * and lang/files.txt. The output is replaced only when the package is complete. */

#include <kelp/kelp_c.h>

#include <stdio.h>
#include <string.h>

/* The path's last name. */
static const char* baseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: write_entries OUT.bin FOLDER FILE...\n");
        return 2;
    }
    kelp_pack_options options = {.struct_size = sizeof options};
    kelp_pack_options_init(&options);
    options.output = argv[1];
    options.names = "utf-8";

    char message[512];
    kelp_writer* writer = NULL;
    if (kelp_writer_open(&options, &writer, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "write_entries: %s\n", message);
        return 1;
    }
    char list[4096];
    size_t used = 0;
    list[0] = '\0';
    for (int i = 3; i < argc; ++i) {
        const char* name = baseName(argv[i]);
        if (kelp_writer_add_file(writer, argv[i], argv[2], name) != KELP_OK) {
            /* A name no package may hold, or one given twice: nothing is written. */
            fprintf(stderr, "write_entries: %s: %s\n", argv[i], kelp_writer_last_error(writer));
            kelp_writer_abort(writer);
            return 1;
        }
        const int n = snprintf(list + used, sizeof list - used, "%s\n", name);
        if (n > 0 && (size_t)n < sizeof list - used) used += (size_t)n;
    }
    if (kelp_writer_add_memory(writer, list, used, argv[2], "files.txt") != KELP_OK) {
        fprintf(stderr, "write_entries: files.txt: %s\n", kelp_writer_last_error(writer));
        kelp_writer_abort(writer);
        return 1;
    }
    /* The files are read and packed here; the writer is freed whatever the answer. */
    if (kelp_writer_finish(writer, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "write_entries: %s\n", message);
        return 1;
    }
    printf("%s: %d entries\n", argv[1], argc - 2);
    return 0;
}
