/* The C interface, from C: a package packed through it and read back, lookups, buffers,
 * passwords and hostile input.
 *   c_api_test FOLDER OUT.bin     packs FOLDER (the caller compares OUT with kelp pack's, and
 *                                 OUT.optimal.bin with kelp pack --optimal's) */
#include <kelp/kelp_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);  \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

static int countCalls(void* user, int overall, int file) {
    (void)overall;
    (void)file;
    ++*(int*)user;
    return 1;
}

static int stopAtOnce(void* user, int overall, int file) {
    (void)user;
    (void)overall;
    (void)file;
    return 0;
}

/* Reads a whole file into memory; NULL when it cannot. */
static unsigned char* readWhole(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* bytes = malloc(length > 0 ? (size_t)length : 1);
    *size = bytes ? fread(bytes, 1, (size_t)length, file) : 0;
    fclose(file);
    return bytes;
}

static void readsBack(const char* folder, const char* package, const char* password) {
    char message[256];
    kelp_package* handle = NULL;
    CHECK(kelp_open_file(package, password, &handle, message, sizeof message) == KELP_OK);
    if (!handle) return;
    size_t count = kelp_entry_count(handle);
    CHECK(count > 0);
    for (size_t i = 0; i < count; ++i) {
        kelp_entry_info info;
        CHECK(kelp_entry(handle, i, &info) == KELP_OK);
        size_t index = (size_t)-1;
        CHECK(kelp_find(handle, info.path, &index) == KELP_OK && index == i);
        /* The entry equals its source file. */
        char source[1024];
        snprintf(source, sizeof source, "%s/%s", folder, info.path);
        size_t sourceSize = 0;
        unsigned char* expected = readWhole(source, &sourceSize);
        CHECK(expected != NULL);
        void* bytes = NULL;
        size_t size = 0;
        CHECK(kelp_read_alloc(handle, i, &bytes, &size) == KELP_OK);
        CHECK(size == sourceSize && size == info.size);
        CHECK(expected && bytes && (size == 0 || memcmp(bytes, expected, size) == 0));
        /* Into a caller's buffer: too small first, then just right. */
        if (size > 0) {
            size_t needed = 0;
            unsigned char small[1];
            CHECK(kelp_read(handle, i, small, 0, &needed) == KELP_ERROR_BUFFER_TOO_SMALL);
            CHECK(needed == size);
            unsigned char* room = malloc(size);
            size_t got = 0;
            CHECK(room && kelp_read(handle, i, room, size, &got) == KELP_OK && got == size &&
                  memcmp(room, expected, size) == 0);
            free(room);
        }
        kelp_free(bytes);
        free(expected);
    }
    size_t failed = 99;
    CHECK(kelp_verify(handle, &failed) == KELP_OK && failed == 0);
    size_t index = 0;
    CHECK(kelp_find(handle, "no/such/entry", &index) == KELP_ERROR_NO_ENTRY);
    kelp_entry_info info;
    CHECK(kelp_entry(handle, count, &info) == KELP_ERROR_NO_ENTRY);
    kelp_close(handle);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_api_test FOLDER OUT.bin\n");
        return 2;
    }
    const char* folder = argv[1];
    const char* output = argv[2];
    char message[512];

    /* Packed with the defaults and a progress callback. */
    kelp_pack_options options;
    kelp_pack_options_init(&options);
    CHECK(options.level == 9 && options.include_subfolders == 1 && options.jobs == 1);
    int calls = 0;
    options.folder = folder;
    options.output = output;
    options.progress = countCalls;
    options.user = &calls;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    CHECK(calls > 0);
    readsBack(folder, output, NULL);

    /* Enciphered on four jobs: read back with the password; without it the entries fail. */
    char secret[1024];
    snprintf(secret, sizeof secret, "%s.secret.bin", output);
    options.password = "tide pool";
    options.jobs = 4;
    options.output = secret;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    readsBack(folder, secret, "tide pool");
    kelp_package* handle = NULL;
    CHECK(kelp_open_file(secret, NULL, &handle, message, sizeof message) == KELP_OK);
    size_t failed = 0;
    CHECK(kelp_verify(handle, &failed) == KELP_ERROR_DAMAGED && failed > 0);
    CHECK(strlen(kelp_last_error(handle)) > 0);
    kelp_close(handle);
    remove(secret);

    /* Through the optimal parser, as kelp pack --optimal (OUT.optimal.bin, which the caller
     * compares), and with the whole format's window; either reads back, and an impossible
     * window is refused before anything is written. */
    char optimal[1024];
    snprintf(optimal, sizeof optimal, "%s.optimal.bin", output);
    options.password = NULL;
    options.jobs = 2;
    options.output = optimal;
    options.level = 99; /* not used by the optimal parser */
    CHECK(kelp_pack_folder_optimal(&options, 0, message, sizeof message) == KELP_OK);
    readsBack(folder, optimal, NULL);
    char wide[1024];
    snprintf(wide, sizeof wide, "%s.wide.bin", output);
    options.output = wide;
    CHECK(kelp_pack_folder_optimal(&options, 16u << 20, message, sizeof message) == KELP_OK);
    readsBack(folder, wide, NULL);
    remove(wide);
    CHECK(kelp_pack_folder_optimal(&options, 1023, message, sizeof message) ==
          KELP_ERROR_ARGUMENT);
    CHECK(kelp_pack_folder_optimal(&options, (16u << 20) + 1, message, sizeof message) ==
          KELP_ERROR_ARGUMENT);
    CHECK(kelp_pack_folder_optimal(NULL, 0, message, sizeof message) == KELP_ERROR_ARGUMENT);
    options.level = 9;

    /* A callback that stops leaves the output as it was. */
    options.output = output;
    options.password = NULL;
    options.jobs = 1;
    options.progress = stopAtOnce;
    size_t before = 0, after = 0;
    unsigned char* previous = readWhole(output, &before);
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_ERROR_STOPPED);
    unsigned char* now = readWhole(output, &after);
    CHECK(previous && now && before == after && memcmp(previous, now, before) == 0);
    free(previous);
    free(now);

    /* Errors come as codes with a message. */
    options.progress = NULL;
    options.folder = "no/such/folder";
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_ERROR_PACK);
    CHECK(strlen(message) > 0);
    options.level = 10;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_pack_folder(NULL, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_open_file("no/such.bin", NULL, &handle, message, sizeof message) ==
              KELP_ERROR_OPEN &&
          handle == NULL && strlen(message) > 0);
    CHECK(kelp_open_file(NULL, NULL, &handle, NULL, 0) == KELP_ERROR_ARGUMENT);
    /* Hostile bytes: a table that lies, a truncated package, nothing at all. */
    const char notAPackage[] = "\x05\0\0\0Kelp but not really";
    CHECK(kelp_open_memory(notAPackage, sizeof notAPackage, NULL, &handle, message,
                           sizeof message) == KELP_ERROR_FORMAT);
    CHECK(kelp_open_memory(NULL, 0, NULL, &handle, message, sizeof message) == KELP_ERROR_FORMAT);
    size_t size = 0;
    unsigned char* whole = readWhole(output, &size);
    /* Every 7th cut through the first 4 KiB (the table), then about a thousand more, so that
       a large folder's package is checked in seconds too. */
    for (size_t cut = 0; whole && cut < size; cut += cut < 4096 ? 7 : size / 1024 + 1) {
        kelp_package* part = NULL;
        kelp_status status = kelp_open_memory(whole, cut, NULL, &part, NULL, 0);
        CHECK(status == KELP_ERROR_FORMAT || status == KELP_ERROR_OPEN);
        CHECK(part == NULL);
        kelp_close(part);
    }
    free(whole);
    CHECK(strcmp(kelp_status_text(KELP_ERROR_NO_ENTRY), "no such entry") == 0);

    if (failures) fprintf(stderr, "c_api_test: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
