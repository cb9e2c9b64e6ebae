/* The C interface, from C: a package packed through it and read back, lookups, buffers,
 * versioned structures, names and their encodings, marked entries, passwords, limits and
 * hostile input.
 *   c_api_test FOLDER OUT.bin     packs FOLDER (the caller compares OUT with kelp pack's, and
 *                                 OUT.optimal.bin with kelp pack --optimal's) */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* mkdir, rmdir */
#endif
#include <kelp/kelp_c.h>

#include "fake_package.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "c_check.h"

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

static int fileExists(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file) fclose(file);
    return file != NULL;
}

static void readsBack(const char* folder, const char* package, const char* password) {
    char message[256];
    kelp_package* handle = NULL;
    CHECK(kelp_open_file(package, password, &handle, message, sizeof message) == KELP_OK);
    if (!handle) return;
    size_t count = kelp_entry_count(handle);
    CHECK(count > 0);
    for (size_t i = 0; i < count; ++i) {
        kelp_entry_info info = {.struct_size = sizeof info};
        CHECK(kelp_entry(handle, i, &info) == KELP_OK);
        CHECK(info.problems == 0 && info.names_decoded == 1);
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
    kelp_entry_info info = {.struct_size = sizeof info};
    CHECK(kelp_entry(handle, count, &info) == KELP_ERROR_NO_ENTRY);
    kelp_close(handle);
}

/* ---- Packages made here, byte by byte, for what a packer never writes ---- */

/* Stream bits, most significant first, into 32-bit words. */
typedef struct {
    uint32_t words[8];
    size_t count;
    uint32_t current;
    int used;
} Bits;

static void bits(Bits* b, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        b->current = (b->current << 1) | ((value >> i) & 1u);
        if (++b->used == 32) {
            b->words[b->count++] = b->current;
            b->current = 0;
            b->used = 0;
        }
    }
}

/* The gamma code of value (2 and up): each bit after the leading one, then 1 to go on or 0. */
static void gammaCode(Bits* b, uint32_t value) {
    int top = 31;
    while (!(value >> top))
        --top;
    for (int i = top - 1; i >= 0; --i) {
        bits(b, (value >> i) & 1u, 1);
        bits(b, i > 0, 1);
    }
}

/* A packed block that expands to size (3 or more) bytes 'A': one literal, then one match of
 * size - 1 bytes from the distance before it, in a handful of stream words. */
static Buffer bombBlock(uint32_t size) {
    Bits b;
    memset(&b, 0, sizeof b);
    bits(&b, 1, 3); /* 001: small group */
    bits(&b, 0, 4); /* v = 0: a mode */
    bits(&b, 0, 1); /* s = 0 */
    bits(&b, 1, 1); /* w = 1: 8-bit literals, base 0 */
    bits(&b, 1, 1); /* a literal */
    bits(&b, 'A', 8);
    bits(&b, 1, 2);   /* 01: a match */
    gammaCode(&b, 2); /* g = 2: from the last distance (1) */
    gammaCode(&b, size - 1);
    bits(&b, 0, 3 + 7 + 2); /* the end */
    if (b.used) bits(&b, 0, 32 - b.used);
    Buffer block = {NULL, 0};
    put(&block, "QM", 2);
    put32(&block, size);
    put32(&block, 0); /* no check value */
    for (size_t i = 0; i < b.count; ++i)
        put32(&block, b.words[i]);
    return block;
}

static kelp_package* openFake(const Buffer* package) {
    kelp_package* handle = NULL;
    char message[256];
    const kelp_status status =
        kelp_open_memory(package->bytes, package->size, NULL, &handle, message, sizeof message);
    if (status != KELP_OK) fprintf(stderr, "c_api_test: a made package: %s\n", message);
    CHECK(status == KELP_OK);
    return handle;
}

/* A few hundred bytes that claim 300 MiB are refused by the default limit before anything is
 * allocated; the limit moves, and a block that fits expands. */
static void limitsExpansion(void) {
    const uint32_t sizes[] = {4096, 300u << 20};
    for (size_t k = 0; k < 2; ++k) {
        Buffer block = bombBlock(sizes[k]);
        const FakeEntry entry = {"", "bomb.bin", 1, sizes[k], block.bytes, (uint32_t)block.size};
        Buffer package = fakePackage(&entry, 1);
        CHECK(package.size < 200);
        kelp_package* handle = openFake(&package);
        if (handle) {
            void* bytes = NULL;
            size_t size = 0;
            if (sizes[k] <= KELP_DEFAULT_ENTRY_SIZE_LIMIT) {
                CHECK(kelp_read_alloc(handle, 0, &bytes, &size) == KELP_OK && size == sizes[k]);
                CHECK(bytes && ((unsigned char*)bytes)[0] == 'A' &&
                      ((unsigned char*)bytes)[size - 1] == 'A');
                kelp_free(bytes);
                bytes = NULL;
                CHECK(kelp_set_entry_size_limit(handle, sizes[k] - 1) == KELP_OK);
            }
            CHECK(kelp_read_alloc(handle, 0, &bytes, &size) == KELP_ERROR_TOO_LARGE);
            CHECK(bytes == NULL && strstr(kelp_last_error(handle), "bomb.bin") != NULL);
            unsigned char room[16];
            CHECK(kelp_read(handle, 0, room, sizeof room, &size) == KELP_ERROR_TOO_LARGE);
            size_t failed = 0;
            CHECK(kelp_verify(handle, &failed) == KELP_ERROR_TOO_LARGE && failed == 1);
            kelp_close(handle);
        }
        free(package.bytes);
        free(block.bytes);
    }
    CHECK(kelp_set_entry_size_limit(NULL, 1) == KELP_ERROR_ARGUMENT);
}

