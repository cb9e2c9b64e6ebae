/*
 * Builds a package in a growing byte buffer: a count and a tag first, then a record for each
 * entry, then the entries' stored bytes in the same order. Offsets and checksums are computed
 * here, while names, folders and kinds go in unchecked, so a test can write hostile ones. Offsets
 * count from the start of the data area, and the caller frees the returned bytes.
 */
#ifndef KELP_TESTS_FAKE_PACKAGE_H
#define KELP_TESTS_FAKE_PACKAGE_H
/* Packages made byte by byte, for the C tests: what a packer never writes (hostile names,
 * damaged blocks) and what a test wants exactly. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    unsigned char* bytes;
    size_t size;
} Buffer;

static void put(Buffer* b, const void* bytes, size_t size) {
    /* The extra byte keeps the request above zero, since realloc may return null for size zero
       without being out of memory. */
    unsigned char* grown = realloc(b->bytes, b->size + size + 1);
    if (!grown) {
        fprintf(stderr, "fake package: out of memory\n");
        exit(1);
    }
    b->bytes = grown;
    if (size) memcpy(b->bytes + b->size, bytes, size);
    b->size += size;
}

static void put32(Buffer* b, uint32_t value) {
    const unsigned char le[4] = {(unsigned char)value, (unsigned char)(value >> 8),
                                 (unsigned char)(value >> 16), (unsigned char)(value >> 24)};
    put(b, le, 4);
}

static uint32_t crc32Of(const unsigned char* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

typedef struct {
    const char* folder; /* as stored: '\' after each name */
    const char* name;
    int kind; /* 0 stored, 1 packed */
    uint32_t sourceSize;
    const unsigned char* stored;
    uint32_t storedSize;
} FakeEntry;

static Buffer fakePackage(const FakeEntry* entries, size_t count) {
    /* The literal is split because C is a hex digit and would otherwise be taken into the escape
       before it. */
    static const char tag[] = "Kelp\xA9"
                              "Copper Fern Industries\r\n";
    Buffer b = {NULL, 0};
    uint32_t offset = 0;
    put32(&b, (uint32_t)count);
    put(&b, tag, sizeof tag - 1);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char kind = (unsigned char)entries[i].kind;
        put(&b, &kind, 1);
        put(&b, entries[i].name, strlen(entries[i].name));
        put(&b, "\r\n", 2);
        put(&b, entries[i].folder, strlen(entries[i].folder));
        put(&b, "\r\n", 2);
        put32(&b, entries[i].sourceSize);
        put32(&b, entries[i].storedSize);
        put32(&b, offset);
        /* The checksum covers the stored form, so for a packed entry the packed bytes. */
        put32(&b, crc32Of(entries[i].stored, entries[i].storedSize));
        offset += entries[i].storedSize;
    }
    for (size_t i = 0; i < count; ++i)
        put(&b, entries[i].stored, entries[i].storedSize);
    return b;
}

#endif
