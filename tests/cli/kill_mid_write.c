/* Preloaded into kelp by the CLI tests (LD_PRELOAD) to kill it in the middle of writing a
 * file, at a point set by bytes, not by time: once KELP_KILL_AFTER bytes in all have gone to
 * descriptors other than 0, 1 and 2, the write that crosses that total writes its first part
 * and then the process gets SIGKILL, which nothing can catch or clean up after. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

static ssize_t (*real_write)(int, const void*, size_t);
static long long remaining = -1;

ssize_t write(int fd, const void* buffer, size_t count) {
    if (!real_write) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (remaining < 0) {
        const char* limit = getenv("KELP_KILL_AFTER");
        remaining = limit ? atoll(limit) : (long long)1 << 62;
    }
    if (fd > 2) {
        if ((long long)count > remaining) {
            if (remaining > 0) real_write(fd, buffer, (size_t)remaining);
            raise(SIGKILL);
        }
        remaining -= (long long)count;
    }
    return real_write(fd, buffer, count);
}
