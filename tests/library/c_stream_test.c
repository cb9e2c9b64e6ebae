/* kelp_stream_* from C: stored, packed, enciphered and empty entries read in pieces of odd
 * sizes give kelp_read's bytes; seeks forward, backward, to 0 and to the end, and past the end
 * refused; a damaged entry or one deciphered with the wrong password fails at the end of the
 * reading and again after, never silently; the open's refusals.
 *   c_stream_test       makes its packages in a temporary folder of its own */
#define _POSIX_C_SOURCE 200809L /* mkdtemp */
#include <kelp/kelp_c.h>

#include "fake_package.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_check.h"

/* The entries of the packages: small and large ones of each kind. The large ones are above
 * the 1 MiB that a stream reads whole, so they go in pieces. */
enum { ENTRIES = 6 };
static const struct {
    const char* name;
    size_t size;
    int noise; /* 1: bytes that do not pack, so the entry is stored */
    int kind;
} ENTRY_LIST[ENTRIES] = {
    {"small.txt", 3000, 0, KELP_KIND_PACKED},
    {"noise.bin", 70000, 1, KELP_KIND_STORED},
    {"empty.txt", 0, 0, KELP_KIND_EMPTY},
    {"one.txt", 1, 1, KELP_KIND_STORED},
    {"large-noise.bin", (size_t)3 << 19, 1, KELP_KIND_STORED},
    {"large.txt", (size_t)5 << 20, 0, KELP_KIND_PACKED},
};
static unsigned char* contents[ENTRIES];

static void fill(size_t entry) {
    static const char words[] = "kelp frond tide pool holdfast otter urchin ";
    const size_t size = ENTRY_LIST[entry].size;
    contents[entry] = malloc(size ? size : 1);
    uint32_t seed = 2463534242u + (uint32_t)entry;
    for (size_t i = 0; i < size; ++i) {
        if (ENTRY_LIST[entry].noise) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            contents[entry][i] = (unsigned char)seed;
        } else {
            contents[entry][i] =
                (unsigned char)words[(i * 7 + entry + i / 97) % (sizeof words - 1)];
        }
    }
}

/* Writes the entries into a package at path, enciphered with password unless it is NULL. */
static int writePackage(const char* path, const char* password) {
    char message[512];
    kelp_pack_options options = {.struct_size = sizeof options};
    kelp_pack_options_init(&options);
    options.output = path;
    options.password = password;
    kelp_writer* writer = NULL;
    if (kelp_writer_open(&options, &writer, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "c_stream_test: %s\n", message);
        return 0;
    }
    for (size_t i = 0; i < ENTRIES; ++i)
        if (kelp_writer_add_memory(writer, contents[i], ENTRY_LIST[i].size, NULL,
                                   ENTRY_LIST[i].name) != KELP_OK) {
            fprintf(stderr, "c_stream_test: %s\n", kelp_writer_last_error(writer));
            kelp_writer_abort(writer);
            return 0;
        }
    if (kelp_writer_finish(writer, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "c_stream_test: %s\n", message);
        return 0;
    }
    return 1;
}

static Buffer readFile(const char* path) {
    Buffer b = {NULL, 0};
    FILE* file = fopen(path, "rb");
    if (!file) return b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        put(&b, chunk, n);
    fclose(file);
    return b;
}

/* Reads the stream from its position to the end in pieces of `piece` bytes (each read asking
 * for a size that varies around it): its bytes in *out (malloc'd), and the first failure. */
static kelp_status readToEnd(kelp_stream* stream, size_t piece, unsigned char** out,
                             size_t* total) {
    /* Grown by doubling: a realloc per small piece would copy the bytes over and over where
     * the allocator cannot grow in place (AddressSanitizer's never does). */
    size_t capacity = 1 << 16, size = 0;
    unsigned char* bytes = malloc(capacity);
    unsigned char* buffer = malloc(piece + 16);
    kelp_status status = KELP_OK;
    for (unsigned turn = 0;; ++turn) {
        const size_t ask = piece + turn % 3; /* never the same size twice running */
        size_t got = 12345;
        status = kelp_stream_read(stream, buffer, ask, &got);
        if (status != KELP_OK) {
            CHECK(got == 0);
            break;
        }
        CHECK(got <= ask);
        if (got == 0) break;
        while (size + got > capacity) {
            capacity *= 2;
            unsigned char* grown = realloc(bytes, capacity);
            if (!grown) {
                fprintf(stderr, "c_stream_test: out of memory\n");
                exit(1);
            }
            bytes = grown;
        }
        memcpy(bytes + size, buffer, got);
        size += got;
    }
    free(buffer);
    *out = bytes;
    *total = size;
    return status;
}

