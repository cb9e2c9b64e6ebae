/* A game's start, in C: mounts its data package through PhysFS and loads one asset whole, as
 * a game loads a level, then writes it to standard output.
 *   game PKG ASSET            ASSET as PhysFS names it (notes/tides.txt)
 * Set KELP_PASSWORD for an enciphered package. */

#include <kelp/physfs.h>

#include <stdio.h>
#include <stdlib.h>

/* The asset's bytes in memory the caller frees, or NULL; *size is their count. */
static char* load(const char* asset, size_t* size) {
    PHYSFS_File* file = PHYSFS_openRead(asset);
    PHYSFS_sint64 length;
    char* bytes = NULL;
    if (!file) return NULL;
    length = PHYSFS_fileLength(file);
    if (length >= 0 && (bytes = malloc((size_t)length + 1)) != NULL &&
        PHYSFS_readBytes(file, bytes, (PHYSFS_uint64)length) != length) {
        free(bytes);
        bytes = NULL;
    }
    PHYSFS_close(file);
    *size = (size_t)length;
    return bytes;
}

int main(int argc, char** argv) {
    size_t size = 0;
    char* asset;
    if (argc != 3) {
        fprintf(stderr, "usage: game PKG ASSET\n");
        return 2;
    }
    if (!PHYSFS_init(argv[0]) || !PHYSFS_registerArchiver(kelp_physfs_archiver()) ||
        !kelp_physfs_set_password(getenv("KELP_PASSWORD")) || !PHYSFS_mount(argv[1], "/", 0)) {
        fprintf(stderr, "game: %s: %s\n", argv[1],
                PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        PHYSFS_deinit();
        return 1;
    }
    kelp_physfs_set_password(NULL);
    asset = load(argv[2], &size);
    if (!asset) {
        fprintf(stderr, "game: %s: %s\n", argv[2],
                PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        PHYSFS_deinit();
        return 1;
    }
    fwrite(asset, 1, size, stdout);
    free(asset);
    PHYSFS_deinit();
    return 0;
}
