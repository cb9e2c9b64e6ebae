/* Mounts a package with PhysFS and lists it, or writes one of its files to standard output:
 *   physfs_list PKG           lists every file with its size
 *   physfs_list PKG PATH      writes the file at PATH (gfx/ship.bmp)
 * Set KELP_PASSWORD for an enciphered package. */

#include <kelp/physfs.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* error_text(void) {
    return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
}

/* Prints the files under dir, going into every folder. */
static PHYSFS_EnumerateCallbackResult list(void* unused, const char* dir, const char* name) {
    char path[1024];
    PHYSFS_Stat stat;
    (void)unused;
    if (snprintf(path, sizeof path, "%s%s%s", dir, *dir ? "/" : "", name) >= (int)sizeof path)
        return PHYSFS_ENUM_ERROR;
    if (!PHYSFS_stat(path, &stat)) return PHYSFS_ENUM_ERROR;
    if (stat.filetype == PHYSFS_FILETYPE_DIRECTORY)
        return PHYSFS_enumerate(path, list, NULL) ? PHYSFS_ENUM_OK : PHYSFS_ENUM_ERROR;
    printf("%s\t%lld bytes\n", path, (long long)stat.filesize);
    return PHYSFS_ENUM_OK;
}

/* Copies the file at path to standard output in pieces. */
static int write_out(const char* path) {
    char buffer[64 * 1024];
    PHYSFS_sint64 got;
    PHYSFS_File* file = PHYSFS_openRead(path);
    if (!file) return 0;
    while ((got = PHYSFS_readBytes(file, buffer, sizeof buffer)) > 0)
        fwrite(buffer, 1, (size_t)got, stdout);
    PHYSFS_close(file);
    return got == 0;
}

int main(int argc, char** argv) {
    int ok;
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: physfs_list PKG [PATH]\n");
        return 2;
    }
    if (!PHYSFS_init(argv[0]) || !PHYSFS_registerArchiver(kelp_physfs_archiver())) {
        fprintf(stderr, "physfs_list: %s\n", error_text());
        return 1;
    }
    /* The mount takes the password now; it is kept in memory only. */
    kelp_physfs_set_password(getenv("KELP_PASSWORD"));
    if (!PHYSFS_mount(argv[1], "/", 1)) {
        fprintf(stderr, "physfs_list: %s: %s\n", argv[1], error_text());
        PHYSFS_deinit();
        return 1;
    }
    kelp_physfs_set_password(NULL);

    ok = argc == 2 ? PHYSFS_enumerate("", list, NULL) : write_out(argv[2]);
    if (!ok) fprintf(stderr, "physfs_list: %s: %s\n", argc == 2 ? argv[1] : argv[2], error_text());
    PHYSFS_deinit();
    return ok ? 0 : 1;
}