/* A question of room is answered from the record, without expanding: a damaged entry still
 * gives its size, and fails only when it is read. */
static void sizesFromTheRecord(void) {
    unsigned char big[100];
    memset(big, 'b', sizeof big);
    const FakeEntry entries[] = {{"", "small", 0, 4, (const unsigned char*)"good", 4},
                                 {"", "damaged", 0, sizeof big, big, sizeof big}};
    Buffer package = fakePackage(entries, 2);
    package.bytes[package.size - 1] ^= 1; /* the last byte of the damaged entry's data */
    kelp_package* handle = openFake(&package);
    if (handle) {
        unsigned char room[200];
        size_t size = 0;
        CHECK(kelp_read(handle, 1, room, 10, &size) == KELP_ERROR_BUFFER_TOO_SMALL);
        CHECK(size == sizeof big);
        CHECK(kelp_read(handle, 1, room, sizeof room, &size) == KELP_ERROR_DAMAGED);
        CHECK(kelp_read(handle, 0, room, 3, &size) == KELP_ERROR_BUFFER_TOO_SMALL && size == 4);
        CHECK(kelp_read(handle, 0, room, 4, &size) == KELP_OK && memcmp(room, "good", 4) == 0);
        kelp_close(handle);
    }
    free(package.bytes);
}

/* Paths a packer never writes, each marked with why; what is unmarked, kelp_find finds. */
static void marksEntries(void) {
    static const unsigned char data[] = "data";
    static const struct {
        const char* folder;
        const char* name;
        const char* path;
        uint32_t problems;
        size_t found; /* what kelp_find(path) gives */
    } cases[] = {
        {"", "a.txt", "a.txt", 0, 0},
        {"", "a.txt", "a.txt", KELP_ENTRY_DUPLICATE, 0},
        /* ".." is also the first folder of the next two paths */
        {"", "..", "..", KELP_ENTRY_UNSAFE_PATH | KELP_ENTRY_FILE_FOLDER_CLASH, 2},
        {"..\\..\\", "evil.txt", "../../evil.txt", KELP_ENTRY_UNSAFE_PATH, 3},
        {"", "..\\..\\evil2.txt", "../../evil2.txt",
         KELP_ENTRY_SEPARATOR_IN_NAME | KELP_ENTRY_UNSAFE_PATH, 4},
        {"e\\", "", "e/", KELP_ENTRY_EMPTY_NAME, 5},
        {"", "d", "d", KELP_ENTRY_FILE_FOLDER_CLASH, 6},
        {"d\\", "x.txt", "d/x.txt", 0, 7},
        {"", "b/c.txt", "b/c.txt", KELP_ENTRY_SEPARATOR_IN_NAME, 8},
        {"b\\", "c.txt", "b/c.txt", KELP_ENTRY_DUPLICATE, 8},
        {"\\etc\\", "passwd", "/etc/passwd", KELP_ENTRY_UNSAFE_PATH, 10},
        {"f", "g.txt", "f/g.txt", 0, 11}, /* a folder stored without its last '\' */
    };
    enum { COUNT = sizeof cases / sizeof cases[0] };
    FakeEntry entries[COUNT];
    for (size_t i = 0; i < COUNT; ++i) {
        const FakeEntry entry = {cases[i].folder, cases[i].name, 0, 4, data, 4};
        entries[i] = entry;
    }
    Buffer package = fakePackage(entries, COUNT);
    kelp_package* handle = openFake(&package);
    for (size_t i = 0; handle && i < COUNT; ++i) {
        kelp_entry_info info = {.struct_size = sizeof info};
        size_t found = (size_t)-1;
        CHECK(kelp_entry(handle, i, &info) == KELP_OK);
        CHECK(strcmp(info.path, cases[i].path) == 0);
        CHECK(info.problems == cases[i].problems);
        CHECK(kelp_find(handle, info.path, &found) == KELP_OK && found == cases[i].found);
        CHECK(info.problems != 0 || found == i);
        if (info.problems != cases[i].problems || found != cases[i].found)
            fprintf(stderr, "  entry %u (%s): problems %u, found at %u\n", (unsigned)i,
                    cases[i].path, (unsigned)info.problems, (unsigned)found);
    }
    /* Either separator finds a path. */
    size_t found = 0;
    CHECK(handle && kelp_find(handle, "d\\x.txt", &found) == KELP_OK && found == 7);
    kelp_close(handle);
    free(package.bytes);
}

/* Names in a code page: decoded to UTF-8 for the caller, the stored bytes beside them, found
 * by either; decoded again as the caller says, and marked again by what they then read. */
