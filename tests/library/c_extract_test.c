/* kelp_extract_to from C: hostile paths (".." and absolute ones, a drive, a link in the
 * target, two entries on one path) are refused with their outcome and nothing is written
 * outside the target folder; existing files stay unless replace is set; the size limit, the
 * choice of entries, the callback's stop and the versioned structures.
 *   c_extract_test SCRATCH     SCRATCH: a folder that does not exist yet, made and removed */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* mkdir, rmdir, symlink */
#endif
#include <kelp/kelp_c.h>

#include "fake_package.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#define makeFolder(path) _mkdir(path)
#define removeFolder(path) _rmdir(path)
#else
#include <sys/stat.h>
#include <unistd.h>
#define makeFolder(path) mkdir(path, 0777)
#define removeFolder(path) rmdir(path)
#endif

#include "c_check.h"

static const char* scratch;

/* scratch/relative, in one of a few buffers taken in turn: keep a copy of a path that must
 * outlive the next few calls. */
static const char* at(const char* relative) {
    static char paths[8][1024];
    static int next = 0;
    char* path = paths[next++ % 8];
    snprintf(path, sizeof paths[0], "%s/%s", scratch, relative);
    return path;
}

/* The file's bytes as a text ("" when it is empty), or NULL when it cannot be read. */
static const char* contents(const char* path) {
    static char bytes[256];
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    const size_t n = fread(bytes, 1, sizeof bytes - 1, file);
    fclose(file);
    bytes[n] = '\0';
    return bytes;
}

static void writeFile(const char* path, const char* text) {
    FILE* file = fopen(path, "wb");
    CHECK(file != NULL);
    if (!file) return;
    fputs(text, file);
    fclose(file);
}

/* ---- A package of stored entries, made here byte by byte ---- */

typedef struct {
    const char* folder; /* as stored: '\' after each name */
    const char* name;
    const char* bytes; /* not empty */
} Entry;

static Buffer storedPackage(const Entry* entries, size_t count) {
    FakeEntry stored[16];
    if (count > sizeof stored / sizeof stored[0]) {
        fprintf(stderr, "c_extract_test: too many entries\n");
        exit(1);
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t size = (uint32_t)strlen(entries[i].bytes);
        const FakeEntry entry = {entries[i].folder,
                                 entries[i].name,
                                 0,
                                 size,
                                 (const unsigned char*)entries[i].bytes,
                                 size};
        stored[i] = entry;
    }
    return fakePackage(stored, count);
}

/* ---- What the callback was told ---- */

typedef struct {
    size_t count;
    size_t index[16];
    int outcome[16];
    int reasonsAgree; /* every reason is "" exactly when the entry was written */
    size_t stopAfter; /* 0: never stop */
} Told;

static int record(void* user, size_t index, int outcome, const char* reason) {
    Told* told = user;
    if (told->count < 16) {
        told->index[told->count] = index;
        told->outcome[told->count] = outcome;
    }
    ++told->count;
    if ((outcome == KELP_EXTRACT_WRITTEN) != (reason && reason[0] == '\0')) told->reasonsAgree = 0;
    return told->stopAfter == 0 || told->count < told->stopAfter;
}

static kelp_package* openPackage(const Buffer* package) {
    kelp_package* handle = NULL;
    char message[256];
    const kelp_status status =
        kelp_open_memory(package->bytes, package->size, NULL, &handle, message, sizeof message);
    if (status != KELP_OK) fprintf(stderr, "c_extract_test: a made package: %s\n", message);
    CHECK(status == KELP_OK);
    return handle;
}

static const Entry HOSTILE[] = {
    {"", "a.txt", "first"},
    {"..\\", "up.txt", "escape"},
    {"sub\\..\\..\\", "up2.txt", "escape"},
    {"\\tmp\\", "absolute.txt", "absolute"},
    {"C:\\", "drive.txt", "drive"},
    {"", "x/../../y.txt", "a separator in the name"},
    {"sub\\", "b.txt", "second"},
    {"", "a.txt", "the same path again"},
    {"SUB\\", "B.TXT", "another letter case"},
};
enum { HOSTILE_COUNT = sizeof HOSTILE / sizeof HOSTILE[0] };

