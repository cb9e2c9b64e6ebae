#ifndef KELP_PHYSFS_H
#define KELP_PHYSFS_H
/* Kelp packages as PhysFS archives: register the archiver once, then mount packages as any
 * other archive.
 *
 *   #include <kelp/physfs.h>
 *
 *   PHYSFS_init(argv[0]);
 *   PHYSFS_registerArchiver(kelp_physfs_archiver());
 *   kelp_physfs_set_password("secret");      (only for enciphered packages)
 *   PHYSFS_mount("game.bin", "/", 1);
 *
 * Packages are read through the PHYSFS_Io that PhysFS hands over, so a package inside another
 * archive mounts too (PHYSFS_mountHandle, PHYSFS_mountIo). Mounted packages are read-only.
 *
 * Paths: an entry's folders and name joined by '/' ("gfx/icons/ship.bmp"); the folders of the
 * entries are the archive's directories. An entry whose path holds an empty, "." or ".."
 * name, or that shares its path with a folder or an earlier entry, is not shown.
 *
 * Reading: every open file streams its entry, deciphered and expanded as it is read, in
 * memory of its window and a chunk (about 1 MiB for levels 0 to 9) whatever the entry's
 * size; a seek forward expands on, one back starts again from the entry's start unless it
 * stays within the piece in hand. The CRC-32 covers the whole entry, so it is checked when the
 * reading reaches the end, and a mismatch fails that read, and every later one of that file,
 * with PHYSFS_ERR_CORRUPT; bytes read before are not proven. An entry of at most 1 MiB is read
 * and checked whole on its first read. Packed entries that expand to more than the expansion
 * limit do not open (PHYSFS_ERR_OUT_OF_MEMORY): not for their size, which costs no memory,
 * but because a contrived block whose copies reach further back than its window makes the
 * buffer grow towards the entry's size.
 *
 * Passwords: a package records nothing about its password, so a mount checks the CRC-32 of
 * one entry (the smallest) with the password given; a mismatch refuses the mount with
 * PHYSFS_ERR_BAD_PASSWORD. Each mount keeps its own copy of the password, in memory only.
 *
 * Names: PhysFS takes and gives UTF-8, so the names are decoded from the package's encoding,
 * which no package records: UTF-8 when every name of the package is valid UTF-8, else
 * Windows-1252 (the system's ANSI code page on Windows), as the kelp tools read them. An
 * entry whose names are no text in that encoding is not shown.
 */

#include <physfs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a packed entry may expand to unless the program says otherwise: 256 MiB. Raise it
 * freely for packages kelp wrote: reading takes the same memory at any size. */
#define KELP_PHYSFS_DEFAULT_EXPAND_LIMIT ((PHYSFS_uint64)256 * 1024 * 1024)

/* The archiver, for PHYSFS_registerArchiver. Its extension is "BIN". */
const PHYSFS_Archiver* kelp_physfs_archiver(void);

/* The password for packages mounted from now on, or NULL for none (plain packages). The text
 * is copied; the previous copy is wiped. Answers 0 when the copy could not be made (the
 * password is then none). Safe to call from any thread. */
int kelp_physfs_set_password(const char* password);

/* The largest size a packed entry may expand to, for packages mounted from now on. */
void kelp_physfs_set_expand_limit(PHYSFS_uint64 bytes);
PHYSFS_uint64 kelp_physfs_expand_limit(void);

#ifdef __cplusplus
}
#endif

#endif
