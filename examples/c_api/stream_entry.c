/* Streams one entry of a package to standard output through the C interface, in pieces, so
 * that an entry of any size takes the same memory:
 *   stream_entry PACKAGE PATH [OFFSET]
 * PATH names the entry ("notes/tides.txt"); OFFSET (default 0) is where the output starts.
 * The password, for an enciphered package, comes from KELP_PASSWORD. The entry's CRC-32 is
 * proven only at its end: what was written before a failure must not be trusted. */

#include <kelp/kelp_c.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: stream_entry PACKAGE PATH [OFFSET]\n");
        return 2;
    }
    char message[512];
    kelp_package* package = NULL;
    if (kelp_open_file(argv[1], getenv("KELP_PASSWORD"), &package, message, sizeof message) !=
        KELP_OK) {
        fprintf(stderr, "stream_entry: %s: %s\n", argv[1], message);
        return 1;
    }
    size_t index = 0;
    kelp_stream* stream = NULL;
    if (kelp_find(package, argv[2], &index) != KELP_OK ||
        kelp_stream_open(package, index, &stream) != KELP_OK) {
        fprintf(stderr, "stream_entry: %s\n", kelp_last_error(package));
        kelp_close(package);
        return 1;
    }
    int status = 0;
    if (argc == 4 && kelp_stream_seek(stream, strtoull(argv[3], NULL, 10)) != KELP_OK) {
        fprintf(stderr, "stream_entry: %s\n", kelp_stream_last_error(stream));
        status = 1;
    }
    static unsigned char buffer[64 * 1024];
    size_t got = 0;
    while (status == 0) {
        if (kelp_stream_read(stream, buffer, sizeof buffer, &got) != KELP_OK) {
            fprintf(stderr, "stream_entry: %s\n", kelp_stream_last_error(stream));
            status = 1;
        } else if (got == 0) {
            break; /* the end, and the CRC-32 matched */
        } else if (fwrite(buffer, 1, got, stdout) != got) {
            perror("stream_entry: writing");
            status = 1;
        }
    }
    kelp_stream_close(stream); /* every stream before its package */
    kelp_close(package);
    return status;
}