static void refusesHostilePaths(void) {
    Buffer package = storedPackage(HOSTILE, HOSTILE_COUNT);
    kelp_package* handle = openPackage(&package);
    if (!handle) return;
    kelp_extract_options options = {.struct_size = sizeof options};
    CHECK(kelp_extract_options_init(&options) == KELP_OK);
    CHECK(options.struct_size == sizeof options && options.jobs == 1 &&
          options.max_size == UINT64_MAX && options.replace == 0 && options.entries == NULL &&
          options.on_entry == NULL);
    Told told = {.count = 0};
    told.reasonsAgree = 1;
    char target[1024];
    snprintf(target, sizeof target, "%s", at("out/target"));
    options.folder = target; /* made with its parent */
    options.on_entry = record;
    options.user = &told;
    options.jobs = 3;
    kelp_extract_result result = {.struct_size = sizeof result};
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_NOT_EXTRACTED);
#ifdef _WIN32
    const size_t written = 2;
    const int lastOutcome = KELP_EXTRACT_DUPLICATE_PATH;
#else
    const size_t written = 3;
    const int lastOutcome = KELP_EXTRACT_WRITTEN;
#endif
    CHECK(result.written == written && result.failed == HOSTILE_COUNT - written);
    CHECK(result.expanded_size > 0);
    const int expected[HOSTILE_COUNT] = {
        KELP_EXTRACT_WRITTEN,     KELP_EXTRACT_UNSAFE_PATH,    KELP_EXTRACT_UNSAFE_PATH,
        KELP_EXTRACT_UNSAFE_PATH, KELP_EXTRACT_UNSAFE_PATH,    KELP_EXTRACT_UNSAFE_PATH,
        KELP_EXTRACT_WRITTEN,     KELP_EXTRACT_DUPLICATE_PATH, lastOutcome};
    CHECK(told.count == HOSTILE_COUNT && told.reasonsAgree);
    for (size_t i = 0; i < HOSTILE_COUNT && i < told.count; ++i) {
        CHECK(told.index[i] == i);
        if (told.outcome[i] != expected[i])
            fprintf(stderr, "c_extract_test: entry %u: outcome %d, not %d\n", (unsigned)i,
                    told.outcome[i], expected[i]);
        CHECK(told.outcome[i] == expected[i]);
    }
    /* The first refusal names its entry. */
    CHECK(strstr(kelp_last_error(handle), "up.txt") != NULL);
    const char* first = contents(at("out/target/a.txt"));
    CHECK(first && strcmp(first, "first") == 0);
    const char* second = contents(at("out/target/sub/b.txt"));
    CHECK(second && strcmp(second, "second") == 0);
    /* Nothing where the hostile paths lead. */
    CHECK(contents(at("out/up.txt")) == NULL && contents(at("up.txt")) == NULL);
    CHECK(contents(at("out/up2.txt")) == NULL && contents(at("out/y.txt")) == NULL);
    CHECK(contents(at("out/target/C:/drive.txt")) == NULL);
    CHECK(contents(at("out/target/tmp/absolute.txt")) == NULL);

    /* Again: every file there stays, and says so; with replace the clash is still refused. */
    told.count = 0;
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_NOT_EXTRACTED);
    CHECK(result.written == 0 && told.outcome[0] == KELP_EXTRACT_EXISTS &&
          told.outcome[6] == KELP_EXTRACT_EXISTS);
    options.replace = 1;
    told.count = 0;
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_NOT_EXTRACTED);
    CHECK(result.written == written && told.outcome[7] == KELP_EXTRACT_DUPLICATE_PATH);
    first = contents(at("out/target/a.txt"));
    CHECK(first && strcmp(first, "first") == 0); /* the clash did not replace it */

    /* Chosen entries only; an index past the last is reported, not followed. */
    const size_t chosen[] = {6, 99};
    options.entries = chosen;
    options.entry_count = 2;
    told.count = 0;
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_NOT_EXTRACTED);
    CHECK(told.count == 2 && told.index[0] == 6 && told.outcome[0] == KELP_EXTRACT_WRITTEN &&
          told.index[1] == 99 && told.outcome[1] == KELP_EXTRACT_ENTRY_FAILED);
    options.entry_count = 1;
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_OK && result.written == 1);

    /* A stop from the callback after the first entry. */
    options.entries = NULL;
    options.entry_count = 0;
    told.count = 0;
    told.stopAfter = 1;
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_STOPPED);
    CHECK(told.count == 1);
    told.stopAfter = 0;

    /* Over max_size: not even the folder is made. */
    options.folder = at("never");
    options.max_size = result.expanded_size - 1;
    CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_TOO_LARGE);
    CHECK(contents(at("never/a.txt")) == NULL && removeFolder(at("never")) != 0);
    options.max_size = UINT64_MAX;

    /* A file where the folder goes. */
    writeFile(at("file"), "x");
    options.folder = at("file");
    CHECK(kelp_extract_to(handle, &options, NULL) == KELP_ERROR_OPEN);

    /* Arguments and versioned structures. */
    CHECK(kelp_extract_to(NULL, &options, NULL) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_extract_to(handle, NULL, NULL) == KELP_ERROR_ARGUMENT);
    options.folder = NULL;
    CHECK(kelp_extract_to(handle, &options, NULL) == KELP_ERROR_ARGUMENT);
    options.folder = target;
    options.entries = NULL;
    options.entry_count = 1;
    CHECK(kelp_extract_to(handle, &options, NULL) == KELP_ERROR_ARGUMENT);
    options.entry_count = 0;
    kelp_extract_options small = options;
    small.struct_size = sizeof(size_t);
    CHECK(kelp_extract_to(handle, &small, NULL) == KELP_ERROR_ARGUMENT);
    CHECK(kelp_extract_options_init(&small) == KELP_ERROR_ARGUMENT);
    kelp_extract_result tiny = {.struct_size = sizeof(size_t)};
    CHECK(kelp_extract_to(handle, &options, &tiny) == KELP_ERROR_ARGUMENT);
    CHECK(strcmp(kelp_status_text(KELP_ERROR_NOT_EXTRACTED), "an entry was not extracted") == 0);

    kelp_close(handle);
    free(package.bytes);
    remove(at("file"));
    remove(at("out/target/a.txt"));
    remove(at("out/target/sub/b.txt"));