static void decodesNames(void) {
    static const unsigned char data[] = "data";
    const FakeEntry entries[] = {
        {"r\xE9sum\xE9\\", "caf\xE9.txt", 0, 4, data, 4},
        {"", "\x83\x5C.txt", 0, 4, data, 4}, /* cp932's U+30BD, whose second byte is '\' */
        {"", "\x81.txt", 0, 4, data, 4},     /* no character in cp1252 */
    };
    Buffer package = fakePackage(entries, 3);
    kelp_package* handle = openFake(&package);
    if (!handle) return;
#ifndef _WIN32
    CHECK(strcmp(kelp_names_encoding(handle), "cp1252") == 0); /* not all UTF-8 */
#endif
    CHECK(kelp_read_names_as(handle, "cp1252") == KELP_OK);
    kelp_entry_info info = {.struct_size = sizeof info};
    CHECK(kelp_entry(handle, 0, &info) == KELP_OK && info.names_decoded == 1);
    CHECK(strcmp(info.path, "r\xC3\xA9sum\xC3\xA9/caf\xC3\xA9.txt") == 0);
    CHECK(strcmp(info.name, "caf\xC3\xA9.txt") == 0 &&
          strcmp(info.folder, "r\xC3\xA9sum\xC3\xA9\\") == 0);
    CHECK(info.raw_name_size == 8 && memcmp(info.raw_name, "caf\xE9.txt", 8) == 0);
    CHECK(info.raw_folder_size == 7 && memcmp(info.raw_folder, "r\xE9sum\xE9\\", 7) == 0);
    size_t found = 99;
    CHECK(kelp_find(handle, "r\xC3\xA9sum\xC3\xA9/caf\xC3\xA9.txt", &found) == KELP_OK &&
          found == 0);
    found = 99;
    CHECK(kelp_find(handle, "r\xE9sum\xE9\\caf\xE9.txt", &found) == KELP_OK && found == 0);
    /* In cp1252 the second name is "ƒ\.txt"; the third is no text at all to glibc (Windows
     * reads 0x81 as U+0081). */
    CHECK(kelp_entry(handle, 1, &info) == KELP_OK && info.names_decoded == 1);
    CHECK(info.problems == KELP_ENTRY_SEPARATOR_IN_NAME);
#ifndef _WIN32
    CHECK(kelp_entry(handle, 2, &info) == KELP_OK && info.names_decoded == 0);
    CHECK(strcmp(info.name, "\x81.txt") == 0);
#endif

    CHECK(kelp_read_names_as(handle, "cp932") == KELP_OK);
    CHECK(strcmp(kelp_names_encoding(handle), "cp932") == 0);
    CHECK(kelp_entry(handle, 1, &info) == KELP_OK && info.names_decoded == 1);
    CHECK(strcmp(info.path, "\xE3\x82\xBD.txt") == 0 && info.problems == 0);
    found = 99;
    CHECK(kelp_find(handle, "\xE3\x82\xBD.txt", &found) == KELP_OK && found == 1);

    CHECK(kelp_read_names_as(handle, "utf-8") == KELP_OK);
    CHECK(kelp_entry(handle, 0, &info) == KELP_OK && info.names_decoded == 0);
    CHECK(strcmp(info.path, "r\xE9sum\xE9/caf\xE9.txt") == 0); /* the bytes, as stored */

    CHECK(kelp_read_names_as(handle, "cp99999") == KELP_ERROR_ARGUMENT);
    CHECK(strstr(kelp_last_error(handle), "cp99999") != NULL);
    CHECK(kelp_read_names_as(handle, "auto") == KELP_OK);
#ifndef _WIN32
    CHECK(strcmp(kelp_names_encoding(handle), "cp1252") == 0);
#endif
    CHECK(kelp_read_names_as(NULL, "auto") == KELP_ERROR_ARGUMENT);
    kelp_close(handle);
    free(package.bytes);
}

/* The structures' sizes: too small is refused and nothing is written; a caller built against
 * a later header, with fields this library does not know, keeps them as they were. */
static void versionedStructures(const char* folder, const char* output) {
    CHECK(kelp_version() == KELP_VERSION);
    CHECK(KELP_VERSION ==
          KELP_VERSION_MAJOR * 10000 + KELP_VERSION_MINOR * 100 + KELP_VERSION_PATCH);

    static const unsigned char data[] = "data";
    const FakeEntry entry = {"", "a.txt", 0, 4, data, 4};
    Buffer package = fakePackage(&entry, 1);
    kelp_package* handle = openFake(&package);
    kelp_entry_info info;
    memset(&info, 0, sizeof info);
    info.struct_size = sizeof info - 1;
    CHECK(kelp_entry(handle, 0, &info) == KELP_ERROR_ARGUMENT && info.name == NULL);
    info.struct_size = 0;
    CHECK(kelp_entry(handle, 0, &info) == KELP_ERROR_ARGUMENT && info.name == NULL);
    struct {
        kelp_entry_info info;
        unsigned char later[16];
    } larger;
    memset(&larger, 0xAB, sizeof larger);
    larger.info.struct_size = sizeof larger;
    CHECK(kelp_entry(handle, 0, &larger.info) == KELP_OK);
    CHECK(larger.info.struct_size == sizeof larger && strcmp(larger.info.path, "a.txt") == 0 &&
          larger.info.size == 4 && larger.info.problems == 0);
    for (size_t i = 0; i < sizeof larger.later; ++i)
        CHECK(larger.later[i] == 0xAB);
    kelp_close(handle);
    free(package.bytes);

    kelp_pack_options options;
    memset(&options, 0, sizeof options);
    CHECK(kelp_pack_options_init(&options) == KELP_ERROR_ARGUMENT); /* struct_size 0 */
    CHECK(kelp_pack_options_init(NULL) == KELP_ERROR_ARGUMENT);
    struct {
        kelp_pack_options options;
        unsigned char later[16];
    } newer;
    memset(&newer, 0xAB, sizeof newer);
    newer.options.struct_size = sizeof newer;
    CHECK(kelp_pack_options_init(&newer.options) == KELP_OK);
    CHECK(newer.options.struct_size == sizeof newer && newer.options.level == 9 &&
          newer.options.names == NULL && newer.options.folder == NULL);
    for (size_t i = 0; i < sizeof newer.later; ++i)
        CHECK(newer.later[i] == 0xAB);
    /* The fields it does not know do not stop a pack. */
    char path[1024];
    snprintf(path, sizeof path, "%s.newer.bin", output);
    newer.options.folder = folder;
    newer.options.output = path;
    CHECK(kelp_pack_folder(&newer.options, NULL, 0) == KELP_OK && fileExists(path));
    remove(path);
}

