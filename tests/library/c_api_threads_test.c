/* One package handle read by eight threads at once: entries, lookups, reads into buffers and
 * into the library's memory, verifies, extractions into a folder per thread, and the last
 * error, while one damaged entry fails its
 * CRC-32 on every thread. Each thread must get its own answers and its own error texts; built
 * against the library compiled with ThreadSanitizer, any unguarded state of the handle shows.
 *   c_api_threads_test        makes its package in a temporary folder of its own */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, pthread barriers */
#include <kelp/kelp_c.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Runs one open package handle under concurrent use and counts every answer that differs from what
   was packed. main fills the contents table, packs it from a temporary folder, reads the package
   back into memory, alters a byte and opens the handle that all workers share. The workers wait at
   a barrier, then compare each result with the table, which nobody writes any more. Each worker
   counts its failures in its own record; main adds them up after joining, and only then closes the
   handle and removes the extracted files. */
enum { THREADS = 8, ROUNDS = 40, FILES = 5 };

/* Sorted by name, so the package holds them in this order; the last one, the largest, is
 * damaged, and the smallest (which proves the password at open) is not. */
static const struct {
    const char* name;
    size_t size;
} FILE_LIST[FILES] = {
    {"a.txt", 100}, {"b.txt", 5000}, {"c.bin", 20000}, {"d.txt", 0}, {"z.txt", 30000}};
/* Index 4, z.txt. This holds only while z.txt sorts last, because main alters the package's last
   byte. */
static const size_t DAMAGED = FILES - 1;

/* Each row is as wide as the largest size in FILE_LIST, so a larger file needs wider rows here and
   in work's room. */
static unsigned char contents[FILES][30000];
/* Set before the first thread starts and closed after the last join, so the pointer itself needs
   no lock. */
static kelp_package* shared;
static pthread_barrier_t start;
static char extractions[512]; /* a folder per thread is made below it */

/* Text that packs, with a little variety per file. */
static void fill(size_t file) {
    static const char words[] = "kelp frond tide pool holdfast otter urchin ";
    /* The modulus is 43, the text without its terminating zero. A step of 7 shares no factor with
       43, so every letter gets used, and i / 97 shifts the pattern every 97 bytes. For file 1 at i
       = 100: (700 + 1 + 1) % 43 = 14, the 'e' of "tide". */
    for (size_t i = 0; i < FILE_LIST[file].size; ++i)
        contents[file][i] = (unsigned char)(words[(i * 7 + file + i / 97) % (sizeof words - 1)]);
}

/* One per thread and written by that thread alone while it runs, so the count needs no atomic. */
typedef struct {
    int index;
    int failures;
} Worker;

/* Needs a local named worker where it is used. Every failure is counted but only a thread's first
   five are printed, so a fault repeated over 40 rounds does not flood the output. */
#define EXPECT(condition)                                                                          \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (worker->failures++ < 5)                                                            \
                fprintf(stderr, "thread %d, line %d: check failed: %s\n", worker->index, __LINE__, \
                        #condition);                                                               \
        }                                                                                          \
    } while (0)