#ifndef _WIN32
    remove(at("out/target/SUB/B.TXT"));
    removeFolder(at("out/target/SUB"));
#endif
    removeFolder(at("out/target/sub"));
    removeFolder(at("out/target"));
    removeFolder(at("out"));
}

#ifndef _WIN32
/* A link in the target, to a folder or a file outside, is never gone through, replace or
 * not; outside, nothing changes. */
static void refusesLinksInTheTarget(void) {
    const Entry entries[] = {{"l\\", "f.txt", "through a folder link"},
                             {"", "k", "over a file link"}};
    Buffer package = storedPackage(entries, 2);
    kelp_package* handle = openPackage(&package);
    if (!handle) return;
    CHECK(makeFolder(at("outside")) == 0 && makeFolder(at("target")) == 0);
    writeFile(at("outside/kept"), "kept");
    CHECK(symlink(at("outside"), at("target/l")) == 0);
    CHECK(symlink(at("outside/kept"), at("target/k")) == 0);
    for (int replace = 0; replace <= 1; ++replace) {
        kelp_extract_options options = {.struct_size = sizeof options};
        CHECK(kelp_extract_options_init(&options) == KELP_OK);
        char target[1024];
        snprintf(target, sizeof target, "%s", at("target"));
        options.folder = target;
        options.replace = replace;
        Told told = {.count = 0};
        told.reasonsAgree = 1;
        options.on_entry = record;
        options.user = &told;
        kelp_extract_result result = {.struct_size = sizeof result};
        CHECK(kelp_extract_to(handle, &options, &result) == KELP_ERROR_NOT_EXTRACTED);
        CHECK(result.written == 0 && result.failed == 2 && told.count == 2);
        CHECK(told.outcome[0] == KELP_EXTRACT_THROUGH_LINK &&
              told.outcome[1] == KELP_EXTRACT_THROUGH_LINK);
        CHECK(contents(at("outside/f.txt")) == NULL);
        const char* kept = contents(at("outside/kept"));
        CHECK(kept && strcmp(kept, "kept") == 0);
        struct stat st;
        CHECK(lstat(at("target/k"), &st) == 0 && S_ISLNK(st.st_mode));
    }
    kelp_close(handle);
    free(package.bytes);
    remove(at("target/l"));
    remove(at("target/k"));
    remove(at("outside/kept"));
    removeFolder(at("target"));
    removeFolder(at("outside"));
}
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_extract_test SCRATCH\n");
        return 2;
    }
    scratch = argv[1];
    if (makeFolder(scratch) != 0) {
        fprintf(stderr, "c_extract_test: cannot make %s\n", scratch);
        return 2;
    }
    refusesHostilePaths();
#ifndef _WIN32
    refusesLinksInTheTarget();
#endif
    if (removeFolder(scratch) != 0) {
        fprintf(stderr, "c_extract_test: something was left in %s\n", scratch);
        ++failures;
    }
    if (failures) fprintf(stderr, "c_extract_test: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