/* A missing or wrong password is known at open, not by every entry failing later. */
static void provesPasswords(const char* plain, const char* secret) {
    char message[512];
    kelp_package* handle = NULL;
    const struct {
        const char* package;
        const char* password;
        kelp_status status;
        const char* said;
    } cases[] = {
        {NULL, NULL, KELP_OK, ""},
        {NULL, "tide pool", KELP_ERROR_BAD_PASSWORD, "wrong password"},
        {"secret", "tide pool", KELP_OK, ""},
        {"secret", NULL, KELP_ERROR_BAD_PASSWORD, "a password is needed"},
        {"secret", "tide poo", KELP_ERROR_BAD_PASSWORD, "wrong password"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const char* package = cases[i].package ? secret : plain;
        strcpy(message, "stale");
        CHECK(kelp_open_file(package, cases[i].password, &handle, message, sizeof message) ==
              cases[i].status);
        CHECK(strstr(message, cases[i].said) != NULL && (cases[i].status == KELP_OK) == !*message);
        CHECK((handle != NULL) == (cases[i].status == KELP_OK));
        if (handle) {
            size_t failed = 99;
            CHECK(kelp_verify(handle, &failed) == KELP_OK && failed == 0);
        }
        kelp_close(handle);
    }
    CHECK(strcmp(kelp_status_text(KELP_ERROR_BAD_PASSWORD), "wrong or missing password") == 0);
}

static int writeWhole(const char* path, const void* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    const int written = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

/* Whether a password is needed is told without one, and agrees with what an open without one
 * meets: packages made here, plain and enciphered, one of empty files alone (their placeholder
 * is never enciphered), one whose bytes no longer match their CRC-32 as enciphered bytes do
 * not, and files that are no package. */
static void tellsWhetherAPasswordIsNeeded(const char* plain, const char* secret) {
    static const unsigned char space[] = " ", text[] = "kelp forest";
    const FakeEntry emptyOnly[] = {{"", "empty.txt", 0, 1, space, 1},
                                   {"art\\", "blank.txt", 0, 1, space, 1}};
    const FakeEntry stored[] = {{"", "empty.txt", 0, 1, space, 1},
                                {"", "kelp.txt", 0, 11, text, 11}};
    char empties[1024], scrambled[1024], junk[1024];
    snprintf(empties, sizeof empties, "%s.empties.bin", plain);
    snprintf(scrambled, sizeof scrambled, "%s.scrambled.bin", plain);
    snprintf(junk, sizeof junk, "%s.junk.bin", plain);
    Buffer package = fakePackage(emptyOnly, 2);
    CHECK(writeWhole(empties, package.bytes, package.size));
    free(package.bytes);
    package = fakePackage(stored, 2);
    package.bytes[package.size - 1] ^= 0x5A; /* the last of kelp.txt's bytes */
    CHECK(writeWhole(scrambled, package.bytes, package.size));
    free(package.bytes);
    static const char notAPackage[] = "\x05\0\0\0Kelp but not really";
    CHECK(writeWhole(junk, notAPackage, sizeof notAPackage));

    const struct {
        const char* path;
        kelp_status status;
        int needed;
    } cases[] = {
        {plain, KELP_OK, 0},     {secret, KELP_OK, 1},         {empties, KELP_OK, 0},
        {scrambled, KELP_OK, 1}, {junk, KELP_ERROR_FORMAT, 0}, {"no/such.bin", KELP_ERROR_OPEN, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char message[512] = "stale";
        int needed = 99;
        const kelp_status status =
            kelp_needs_password(cases[i].path, &needed, message, sizeof message);
        if (status != cases[i].status || needed != cases[i].needed)
            fprintf(stderr, "c_api_test: kelp_needs_password(%s): status %d, needed %d (%s)\n",
                    cases[i].path, (int)status, needed, message);
        CHECK(status == cases[i].status && needed == cases[i].needed);
        CHECK((status == KELP_OK) == (message[0] == '\0'));
        /* An open without a password fails for a password exactly when one is needed. */
        kelp_package* handle = NULL;
        const kelp_status open = kelp_open_file(cases[i].path, NULL, &handle, NULL, 0);
        CHECK(status != KELP_OK || (open == KELP_ERROR_BAD_PASSWORD) == (needed == 1));
        CHECK(status == KELP_OK || open == status);
        kelp_close(handle);
    }
    int needed = 99;
    CHECK(kelp_needs_password(NULL, &needed, NULL, 0) == KELP_ERROR_ARGUMENT && needed == 0);
    CHECK(kelp_needs_password(plain, NULL, NULL, 0) == KELP_ERROR_ARGUMENT);
    remove(empties);
    remove(scrambled);
    remove(junk);
}

/* What the last error holds: a failure's message, per thread (c_api_threads_test), kept
 * through the calls that succeed after it. */
static void keepsTheLastError(const char* plain) {
    kelp_package* handle = NULL;
    CHECK(kelp_open_file(plain, NULL, &handle, NULL, 0) == KELP_OK);
    if (!handle) return;
    CHECK(strcmp(kelp_last_error(handle), "") == 0);
    size_t index = 0;
    CHECK(kelp_find(handle, "no/such.txt", &index) == KELP_ERROR_NO_ENTRY);
    CHECK(strstr(kelp_last_error(handle), "no/such.txt") != NULL);
    void* bytes = NULL;
    size_t size = 0;
    CHECK(kelp_read_alloc(handle, 0, &bytes, &size) == KELP_OK);
    kelp_free(bytes);
    CHECK(strstr(kelp_last_error(handle), "no/such.txt") != NULL);
    kelp_close(handle);
}

/* Every refusal of a pack says why in the message, naming what it concerns. */
static void packRefusals(const char* folder, const char* output) {
    static const char* const none[] = {NULL};
    char message[512];
    kelp_pack_options options = {.struct_size = sizeof options};
    CHECK(kelp_pack_options_init(&options) == KELP_OK);
    CHECK(options.level == 9 && options.include_subfolders == 1 && options.jobs == 1);
    const struct {
        const char* folder;
        const char* output;
        int level;
        size_t excludes;
        const char* names;
        kelp_status status;
        const char* said;
    } cases[] = {
        {NULL, output, 9, 0, NULL, KELP_ERROR_ARGUMENT, "folder"},
        {folder, NULL, 9, 0, NULL, KELP_ERROR_ARGUMENT, "output"},
        {folder, output, 10, 0, NULL, KELP_ERROR_ARGUMENT, "level 10"},
        {folder, output, -1, 0, NULL, KELP_ERROR_ARGUMENT, "level -1"},
        {folder, output, 9, 2, NULL, KELP_ERROR_ARGUMENT, "excludes"},
        {folder, output, 9, 0, "cp99999", KELP_ERROR_ARGUMENT, "cp99999"},
        {folder, output, 9, 0, "auto", KELP_ERROR_ARGUMENT, "auto"},
        /* The folder that is missing, not the output. */
        {"no/such/folder", output, 9, 0, NULL, KELP_ERROR_PACK, "no/such/folder: "},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        options.folder = cases[i].folder;
        options.output = cases[i].output;
        options.level = cases[i].level;
        options.exclude_count = cases[i].excludes;
        options.excludes = cases[i].excludes == 2 ? NULL : none;
        options.names = cases[i].names;
        strcpy(message, "stale");
        CHECK(kelp_pack_folder(&options, message, sizeof message) == cases[i].status);
        CHECK(strstr(message, cases[i].said) != NULL);
        if (!strstr(message, cases[i].said))
            fprintf(stderr, "  case %u said: %s\n", (unsigned)i, message);
    }
    CHECK(strncmp(message, "no/such/folder: ", 16) == 0);
    strcpy(message, "stale");
    CHECK(kelp_pack_folder(NULL, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(strcmp(message, "stale") != 0);
    options.struct_size = 8;
    options.folder = folder;
    options.output = output;
    options.level = 9;
    options.exclude_count = 0;
    options.names = NULL;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(strstr(message, "struct_size") != NULL);
}

#ifndef _WIN32
/* Names as the pack stores them, from files this test makes; a name the encoding cannot
 * hold stops the pack before anything is written. POSIX only: the names are UTF-8 paths. */
static void packsNames(const char* output) {
    char folder[1024], path[1100], package[1100], message[512];
    snprintf(folder, sizeof folder, "%s.names", output);
    snprintf(package, sizeof package, "%s.names.bin", output);
    /* café has no place in cp932, あ none in cp1252. */
    static const char* const files[] = {"caf\xC3\xA9.txt", "\xE3\x81\x82.txt"};
    static const char* const raw[] = {"caf\xE9.txt", "\x82\xA0.txt"};
    static const char* const encodings[] = {"cp1252", "cp932"};
    CHECK(mkdir(folder, 0700) == 0);
    for (size_t i = 0; i < 2; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, files[i]);
        FILE* file = fopen(path, "wb");
        CHECK(file && fputs("text", file) >= 0);
        if (file) fclose(file);
    }
    kelp_pack_options options = {.struct_size = sizeof options};
    kelp_pack_options_init(&options);
    options.folder = folder;
    options.output = package;
    options.sort_by_name = 1;
    for (size_t k = 0; k < 2; ++k) {
        /* Both files: refused, naming the one the encoding cannot hold, nothing written. */
        const char* other = files[1 - k];
        options.names = encodings[k];
        options.exclude_count = 0;
        CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_ERROR_UNSTORABLE_NAME);
        CHECK(strstr(message, other) && strstr(message, encodings[k]) &&
              !strstr(message, files[k]));
        CHECK(!fileExists(package));
        /* Without it: stored in the code page, found by the name in UTF-8 once the names are
         * read in it (which "auto", reading cp1252 for names that are not UTF-8, does for the
         * first). */
        char pattern[64];
        snprintf(pattern, sizeof pattern, "%.3s*", other);
        const char* const excludes[] = {pattern};
        options.excludes = excludes;
        options.exclude_count = 1;
        CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
        kelp_package* handle = NULL;
        CHECK(kelp_open_file(package, NULL, &handle, message, sizeof message) == KELP_OK);
        if (!handle) continue;
        CHECK(kelp_entry_count(handle) == 1);
        size_t found = 99;
        if (k == 1) { /* read as cp1252: U+201A U+00A0 ".txt", not the file's name */
            CHECK(kelp_find(handle, files[k], &found) == KELP_ERROR_NO_ENTRY);
            CHECK(kelp_read_names_as(handle, "cp932") == KELP_OK);
        }
        CHECK(strcmp(kelp_names_encoding(handle), encodings[k]) == 0);
        CHECK(kelp_find(handle, files[k], &found) == KELP_OK && found == 0);
        kelp_entry_info info = {.struct_size = sizeof info};
        CHECK(kelp_entry(handle, 0, &info) == KELP_OK && strcmp(info.path, files[k]) == 0);
        CHECK(info.raw_name_size == strlen(raw[k]) && strcmp(info.raw_name, raw[k]) == 0);
        CHECK(info.problems == 0 && info.names_decoded == 1);
        kelp_close(handle);
        remove(package);
    }

    /* NULL: UTF-8 here, so the stored bytes are the files' names. */
    options.names = NULL;
    options.exclude_count = 0;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    kelp_package* handle = NULL;
    CHECK(kelp_open_file(package, NULL, &handle, message, sizeof message) == KELP_OK);
    CHECK(handle && strcmp(kelp_names_encoding(handle), "utf-8") == 0);
    for (size_t i = 0; handle && i < 2; ++i) {
        kelp_entry_info info = {.struct_size = sizeof info};
        CHECK(kelp_entry(handle, i, &info) == KELP_OK && strcmp(info.raw_name, files[i]) == 0);
    }
    kelp_close(handle);

    remove(package);
    for (size_t i = 0; i < 2; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, files[i]);
        remove(path);
    }
    rmdir(folder);
}
#endif

/* ---- The writer ---- */

/* Whether two files hold the same bytes. */
static int sameBytes(const char* a, const char* b) {
    size_t sizeA = 0, sizeB = 0;
    unsigned char* bytesA = readWhole(a, &sizeA);
    unsigned char* bytesB = readWhole(b, &sizeB);
    const int same = bytesA && bytesB && sizeA == sizeB && memcmp(bytesA, bytesB, sizeA) == 0;
    free(bytesA);
    free(bytesB);
    return same;
}

/* The sample folder's files in the order kelp_pack_folder takes them with sort_by_name: by
 * folder, then by name. The byte comparisons below fail if the sample gains or loses one. */
static const struct {
    const char* folder;
    const char* name;
} SAMPLE[] = {{"", "empty.txt"},
              {"", "readme.txt"},
              {"art", "frond.txt"},
              {"notes", "kelp_kinds.csv"},
              {"notes", "tides.txt"}};
#define SAMPLE_COUNT (sizeof SAMPLE / sizeof SAMPLE[0])

/* Writes the sample's files (from memory, or by path) through a writer opened with options,
 * optimal with window when optimal is set. */
static kelp_status writeSample(const kelp_pack_options* options, int optimal, uint32_t window,
                               const char* folder, int fromMemory) {
    char message[512];
    kelp_writer* writer = NULL;
    kelp_status status =
        optimal ? kelp_writer_open_optimal(options, window, &writer, message, sizeof message)
                : kelp_writer_open(options, &writer, message, sizeof message);
    if (status != KELP_OK) return status;
    for (size_t i = 0; i < SAMPLE_COUNT; ++i) {
        char path[1024];
        if (SAMPLE[i].folder[0])
            snprintf(path, sizeof path, "%s/%s/%s", folder, SAMPLE[i].folder, SAMPLE[i].name);
        else
            snprintf(path, sizeof path, "%s/%s", folder, SAMPLE[i].name);
        if (fromMemory) {
            size_t size = 0;
            unsigned char* bytes = readWhole(path, &size);
            CHECK(bytes != NULL);
            status = kelp_writer_add_memory(writer, bytes, size, SAMPLE[i].folder, SAMPLE[i].name);
            free(bytes);
        } else {
            status = kelp_writer_add_file(writer, path, SAMPLE[i].folder, SAMPLE[i].name);
        }
        CHECK(status == KELP_OK);
    }
    status = kelp_writer_finish(writer, message, sizeof message);
    if (status != KELP_OK) fprintf(stderr, "writer: %s\n", message);
    return status;
}

/* A writer fed the folder's files gives kelp_pack_folder's bytes, from files or from memory,
 * at the level or optimal, with and without a password, on one job or several. */
static void writesWhatPackingGives(const char* folder, const char* output) {
    char packed[1024], written[1024], message[512];
    snprintf(packed, sizeof packed, "%s.sorted.bin", output);
    snprintf(written, sizeof written, "%s.written.bin", output);
    static const struct {
        int level, optimal;
        uint32_t window;
        const char* password;
        unsigned jobs;
    } cases[] = {{0, 0, 0, NULL, 1},
                 {5, 0, 0, "tide pool", 3},
                 {9, 0, 0, NULL, 2},
                 {9, 1, 0, "tide pool", 1},
                 {9, 1, 1u << 20, NULL, 3}};
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        kelp_pack_options options = {.struct_size = sizeof options};
        CHECK(kelp_pack_options_init(&options) == KELP_OK);
        options.folder = folder;
        options.output = packed;
        options.sort_by_name = 1;
        options.level = cases[c].level;
        options.password = cases[c].password;
        options.jobs = cases[c].jobs;
        CHECK((cases[c].optimal
                   ? kelp_pack_folder_optimal(&options, cases[c].window, message, sizeof message)
                   : kelp_pack_folder(&options, message, sizeof message)) == KELP_OK);
        options.output = written;
        for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
            remove(written);
            CHECK(writeSample(&options, cases[c].optimal, cases[c].window, folder, fromMemory) ==
                  KELP_OK);
            if (!sameBytes(packed, written)) {
                fprintf(stderr, "case %u, %s: the writer's package differs\n", (unsigned)c,
                        fromMemory ? "from memory" : "from files");
                ++failures;
            }
        }
    }
    readsBack(folder, written, NULL);
    remove(packed);
    remove(written);
}