static void* work(void* argument) {
    Worker* worker = argument;
    char missing[64];
    snprintf(missing, sizeof missing, "missing-%d.txt", worker->index);
    /* One row per thread, chosen by its index, so no two threads write the same bytes. Static
       storage keeps these 240,000 bytes off the thread stacks. */
    static unsigned char room[THREADS][30000];
    unsigned char* buffer = room[worker->index];
    pthread_barrier_wait(&start);
    for (int round = 0; round < ROUNDS; ++round) {
        for (size_t i = 0; i < FILES; ++i) {
            kelp_entry_info info = {.struct_size = sizeof info};
            /* 99 is no valid index, so a lookup that reports success without setting found still
               fails the check. */
            size_t found = 99, size = 0;
            EXPECT(kelp_entry(shared, i, &info) == KELP_OK &&
                   strcmp(info.path, FILE_LIST[i].name) == 0);
            EXPECT(kelp_find(shared, FILE_LIST[i].name, &found) == KELP_OK && found == i);
            void* bytes = NULL;
            const kelp_status status = kelp_read_alloc(shared, i, &bytes, &size);
            if (i == DAMAGED) {
                EXPECT(status == KELP_ERROR_DAMAGED && bytes == NULL);
                EXPECT(strstr(kelp_last_error(shared), "z.txt: CRC-32 mismatch") != NULL);
            } else {
                /* The size test comes first so that memcmp is never reached for the empty d.txt,
                   whatever its pointer is. */
                EXPECT(status == KELP_OK && size == FILE_LIST[i].size &&
                       (size == 0 || memcmp(bytes, contents[i], size) == 0));
            }
            kelp_free(bytes);
            /* sizeof room[0] is the row's 30000 bytes; sizeof buffer would be the size of a
               pointer. */
            const kelp_status into = kelp_read(shared, i, buffer, sizeof room[0], &size);
            EXPECT(into == (i == DAMAGED ? KELP_ERROR_DAMAGED : KELP_OK));
            EXPECT(i == DAMAGED || (size == FILE_LIST[i].size &&
                                    (size == 0 || memcmp(buffer, contents[i], size) == 0)));
        }
        /* This thread's own failure, whatever the others' are. */
        size_t found = 0;
        EXPECT(kelp_find(shared, missing, &found) == KELP_ERROR_NO_ENTRY);
        /* The name carries the thread's index, so another thread's error text, such as
           "missing-3.txt" seen by thread 2, cannot match. */
        EXPECT(strstr(kelp_last_error(shared), missing) != NULL);
        if (round % 8 == 0) {
            size_t failed = 0;
            EXPECT(kelp_verify(shared, &failed) == KELP_ERROR_DAMAGED && failed == 1);
            EXPECT(strstr(kelp_last_error(shared), "z.txt") != NULL);
        }
        /* Rounds 4, 12, 20, 28 and 36, midway between the verifies of rounds 0, 8, 16, 24 and 32. */
        if (round % 8 == 4) {
            /* Everything but the damaged entry, written again each time. */
            char target[600], path[700];
            snprintf(target, sizeof target, "%s/%d", extractions, worker->index);
            kelp_extract_options options = {.struct_size = sizeof options};
            EXPECT(kelp_extract_options_init(&options) == KELP_OK);
            options.folder = target;
            /* From round 12 on the files of the earlier extraction are there; without replace they
               would stay and not count as written. */
            options.replace = 1;
            options.jobs = 2;
            kelp_extract_result result = {.struct_size = sizeof result};
            EXPECT(kelp_extract_to(shared, &options, &result) == KELP_ERROR_NOT_EXTRACTED);
            EXPECT(result.written == FILES - 1 && result.failed == 1);
            EXPECT(strstr(kelp_last_error(shared), "z.txt: CRC-32 mismatch") != NULL);
            snprintf(path, sizeof path, "%s/%s", target, FILE_LIST[2].name);
            FILE* file = fopen(path, "rb");
            /* A file that cannot be opened gives 0 bytes, which fails the size check below before
               memcmp runs. */
            const size_t got = file ? fread(buffer, 1, sizeof room[0], file) : 0;
            if (file) fclose(file);
            EXPECT(got == FILE_LIST[2].size && memcmp(buffer, contents[2], got) == 0);
        }
    }
    return NULL;
}

