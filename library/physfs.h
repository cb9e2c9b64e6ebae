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
 * Reading: an entry stored unchanged is read straight from the package at its offset, and
 * deciphered as it is read; its CRC-32 is checked when the reading reaches its end from its
 * start, and a mismatch fails that read with PHYSFS_ERR_CORRUPT. A packed entry is expanded
 * whole in memory on its first read, and its CRC-32 checked then; entries that expand to more
 * than the expansion limit do not open (PHYSFS_ERR_OUT_OF_MEMORY).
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

/* What a packed entry may expand to in memory unless the program says otherwise: 256 MiB. */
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