/* Refused names, refused opens, a file that cannot be read and a stop: each says why and
 * leaves the output as it was. */
static void writerRefusals(const char* folder, const char* output) {
    char target[1024], message[512];
    snprintf(target, sizeof target, "%s.refused.bin", output);
    FILE* previous = fopen(target, "wb");
    CHECK(previous != NULL);
    if (previous) {
        fputs("previous package", previous);
        fclose(previous);
    }
    kelp_pack_options options = {.struct_size = sizeof options};
    CHECK(kelp_pack_options_init(&options) == KELP_OK);
    options.output = target;
    options.names = "cp1252";

    kelp_writer* writer = NULL;
    CHECK(kelp_writer_open(&options, &writer, message, sizeof message) == KELP_OK);
    static const struct {
        const char* folder;
        const char* name;
        kelp_status status;
        const char* why;
    } names[] = {{"", "", KELP_ERROR_ARGUMENT, "empty name"},
                 {"lang/..", "x", KELP_ERROR_ARGUMENT, "'..'"},
                 {"lang", "a/b", KELP_ERROR_ARGUMENT, "separator"},
                 {"lang", "a\nb", KELP_ERROR_ARGUMENT, "CR or LF"},
                 {"lang", "\xE6\x97\xA5", KELP_ERROR_UNSTORABLE_NAME, "cp1252"},
                 {"lang", "kept", KELP_ERROR_ARGUMENT, "there"}};
    CHECK(kelp_writer_add_memory(writer, "k", 1, "lang", "kept") == KELP_OK);
    CHECK(strcmp(kelp_writer_last_error(writer), "") == 0);
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        CHECK(kelp_writer_add_memory(writer, "x", 1, names[i].folder, names[i].name) ==
              names[i].status);
        if (!strstr(kelp_writer_last_error(writer), names[i].why)) {
            fprintf(stderr, "name %u: \"%s\" does not say %s\n", (unsigned)i,
                    kelp_writer_last_error(writer), names[i].why);
            ++failures;
        }
    }
    CHECK(kelp_writer_add_memory(writer, NULL, 3, "", "x") == KELP_ERROR_ARGUMENT);
    CHECK(kelp_writer_add_file(writer, NULL, "", "x") == KELP_ERROR_ARGUMENT);
    CHECK(kelp_writer_add_file(NULL, "p", "", "x") == KELP_ERROR_ARGUMENT);
    kelp_writer_abort(writer);
    kelp_writer_abort(NULL);
    CHECK(sameBytes(target, target) && fileExists(target));

    /* A file that is not there fails the finish and names the entry. */
    CHECK(kelp_writer_open(&options, &writer, message, sizeof message) == KELP_OK);
    CHECK(kelp_writer_add_file(writer, "no/such/file", "lang", "gone.po") == KELP_OK);
    CHECK(kelp_writer_add_memory(writer, "k", 1, "lang", "kept") == KELP_OK);
    CHECK(kelp_writer_finish(writer, message, sizeof message) == KELP_ERROR_PACK);
    CHECK(strstr(message, "lang/gone.po") != NULL);

    /* A progress callback that stops. */
    int calls = 0;
    options.progress = stopAtOnce;
    options.user = &calls;
    CHECK(kelp_writer_open(&options, &writer, message, sizeof message) == KELP_OK);
    CHECK(kelp_writer_add_memory(writer, "k", 1, "lang", "kept") == KELP_OK);
    CHECK(kelp_writer_finish(writer, message, sizeof message) == KELP_ERROR_STOPPED);
    size_t size = 0;
    unsigned char* now = readWhole(target, &size);
    CHECK(now && size == strlen("previous package") && memcmp(now, "previous package", size) == 0);
    free(now);
    options.progress = NULL;

    /* Opens that cannot go on leave no writer. */
    writer = (kelp_writer*)&calls;
    options.level = 10;
    CHECK(kelp_writer_open(&options, &writer, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(writer == NULL && strstr(message, "level 10") != NULL);
    options.level = 9;
    CHECK(kelp_writer_open_optimal(&options, 5, &writer, message, sizeof message) ==
          KELP_ERROR_ARGUMENT);
    options.output = folder;
    CHECK(kelp_writer_open(&options, &writer, message, sizeof message) == KELP_ERROR_PACK);
    CHECK(writer == NULL && strstr(message, "is a folder") != NULL);
    options.names = "no such encoding";
    options.output = target;
    CHECK(kelp_writer_open(&options, &writer, message, sizeof message) == KELP_ERROR_ARGUMENT);
    kelp_pack_options old = options;
    old.struct_size = 8;
    CHECK(kelp_writer_open(&old, &writer, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_writer_open(NULL, &writer, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_writer_finish(NULL, message, sizeof message) == KELP_ERROR_ARGUMENT);
    remove(target);
}

/* update: over a package of the same folder and options the result is a full pack's byte for
 * byte, and the files are not packed again (no file progress comes for them); over one made
 * at another level, too. A caller of 4.1, whose structure ends before update, packs in full
 * whatever lies past its end. */
static void updates(const char* folder, const char* output) {
    struct {
        kelp_pack_options options;
        unsigned char later[8];
    } fresh;
    memset(&fresh, 0xAB, sizeof fresh);
    fresh.options.struct_size = sizeof fresh.options;
    CHECK(kelp_pack_options_init(&fresh.options) == KELP_OK && fresh.options.update == 0);

    char full[1024], updated[1100], message[512];
    snprintf(full, sizeof full, "%s.full.bin", output);
    snprintf(updated, sizeof updated, "%s.updated.bin", output);
    kelp_pack_options options = {.struct_size = sizeof options};
    CHECK(kelp_pack_options_init(&options) == KELP_OK);
    options.folder = folder;
    options.sort_by_name = 1;
    int fullCalls = 0, updateCalls = 0, oldCalls = 0;
    options.progress = countCalls;
    options.output = full;
    options.user = &fullCalls;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);

    options.progress = NULL;
    options.output = updated;
    options.level = 5;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    options.level = 9;
    options.update = 1;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    CHECK(sameBytes(full, updated)); /* level 5 seen, every file packed at 9 */

    options.progress = countCalls;
    options.user = &updateCalls;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    CHECK(sameBytes(full, updated));
    CHECK(updateCalls < fullCalls);

    kelp_pack_options old = options;
    old.struct_size = offsetof(kelp_pack_options, update);
    old.user = &oldCalls;
    CHECK(kelp_pack_folder(&old, message, sizeof message) == KELP_OK);
    CHECK(sameBytes(full, updated));
    CHECK(oldCalls == fullCalls);
    remove(full);
    remove(updated);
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
    kelp_pack_options options = {.struct_size = sizeof options};
    CHECK(kelp_pack_options_init(&options) == KELP_OK);
    CHECK(options.level == 9 && options.include_subfolders == 1 && options.jobs == 1 &&
          options.names == NULL && options.struct_size == sizeof options);
    int calls = 0;
    options.folder = folder;
    options.output = output;
    options.progress = countCalls;
    options.user = &calls;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    CHECK(calls > 0);
    readsBack(folder, output, NULL);

    /* The output is the path given: no ".bin" added. */
    char bare[1024], added[1100];
    snprintf(bare, sizeof bare, "%s.bare", output);
    snprintf(added, sizeof added, "%s.bin", bare);
    options.output = bare;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    CHECK(fileExists(bare) && !fileExists(added));
    remove(bare);
    remove(added);

    /* Enciphered on four jobs: read back with the password; the password is proven at open. */
    char secret[1024];
    snprintf(secret, sizeof secret, "%s.secret.bin", output);
    options.password = "tide pool";
    options.jobs = 4;
    options.output = secret;
    CHECK(kelp_pack_folder(&options, message, sizeof message) == KELP_OK);
    readsBack(folder, secret, "tide pool");
    provesPasswords(output, secret);
    tellsWhetherAPasswordIsNeeded(output, secret);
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
    strcpy(message, "stale");
    CHECK(kelp_pack_folder_optimal(&options, 1023, message, sizeof message) == KELP_ERROR_ARGUMENT);
    CHECK(strstr(message, "window 1023") != NULL);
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

    packRefusals(folder, output);
    writesWhatPackingGives(folder, output);
    writerRefusals(folder, output);
    versionedStructures(folder, output);
    updates(folder, output);
    keepsTheLastError(output);
    sizesFromTheRecord();
    limitsExpansion();
    marksEntries();
    decodesNames();
#ifndef _WIN32
    packsNames(output);
#endif

    /* Errors come as codes with a message. */
    kelp_package* handle = NULL;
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
