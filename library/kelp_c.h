/* Kelp packages from C (C99): open and read packages, and pack a folder.
 *
 *   #include <kelp/kelp_c.h>        link: -lkelp (libkelp.so, kelp.dll)
 *
 * Every function answers a kelp_status; KELP_OK is 0. No function keeps a pointer it was
 * given past its return unless it says so, and none lets an exception out. A package handle
 * is used by one thread at a time; separate handles may be used on separate threads.
 */
#ifndef KELP_C_H
#define KELP_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KELP_C_BUILDING)
#define KELP_C_API __declspec(dllexport)
#else
#define KELP_C_API __declspec(dllimport)
#endif
#else
#define KELP_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kelp_status {
    KELP_OK = 0,
    KELP_ERROR_ARGUMENT = 1,         /* a null pointer or a value out of range */
    KELP_ERROR_OPEN = 2,             /* the file cannot be opened or read */
    KELP_ERROR_FORMAT = 3,           /* not a package, or a damaged table */
    KELP_ERROR_NO_ENTRY = 4,         /* no entry at that index or path */
    KELP_ERROR_DAMAGED = 5,          /* CRC-32 mismatch (or wrong password), or a bad block */
    KELP_ERROR_TOO_LARGE = 6,        /* over the entry size limit */
    KELP_ERROR_NO_MEMORY = 7,
    KELP_ERROR_BUFFER_TOO_SMALL = 8, /* *size then holds the size needed */
    KELP_ERROR_PACK = 9,             /* the pack failed; kelp_pack_folder's message says why */
    KELP_ERROR_STOPPED = 10          /* the progress callback asked to stop */
} kelp_status;

/* A short English text for a status. */
KELP_C_API const char* kelp_status_text(kelp_status status);

/* ---- Reading ---- */

typedef struct kelp_package kelp_package;

enum { KELP_KIND_STORED = 0, KELP_KIND_PACKED = 1, KELP_KIND_EMPTY = 2 };

typedef struct kelp_entry_info {
    const char* name;       /* the file's name */
    const char* folder;     /* its folder as stored: each name followed by '\' ("" at the top) */
    const char* path;       /* folder and name joined by '/' ("data/po/fr.po") */
    int kind;               /* KELP_KIND_STORED, KELP_KIND_PACKED or KELP_KIND_EMPTY */
    uint32_t size;          /* the file's length (0 for an empty file) */
    uint32_t stored_size;   /* bytes in the package */
    uint32_t crc32;         /* CRC-32 of the stored bytes before enciphering */
} kelp_entry_info;

/* Opens the package at path; password may be NULL (not enciphered). On success *package is
 * the handle, to be closed with kelp_close; on failure it is NULL, and message (when not
 * NULL, of message_size bytes) holds why. */
KELP_C_API kelp_status kelp_open_file(const char* path, const char* password,
                                      kelp_package** package, char* message,
                                      size_t message_size);
/* The same over bytes in memory, which must stay unchanged until kelp_close. */
KELP_C_API kelp_status kelp_open_memory(const void* bytes, size_t size, const char* password,
                                        kelp_package** package, char* message,
                                        size_t message_size);
/* Closes the handle; NULL is allowed. */
KELP_C_API void kelp_close(kelp_package* package);

/* The last error's message on this handle ("" when none). Valid until the next call on it. */
KELP_C_API const char* kelp_last_error(const kelp_package* package);

KELP_C_API size_t kelp_entry_count(const kelp_package* package);
/* The entry's fields; the texts stay valid until kelp_close. */
KELP_C_API kelp_status kelp_entry(const kelp_package* package, size_t index,
                                  kelp_entry_info* info);
/* The index of the entry at path, its names joined by '/' or '\'. */
KELP_C_API kelp_status kelp_find(const kelp_package* package, const char* path, size_t* index);

/* Deciphers, checks and expands the entry into buffer (capacity bytes); *size is its length.
 * KELP_ERROR_BUFFER_TOO_SMALL leaves buffer alone and sets *size to what is needed. */
KELP_C_API kelp_status kelp_read(kelp_package* package, size_t index, void* buffer,
                                 size_t capacity, size_t* size);
/* The same into memory the library obtains; release it with kelp_free. */
KELP_C_API kelp_status kelp_read_alloc(kelp_package* package, size_t index, void** bytes,
                                       size_t* size);
KELP_C_API void kelp_free(void* bytes);

/* Checks every entry; *failed (may be NULL) counts those that failed. KELP_OK when none did,
 * else the first failure's status. */
KELP_C_API kelp_status kelp_verify(kelp_package* package, size_t* failed);

/* ---- Packing ---- */

/* Progress of a pack: overall and current-file shares in percent. Answer 0 to stop (the
 * output then stays as it was), anything else to go on. */
typedef int (*kelp_progress_fn)(void* user, int overall_percent, int file_percent);

typedef struct kelp_pack_options {
    const char* folder;          /* the folder to pack */
    const char* output;          /* the package; ".bin" is added when missing */
    int level;                   /* 0..9 (default 9) */
    int include_subfolders;      /* default 1 */
    const char* const* excludes; /* patterns as kelp pack --exclude takes them, or NULL */
    size_t exclude_count;
    int sort_by_name;            /* 1: entries by folder and name (same package everywhere) */
    unsigned jobs;               /* files packed at once; threads for a large one (default 1) */
    const char* password;        /* NULL: not enciphered */
    kelp_progress_fn progress;   /* may be NULL */
    void* user;                  /* handed to progress */
} kelp_pack_options;

/* Fills the options with their defaults (and NULL pointers). */
KELP_C_API void kelp_pack_options_init(kelp_pack_options* options);

/* Packs the folder into the output, which is replaced only when the package is complete.
 * message (when not NULL) holds why a pack failed. */
KELP_C_API kelp_status kelp_pack_folder(const kelp_pack_options* options, char* message,
                                        size_t message_size);

/* The same as kelp pack --optimal [--window SIZE]: every file through the optimal parser
 * instead of options->level (not used here), each block never larger than level 9's. window
 * 0: blocks that every reader of level-9 packages expands; 1024 to 16777216 (16 MiB): the
 * whole block format with that window, for readers that follow it fully (the library's own
 * do). Any other window is KELP_ERROR_ARGUMENT. */
KELP_C_API kelp_status kelp_pack_folder_optimal(const kelp_pack_options* options,
                                                uint32_t window, char* message,
                                                size_t message_size);

#ifdef __cplusplus
}
#endif

#endif /* KELP_C_H */