int main(void) {
    const char* temporary = getenv("TMPDIR");
    char folder[512], path[600], package[600], message[512];
    snprintf(folder, sizeof folder, "%s/kelp-threads-XXXXXX",
             temporary && *temporary ? temporary : "/tmp");
    if (!mkdtemp(folder)) {
        perror("c_api_threads_test: mkdtemp");
        return 1;
    }
    /* Beside the folder, not in it, so the package is not among the files being packed. */
    snprintf(package, sizeof package, "%s.bin", folder);
    for (size_t file = 0; file < FILES; ++file) {
        fill(file);
        snprintf(path, sizeof path, "%s/%s", folder, FILE_LIST[file].name);
        FILE* out = fopen(path, "wb");
        if (!out || fwrite(contents[file], 1, FILE_LIST[file].size, out) != FILE_LIST[file].size) {
            perror(path);
            return 1;
        }
        fclose(out);
    }
    kelp_pack_options options = {.struct_size = sizeof options};
    kelp_pack_options_init(&options);
    options.folder = folder;
    options.output = package;
    /* The workers use FILE_LIST positions as entry indices, so the package must hold the same
       order. */
    options.sort_by_name = 1;
    const kelp_status packed = kelp_pack_folder(&options, message, sizeof message);
    /* Done before the result is looked at, so a failed pack leaves no source files behind either. */
    for (size_t file = 0; file < FILES; ++file) {
        snprintf(path, sizeof path, "%s/%s", folder, FILE_LIST[file].name);
        remove(path);
    }
    rmdir(folder);
    if (packed != KELP_OK) {
        fprintf(stderr, "c_api_threads_test: %s\n", message);
        return 1;
    }

    /* The package in memory, its last byte (inside the last entry) changed. */
    FILE* in = fopen(package, "rb");
    static unsigned char bytes[1 << 20];
    const size_t size = in ? fread(bytes, 1, sizeof bytes, in) : 0;
    if (in) fclose(in);
    remove(package);
    /* A completely full buffer counts as a failure, since the package may have been cut off at 1
       MiB. */
    if (size == 0 || size == sizeof bytes) {
        fprintf(stderr, "c_api_threads_test: the package could not be read back\n");
        return 1;
    }
    bytes[size - 1] ^= 0x5A;
    if (kelp_open_memory(bytes, size, NULL, &shared, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "c_api_threads_test: %s\n", message);
        return 1;
    }

    snprintf(extractions, sizeof extractions, "%s/kelp-threads-XXXXXX",
             temporary && *temporary ? temporary : "/tmp");
    if (!mkdtemp(extractions)) {
        perror("c_api_threads_test: mkdtemp");
        return 1;
    }

    pthread_t threads[THREADS];
    Worker workers[THREADS];
    /* Must come before the first pthread_create, as a worker waits here at once. The count equals
       the threads started; main itself does not wait. */
    pthread_barrier_init(&start, NULL, THREADS);
    for (int t = 0; t < THREADS; ++t) {
        workers[t].index = t;
        workers[t].failures = 0;
        /* Workers already started would wait forever for the missing one, so main returns, which
           ends the process, instead of joining them. */
        if (pthread_create(&threads[t], NULL, work, &workers[t]) != 0) {
            fprintf(stderr, "c_api_threads_test: no thread\n");
            return 1;
        }
    }
    int failures = 0;
    for (int t = 0; t < THREADS; ++t) {
        pthread_join(threads[t], NULL);
        failures += workers[t].failures;
    }
    pthread_barrier_destroy(&start);
    kelp_close(shared);
    for (int t = 0; t < THREADS; ++t) {
        /* Tries z.txt too, although it should not exist; remove's result is ignored. */
        for (size_t file = 0; file < FILES; ++file) {
            snprintf(path, sizeof path, "%s/%d/%s", extractions, t, FILE_LIST[file].name);
            remove(path);
        }
        snprintf(path, sizeof path, "%s/%d", extractions, t);
        rmdir(path);
    }
    /* rmdir refuses a folder that is not empty, so any unexpected file left by an extraction shows
       up here as a failure. */
    if (rmdir(extractions) != 0) {
        fprintf(stderr, "c_api_threads_test: something was left in %s\n", extractions);
        ++failures;
    }
    if (failures) fprintf(stderr, "c_api_threads_test: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