/* Every entry, every piece size, equal to kelp_read's bytes; then seeks. */
static void streamsAgreeWithRead(kelp_package* package, const char* what) {
    static const size_t PIECES[] = {1, 7, 4093, 65537, ((size_t)1 << 20) + 3};
    CHECK(kelp_entry_count(package) == ENTRIES);
    for (size_t i = 0; i < ENTRIES; ++i) {
        kelp_entry_info info = {.struct_size = sizeof info};
        CHECK(kelp_entry(package, i, &info) == KELP_OK);
        if (info.kind != ENTRY_LIST[i].kind)
            fprintf(stderr, "c_stream_test: %s: %s is of kind %d, the test wants %d\n", what,
                    ENTRY_LIST[i].name, info.kind, ENTRY_LIST[i].kind);
        CHECK(info.kind == ENTRY_LIST[i].kind);
        void* expected = NULL;
        size_t expectedSize = 0;
        CHECK(kelp_read_alloc(package, i, &expected, &expectedSize) == KELP_OK);
        CHECK(expectedSize == ENTRY_LIST[i].size &&
              (expectedSize == 0 || memcmp(expected, contents[i], expectedSize) == 0));
        for (size_t p = 0; p < sizeof PIECES / sizeof PIECES[0]; ++p) {
            /* A byte at a time only where it stays quick. */
            if (PIECES[p] == 1 && expectedSize > 100000) continue;
            kelp_stream* stream = NULL;
            CHECK(kelp_stream_open(package, i, &stream) == KELP_OK && stream != NULL);
            if (!stream) continue;
            unsigned char* bytes = NULL;
            size_t total = 0;
            const kelp_status status = readToEnd(stream, PIECES[p], &bytes, &total);
            if (status != KELP_OK || total != expectedSize ||
                (total && memcmp(bytes, expected, total) != 0)) {
                fprintf(stderr, "c_stream_test: %s: %s in pieces of %zu: status %d, %zu bytes\n",
                        what, ENTRY_LIST[i].name, PIECES[p], status, total);
                ++failures;
            }
            CHECK(kelp_stream_tell(stream) == expectedSize);
            CHECK(strcmp(kelp_stream_last_error(stream), "") == 0);
            /* At the end, reads give nothing and succeed. */
            size_t got = 1;
            unsigned char one;
            CHECK(kelp_stream_read(stream, &one, 1, &got) == KELP_OK && got == 0);
            free(bytes);
            kelp_stream_close(stream);
        }
        kelp_free(expected);
    }
}

/* Seeks in a table: each followed by a read compared with the bytes at that offset. */
static void seeksLand(kelp_package* package, size_t entry) {
    const size_t size = ENTRY_LIST[entry].size;
    const struct {
        uint64_t offset;
        size_t length;
    } steps[] = {
        {size / 2, 5000},            /* forward, far */
        {100, 300},                  /* backward, to before the piece in hand */
        {size / 2 + 10, 20},         /* forward again */
        {size / 2 + 5, 20},          /* back within the piece in hand */
        {0, 1},                      /* to the start */
        {size - 10, 100},            /* to near the end: the read takes the last byte */
        {size / 3, 70000},           /* back after the end was read */
        {size, 10},                  /* to the end: nothing to read */
        {size - 1, 1},               /* the last byte */
        {0, ((size_t)1 << 20) + 17}, /* over a piece's edge */
    };
    unsigned char* buffer = malloc(((size_t)1 << 20) + 64);
    kelp_stream* stream = NULL;
    CHECK(kelp_stream_open(package, entry, &stream) == KELP_OK);
    if (!stream) return;
    for (size_t s = 0; s < sizeof steps / sizeof steps[0]; ++s) {
        CHECK(kelp_stream_seek(stream, steps[s].offset) == KELP_OK);
        CHECK(kelp_stream_tell(stream) == steps[s].offset);
        const size_t want = steps[s].length < size - steps[s].offset
                                ? steps[s].length
                                : (size_t)(size - steps[s].offset);
        size_t got = 0, total = 0;
        /* A read may give less than asked; read until the length or the end. */
        kelp_status status = KELP_OK;
        while (total < want &&
               (status = kelp_stream_read(stream, buffer + total, want - total, &got)) == KELP_OK &&
               got > 0)
            total += got;
        if (status != KELP_OK || total != want ||
            memcmp(buffer, contents[entry] + steps[s].offset, want) != 0) {
            fprintf(stderr, "c_stream_test: %s: step %zu at %llu: status %d, %zu of %zu bytes\n",
                    ENTRY_LIST[entry].name, s, (unsigned long long)steps[s].offset, status, total,
                    want);
            ++failures;
        }
        CHECK(kelp_stream_tell(stream) == steps[s].offset + want);
    }
    /* Past the end: refused, said why, and the position stays. */
    CHECK(kelp_stream_seek(stream, size / 2) == KELP_OK);
    CHECK(kelp_stream_seek(stream, (uint64_t)size + 1) == KELP_ERROR_ARGUMENT);
    CHECK(strstr(kelp_stream_last_error(stream), "past the end") != NULL);
    CHECK(kelp_stream_tell(stream) == size / 2);
    CHECK(kelp_stream_seek(stream, UINT64_MAX) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_stream_seek(stream, 0) == KELP_OK);
    CHECK(strcmp(kelp_stream_last_error(stream), "") == 0);
    free(buffer);
    kelp_stream_close(stream);
}

