/* Eight threads, each with streams of its own on one package handle, reading at once: seeks
 * forward and backward with reads compared with the source bytes, whole readings in pieces,
 * and a damaged entry that fails at its end on every thread with each stream's own error text.
 * Built against the library compiled with ThreadSanitizer, any state that streams of one
 * handle share unguarded shows.
 *   c_stream_threads_test       makes its package in a temporary folder of its own */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, pthread barriers */
#include <kelp/kelp_c.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { THREADS = 8, ROUNDS = 3, FILES = 3 };

/* In the package's order: the first is the smallest (it proves the password at open), the
 * second is above the 1 MiB that a stream reads whole, the last is damaged. */
static const struct {
    const char* name;
    size_t size;
} FILE_LIST[FILES] = {{"a.txt", 5000}, {"b.txt", (size_t)3 << 20}, {"z.txt", (size_t)3 << 19}};
static const size_t DAMAGED = FILES - 1;

static unsigned char* contents[FILES];
static kelp_package* shared;
static pthread_barrier_t start;

static void fill(size_t file) {
    static const char words[] = "kelp frond tide pool holdfast otter urchin ";
    contents[file] = malloc(FILE_LIST[file].size);
    for (size_t i = 0; i < FILE_LIST[file].size; ++i)
        contents[file][i] = (unsigned char)(words[(i * 7 + file + i / 97) % (sizeof words - 1)]);
}

typedef struct {
    int index;
    int failures;
} Worker;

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
    enum { ROOM = 70000 };
    unsigned char* buffer = malloc(ROOM);
    uint32_t seed = 12345u + (uint32_t)worker->index * 7919u;
    pthread_barrier_wait(&start);
    for (int round = 0; round < ROUNDS; ++round) {
        /* Seeks and reads on the large entry, and the small one beside it. */
        kelp_stream* large = NULL;
        kelp_stream* small = NULL;
        EXPECT(kelp_stream_open(shared, 1, &large) == KELP_OK);
        EXPECT(kelp_stream_open(shared, 0, &small) == KELP_OK);
        if (!large || !small) break;
        for (int step = 0; step < 12; ++step) {
            seed = seed * 1103515245u + 12345u;
            const size_t at = (seed >> 4) % FILE_LIST[1].size;
            const size_t want = (seed >> 8) % ROOM < FILE_LIST[1].size - at
                                    ? (seed >> 8) % ROOM
                                    : FILE_LIST[1].size - at;
            EXPECT(kelp_stream_seek(large, at) == KELP_OK);
            size_t total = 0, got = 0;
            while (total < want &&
                   kelp_stream_read(large, buffer + total, want - total, &got) == KELP_OK && got)
                total += got;
            EXPECT(total == want && memcmp(buffer, contents[1] + at, want) == 0);
            EXPECT(strcmp(kelp_stream_last_error(large), "") == 0);

            const size_t smallAt = (seed >> 3) % FILE_LIST[0].size;
            EXPECT(kelp_stream_seek(small, smallAt) == KELP_OK);
            EXPECT(kelp_stream_read(small, buffer, 100, &got) == KELP_OK);
            EXPECT(got == (FILE_LIST[0].size - smallAt < 100 ? FILE_LIST[0].size - smallAt : 100));
            EXPECT(memcmp(buffer, contents[0] + smallAt, got) == 0);
        }
        kelp_stream_close(large);
        kelp_stream_close(small);

        /* The damaged entry: its bytes until the end, then its failure, on this stream. */
        kelp_stream* damaged = NULL;
        EXPECT(kelp_stream_open(shared, DAMAGED, &damaged) == KELP_OK);
        if (!damaged) break;
        size_t total = 0, got = 0;
        kelp_status status;
        while ((status = kelp_stream_read(damaged, buffer, 65521, &got)) == KELP_OK && got)
            total += got;
        EXPECT(status == KELP_ERROR_DAMAGED);
        EXPECT(total < FILE_LIST[DAMAGED].size);
        EXPECT(strstr(kelp_stream_last_error(damaged), "z.txt: ") != NULL);
        kelp_stream_close(damaged);
    }
    free(buffer);
    return NULL;
}

int main(void) {
    const char* temporary = getenv("TMPDIR");
    char folder[512], package[600], message[512];
    snprintf(folder, sizeof folder, "%s/kelp-stream-threads-XXXXXX",
             temporary && *temporary ? temporary : "/tmp");
    if (!mkdtemp(folder)) {
        perror("c_stream_threads_test: mkdtemp");
        return 1;
    }
    snprintf(package, sizeof package, "%s/s.bin", folder);
    kelp_pack_options options = {.struct_size = sizeof options};
    kelp_pack_options_init(&options);
    options.output = package;
    kelp_writer* writer = NULL;
    int made = kelp_writer_open(&options, &writer, message, sizeof message) == KELP_OK;
    for (size_t file = 0; made && file < FILES; ++file) {
        fill(file);
        made = kelp_writer_add_memory(writer, contents[file], FILE_LIST[file].size, NULL,
                                      FILE_LIST[file].name) == KELP_OK;
    }
    if (!made || kelp_writer_finish(writer, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "c_stream_threads_test: the package was not made: %s\n", message);
        return 1;
    }

    /* The package in memory, its last byte (inside the last entry) changed. */
    FILE* in = fopen(package, "rb");
    static unsigned char bytes[8 << 20];
    const size_t size = in ? fread(bytes, 1, sizeof bytes, in) : 0;
    if (in) fclose(in);
    remove(package);
    rmdir(folder);
    if (size == 0 || size == sizeof bytes) {
        fprintf(stderr, "c_stream_threads_test: the package could not be read back\n");
        return 1;
    }
    bytes[size - 1] ^= 0x5A;
    if (kelp_open_memory(bytes, size, NULL, &shared, message, sizeof message) != KELP_OK) {
        fprintf(stderr, "c_stream_threads_test: %s\n", message);
        return 1;
    }

    pthread_t threads[THREADS];
    Worker workers[THREADS];
    pthread_barrier_init(&start, NULL, THREADS);
    for (int t = 0; t < THREADS; ++t) {
        workers[t].index = t;
        workers[t].failures = 0;
        if (pthread_create(&threads[t], NULL, work, &workers[t]) != 0) {
            fprintf(stderr, "c_stream_threads_test: no thread\n");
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
    for (size_t file = 0; file < FILES; ++file)
        free(contents[file]);
    if (failures) fprintf(stderr, "c_stream_threads_test: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