/* Reads the entry in pieces until a read fails: that read must be the one reaching the end,
 * when `atEnd` (bytes before it are given), and the next read fails again; a seek to 0 then
 * starts again and fails once more. Never an end that succeeds. */
static void failsAtTheEnd(kelp_package* package, size_t index, size_t size, int atEnd,
                          const unsigned char* head, const char* what) {
    kelp_stream* stream = NULL;
    CHECK(kelp_stream_open(package, index, &stream) == KELP_OK);
    if (!stream) return;
    for (int pass = 0; pass < 2; ++pass) {
        unsigned char* bytes = NULL;
        size_t total = 0;
        const kelp_status status = readToEnd(stream, 65536, &bytes, &total);
        if (status != KELP_ERROR_DAMAGED) {
            fprintf(stderr, "c_stream_test: %s: status %d after %zu bytes\n", what, status, total);
            ++failures;
        }
        CHECK(total < size);
        if (atEnd) CHECK(total + 65536 + 2 >= size); /* all but the last read's bytes */
        if (head && total) CHECK(memcmp(bytes, head, total) == 0);
        CHECK(strstr(kelp_stream_last_error(stream), "CRC-32") != NULL ||
              strstr(kelp_stream_last_error(stream), "block") != NULL);
        /* The failure answers again, and the position did not move past it. */
        const uint64_t at = kelp_stream_tell(stream);
        CHECK(at == total);
        unsigned char one;
        size_t got = 7;
        CHECK(kelp_stream_read(stream, &one, 1, &got) == KELP_ERROR_DAMAGED && got == 0);
        CHECK(kelp_stream_tell(stream) == at);
        free(bytes);
        CHECK(kelp_stream_seek(stream, 0) == KELP_OK);
    }
    kelp_stream_close(stream);
}

/* Stored entries with a wrong CRC-32, made byte by byte: a large one gives its bytes until the
 * end, a small one (read whole) fails its first read. */
static void damagedStoredEntries(void) {
    const size_t large = ENTRY_LIST[4].size;
    FakeEntry entries[] = {
        {"", "small", 0, 2000, contents[1], 2000},
        {"", "large", 0, (uint32_t)large, contents[4], (uint32_t)large},
    };
    char message[256];
    kelp_package* package = NULL;
    /* The smallest entry proves the password at open, so a sound one goes first. */
    FakeEntry good = {"", "good", 0, 100, contents[1], 100};
    FakeEntry three[] = {good, entries[0], entries[1]};
    Buffer b = fakePackage(three, 3);
    const size_t data = b.size - 100 - 2000 - large;
    b.bytes[data + 100 + 1000] ^= 0x01;
    b.bytes[data + 100 + 2000 + large - 1] ^= 0x80;
    CHECK(kelp_open_memory(b.bytes, b.size, NULL, &package, message, sizeof message) == KELP_OK);
    if (package) {
        failsAtTheEnd(package, 1, 2000, 0, NULL, "a small damaged stored entry");
        /* Read whole on the first read: not one byte before the proof. */
        kelp_stream* stream = NULL;
        unsigned char buffer[10];
        size_t got = 1;
        CHECK(kelp_stream_open(package, 1, &stream) == KELP_OK);
        CHECK(kelp_stream_read(stream, buffer, sizeof buffer, &got) == KELP_ERROR_DAMAGED &&
              got == 0);
        /* Nor at its end: a read there proves it first. */
        CHECK(kelp_stream_seek(stream, 2000) == KELP_OK);
        CHECK(kelp_stream_read(stream, buffer, sizeof buffer, &got) == KELP_ERROR_DAMAGED &&
              got == 0);
        kelp_stream_close(stream);
        failsAtTheEnd(package, 2, large, 1, contents[4], "a large damaged stored entry");
        kelp_close(package);
    }
    free(b.bytes);
}

int main(void) {
    const char* temporary = getenv("TMPDIR");
    char folder[512], plain[600], secret[600], wrong[600], message[512];
    snprintf(folder, sizeof folder, "%s/kelp-stream-XXXXXX",
             temporary && *temporary ? temporary : "/tmp");
    if (!mkdtemp(folder)) {
        perror("c_stream_test: mkdtemp");
        return 1;
    }
    snprintf(plain, sizeof plain, "%s/plain.bin", folder);
    snprintf(secret, sizeof secret, "%s/secret.bin", folder);
    snprintf(wrong, sizeof wrong, "%s/wrong.bin", folder);
    for (size_t i = 0; i < ENTRIES; ++i)
        fill(i);
    const int written = writePackage(plain, NULL) && writePackage(secret, "sea otter") &&
                        writePackage(wrong, "sea urchin");
    Buffer secretBytes = readFile(secret), wrongBytes = readFile(wrong);
    if (!written) return 1;

    kelp_package* package = NULL;
    CHECK(kelp_open_file(plain, NULL, &package, message, sizeof message) == KELP_OK);
    remove(plain);
    if (package) {
        streamsAgreeWithRead(package, "plain");
        seeksLand(package, 4);
        seeksLand(package, 5);

        /* The open's refusals. */
        kelp_stream* stream = (kelp_stream*)&package; /* anything but NULL */
        CHECK(kelp_stream_open(package, ENTRIES, &stream) == KELP_ERROR_NO_ENTRY && !stream);
        CHECK(strstr(kelp_last_error(package), "no such entry") != NULL);
        CHECK(kelp_stream_open(NULL, 0, &stream) == KELP_ERROR_ARGUMENT && !stream);
        CHECK(kelp_stream_open(package, 0, NULL) == KELP_ERROR_ARGUMENT);
        CHECK(kelp_set_entry_size_limit(package, 100000) == KELP_OK);
        CHECK(kelp_stream_open(package, 5, &stream) == KELP_ERROR_TOO_LARGE && !stream);
        CHECK(strstr(kelp_last_error(package), "large.txt") != NULL);
        CHECK(kelp_stream_open(package, 1, &stream) == KELP_OK && stream);
        CHECK(kelp_set_entry_size_limit(package, KELP_DEFAULT_ENTRY_SIZE_LIMIT) == KELP_OK);
        size_t got = 5;
        CHECK(kelp_stream_read(stream, NULL, 10, &got) == KELP_ERROR_ARGUMENT && got == 0);
        CHECK(kelp_stream_read(stream, NULL, 0, &got) == KELP_OK && got == 0);
        CHECK(kelp_stream_read(NULL, NULL, 0, &got) == KELP_ERROR_ARGUMENT);
        CHECK(kelp_stream_seek(NULL, 0) == KELP_ERROR_ARGUMENT);
        CHECK(kelp_stream_tell(NULL) == 0);
        CHECK(strcmp(kelp_stream_last_error(NULL), "") == 0);
        kelp_stream_close(stream);
        kelp_stream_close(NULL);
        kelp_close(package);
    }

    /* Enciphered: the same bytes through the handle's password. */
    CHECK(kelp_open_memory(secretBytes.bytes, secretBytes.size, "sea otter", &package, message,
                           sizeof message) == KELP_OK);
    if (package) {
        streamsAgreeWithRead(package, "enciphered");
        seeksLand(package, 5);
        kelp_close(package);
    }

    /* The wrong password for the large packed entry alone: its stored bytes come from the
     * package enciphered with another (same sizes, same table), while the smallest entry still
     * proves the handle's password at open. */
    kelp_entry_info info = {.struct_size = sizeof info};
    if (secretBytes.size == wrongBytes.size && secretBytes.size > 0) {
        CHECK(kelp_open_memory(secretBytes.bytes, secretBytes.size, "sea otter", &package, message,
                               sizeof message) == KELP_OK);
        CHECK(kelp_entry(package, 5, &info) == KELP_OK);
        kelp_close(package);
        const size_t from = secretBytes.size - info.stored_size; /* the last entry's bytes */
        memcpy(secretBytes.bytes + from, wrongBytes.bytes + from, info.stored_size);
        CHECK(kelp_open_memory(secretBytes.bytes, secretBytes.size, "sea otter", &package, message,
                               sizeof message) == KELP_OK);
        if (package) {
            failsAtTheEnd(package, 5, ENTRY_LIST[5].size, 0, NULL, "the wrong password");
            kelp_close(package);
        }
    } else {
        fprintf(stderr, "c_stream_test: the two enciphered packages differ in size\n");
        ++failures;
    }
    remove(secret);
    remove(wrong);
    rmdir(folder);

    damagedStoredEntries();

    free(secretBytes.bytes);
    free(wrongBytes.bytes);
    for (size_t i = 0; i < ENTRIES; ++i)
        free(contents[i]);
    if (failures) fprintf(stderr, "c_stream_test: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
