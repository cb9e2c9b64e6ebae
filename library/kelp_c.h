/* Kelp packages from C (C99): open and read packages, and pack a folder.
 *
 *   #include <kelp/kelp_c.h>        link: -lkelp (libkelp.so.4, kelp.dll)
 *
 * Every function answers a kelp_status; KELP_OK is 0. No function keeps a pointer it was
 * given past its return unless it says so, and none lets an exception out.
 *
 * Structures that grow: kelp_entry_info, kelp_pack_options, kelp_extract_options and
 * kelp_extract_result begin with struct_size, which the caller sets to the size of the
 * structure it was compiled with before it hands one over:
 *
 *     kelp_entry_info info = {sizeof info};
 *     kelp_pack_options options = {sizeof options};  then  kelp_pack_options_init(&options);
 *
 * The library reads and writes only the fields that lie within struct_size, so a program
 * keeps working with every later libkelp.so.4, whose structures only gain fields at their
 * end; a field a program does not know takes its default. A struct_size smaller than the
 * structure's first form (that of version 4.0, or of the version that brought it) is
 * KELP_ERROR_ARGUMENT.
 *
 * Threads: a handle may be read by any number of threads at once (kelp_entry_count,
 * kelp_entry, kelp_find, kelp_names_encoding, kelp_read, kelp_read_alloc, kelp_verify,
 * kelp_extract_to, kelp_last_error, kelp_stream_open, and the calls on its streams, each
 * stream by one thread at a time). The calls that change a handle (kelp_read_names_as,
 * kelp_set_entry_size_limit, kelp_close) must not overlap any other call on it or on its
 * streams. The calls without a handle may run on any thread at any time; a pack calls its
 * progress callback on the thread that called it.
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

/* The version of this header; kelp_version() gives the library's. The build refuses a header
 * whose numbers differ from the project's version. */
#define KELP_VERSION_MAJOR 4
#define KELP_VERSION_MINOR 2
#define KELP_VERSION_PATCH 0
#define KELP_VERSION (KELP_VERSION_MAJOR * 10000 + KELP_VERSION_MINOR * 100 + KELP_VERSION_PATCH)

/* What one entry may expand to unless kelp_set_entry_size_limit says otherwise: 256 MiB, as
 * the PhysFS archiver allows a packed entry in memory. */
#define KELP_DEFAULT_ENTRY_SIZE_LIMIT ((uint64_t)256 * 1024 * 1024)

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kelp_status {
    KELP_OK = 0,
    KELP_ERROR_ARGUMENT = 1,         /* a null pointer or a value out of range */
    KELP_ERROR_OPEN = 2,             /* the file cannot be opened or read */
    KELP_ERROR_FORMAT = 3,           /* not a package, or a damaged table */
    KELP_ERROR_NO_ENTRY = 4,         /* no entry at that index or path */
    KELP_ERROR_DAMAGED = 5,          /* CRC-32 mismatch, or a bad block */
    KELP_ERROR_TOO_LARGE = 6,        /* over the entry size limit */
    KELP_ERROR_NO_MEMORY = 7,
    KELP_ERROR_BUFFER_TOO_SMALL = 8, /* *size then holds the size needed */
    KELP_ERROR_PACK = 9,             /* the pack failed; kelp_pack_folder's message says why */
    KELP_ERROR_STOPPED = 10,         /* the progress callback asked to stop */
    KELP_ERROR_BAD_PASSWORD = 11,    /* a wrong password, or none for an enciphered package */
    KELP_ERROR_UNSTORABLE_NAME = 12, /* a name the chosen encoding cannot hold; nothing written */
    KELP_ERROR_NOT_EXTRACTED = 13    /* kelp_extract_to: an entry was refused or not written */
} kelp_status;

/* A short English text for a status. */
KELP_C_API const char* kelp_status_text(kelp_status status);

/* The library's version, as KELP_VERSION is the header's. */
KELP_C_API unsigned kelp_version(void);

/* ---- Reading ---- */

typedef struct kelp_package kelp_package;

enum { KELP_KIND_STORED = 0, KELP_KIND_PACKED = 1, KELP_KIND_EMPTY = 2 };

/* Why an entry's path is not a plain path of its own (kelp_entry_info.problems). An entry
 * with none is the one kelp_find finds at its path; kelp extract refuses the first three. */
enum {
    KELP_ENTRY_UNSAFE_PATH = 1 << 0,       /* absolute, a drive, a "." or ".." or empty name on
                                              the way, a NUL byte, or a form this system's
                                              files cannot take */
    KELP_ENTRY_EMPTY_NAME = 1 << 1,        /* the file's name is empty */
    KELP_ENTRY_SEPARATOR_IN_NAME = 1 << 2, /* the name holds '/' or '\': its path shows folders
                                              the entry is not in */
    KELP_ENTRY_DUPLICATE = 1 << 3,         /* an earlier entry has the same path */
    KELP_ENTRY_FILE_FOLDER_CLASH = 1 << 4  /* its path is a folder of other entries */
};

/* Names: the package does not record how they are encoded. They are decoded to UTF-8 as
 * "auto" does (UTF-8 when every name is valid UTF-8, else Windows-1252, the ANSI code page on
 * Windows), or as kelp_read_names_as says. The texts stay valid until kelp_read_names_as or
 * kelp_close. */
typedef struct kelp_entry_info {
    size_t struct_size;       /* set by the caller: sizeof(kelp_entry_info) */
    const char* name;         /* the file's name, UTF-8 */
    const char* folder;       /* its folder, UTF-8, each name followed by '\' ("" at the top) */
    const char* path;         /* folder and name joined by '/' ("data/po/fr.po"), UTF-8 */
    const char* raw_name;     /* the name's bytes as stored (raw_name_size of them, then a NUL) */
    size_t raw_name_size;
    const char* raw_folder;   /* the folder's bytes as stored */
    size_t raw_folder_size;
    int names_decoded;        /* 0: name and folder are no text in the package's encoding, and
                                 name, folder and path hold the stored bytes */
    int kind;                 /* KELP_KIND_STORED, KELP_KIND_PACKED or KELP_KIND_EMPTY */
    uint32_t size;            /* the file's length (0 for an empty file) */
    uint32_t stored_size;     /* bytes in the package */
    uint32_t crc32;           /* CRC-32 of the stored bytes before enciphering */
    uint32_t problems;        /* KELP_ENTRY_* bits; 0 for a plain path of its own */
} kelp_entry_info;

/* Opens the package at path; password is NULL for a package that is not enciphered. The
 * package records nothing of its password, so the open proves it on the smallest entry:
 * KELP_ERROR_BAD_PASSWORD when it does not fit, or when none was given for an enciphered
 * package (that is how a caller learns a password is needed: open with NULL first). On
 * success *package is the handle, to be closed with kelp_close; on failure it is NULL, and
 * message (when not NULL, of message_size bytes) holds why. */
KELP_C_API kelp_status kelp_open_file(const char* path, const char* password,
                                      kelp_package** package, char* message,
                                      size_t message_size);
/* The same over bytes in memory, which must stay unchanged until kelp_close. */
KELP_C_API kelp_status kelp_open_memory(const void* bytes, size_t size, const char* password,
                                        kelp_package** package, char* message,
                                        size_t message_size);
/* Closes the handle; NULL is allowed. */
KELP_C_API void kelp_close(kelp_package* package);

/* The message of the last call on this handle that failed on the calling thread ("" when
 * none has). Each thread has its own: the text stays valid until another call on this handle
 * fails on the same thread, or kelp_close. A call that succeeds leaves it as it was. */
KELP_C_API const char* kelp_last_error(const kelp_package* package);

/* Decodes the names again: "auto", "utf-8", a Windows code page ("cp1252", "cp932"), or on
 * Windows "ansi". KELP_ERROR_ARGUMENT for a name this system cannot convert. */
KELP_C_API kelp_status kelp_read_names_as(kelp_package* package, const char* encoding);
/* The encoding the names are read in: "utf-8" or "cpNNNN"; valid until kelp_read_names_as
 * or kelp_close. */
KELP_C_API const char* kelp_names_encoding(const kelp_package* package);

/* Entries whose expanded size is above bytes are refused with KELP_ERROR_TOO_LARGE by
 * kelp_read, kelp_read_alloc and kelp_verify (default KELP_DEFAULT_ENTRY_SIZE_LIMIT). */
KELP_C_API kelp_status kelp_set_entry_size_limit(kelp_package* package, uint64_t bytes);

KELP_C_API size_t kelp_entry_count(const kelp_package* package);
/* The entry's fields, within info->struct_size. */
KELP_C_API kelp_status kelp_entry(const kelp_package* package, size_t index,
                                  kelp_entry_info* info);
/* The index of the entry at path, its names joined by '/' or '\': the first entry whose
 * decoded path is that, else the first whose stored bytes are. */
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

/* ---- Reading an entry in pieces ---- */

/* An entry read in pieces, in memory bounded by its window, never expanded whole. */
typedef struct kelp_stream kelp_stream;
/* Opens entry `index` of the package for reading; the handle's password and entry size
 * limit apply. *stream is NULL on failure; kelp_last_error(package) says why. Close every
 * stream of a package before kelp_close. Streams of one package may be used by different
 * threads at once; one stream by one thread at a time. Nothing is read until the first read;
 * a stream holds up to its window and a chunk (about 1 MiB for level 0 to 9), and an entry of
 * at most 1 MiB whole. */
KELP_C_API kelp_status kelp_stream_open(kelp_package* package, size_t index, kelp_stream** stream);
/* Reads up to capacity bytes at the stream's position into buffer; *size is how many (0 only
 * at the end of the entry). The CRC-32 covers the whole entry, so it is checked when the read
 * reaches the end: a damaged entry fails there (KELP_ERROR_DAMAGED), and bytes read before
 * that are not proven. An entry of at most 1 MiB is checked whole on the first read. A failed
 * read gives no bytes and leaves the position as it was. A failure answers again on later
 * reads until a seek. */
KELP_C_API kelp_status kelp_stream_read(kelp_stream* stream, void* buffer, size_t capacity, size_t* size);
/* Moves to offset (0 .. the entry's size): forward by expanding on, backward by starting
 * again from the start or from a kept checkpoint (the piece in hand: a seek back within it is
 * free). The next read does the work and reports what fails. KELP_ERROR_ARGUMENT past the
 * end. */
KELP_C_API kelp_status kelp_stream_seek(kelp_stream* stream, uint64_t offset);
/* The stream's position. */
KELP_C_API uint64_t kelp_stream_tell(const kelp_stream* stream);
/* Why the stream's last call failed; "" after one that succeeded; valid until the next call. */
KELP_C_API const char* kelp_stream_last_error(const kelp_stream* stream);
/* Closes the stream; NULL is allowed. */
KELP_C_API void kelp_stream_close(kelp_stream* stream);

/* ---- Packing ---- */

/* Progress of a pack: overall and current-file shares in percent. Answer 0 to stop (the
 * output then stays as it was), anything else to go on. */
typedef int (*kelp_progress_fn)(void* user, int overall_percent, int file_percent);

typedef struct kelp_pack_options {
    size_t struct_size;          /* set by the caller: sizeof(kelp_pack_options) */
    const char* folder;          /* the folder to pack */
    const char* output;          /* the package, written at exactly this path */
    int level;                   /* 0..9 (default 9) */
    int include_subfolders;      /* default 1 */
    const char* const* excludes; /* patterns as kelp pack --exclude takes them, or NULL */
    size_t exclude_count;
    int sort_by_name;            /* 1: entries by folder and name (same package everywhere) */
    unsigned jobs;               /* files packed at once; threads for a large one (default 1) */
    const char* password;        /* NULL: not enciphered */
    kelp_progress_fn progress;   /* may be NULL */
    void* user;                  /* handed to progress */
    const char* names;           /* the names' encoding: "utf-8", "cp1252", ... (as
                                    kelp_read_names_as takes them, but "auto"); NULL: the
                                    system's ANSI code page on Windows, UTF-8 elsewhere */
    /* Since 4.2. */
    int update;                  /* 1: when the output is a package packed with the same
                                    options, the entries of files that did not change are
                                    kept instead of packed again, and the package is the one
                                    a full pack makes (kelp pack --update); default 0 */
} kelp_pack_options;

/* Fills the options within options->struct_size with their defaults (and NULL pointers). */
KELP_C_API kelp_status kelp_pack_options_init(kelp_pack_options* options);

/* Packs the folder into the output, which is replaced only when the package is complete.
 * message (when not NULL) holds why a pack failed, naming the folder, the output or the
 * files concerned. */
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

/* ---- Whether a password is needed ---- */

/* Whether the package at path is enciphered, told without a password: *needed is 1 when
 * kelp_open_file(path, NULL, ...) would answer KELP_ERROR_BAD_PASSWORD, else 0. The package
 * records nothing of its password, so this is the open's own proof: its smallest entry read
 * without one fails its CRC-32 (as a damaged entry's would: the package cannot tell them
 * apart). A package of empty files alone needs none. On failure *needed is 0 and the status
 * is kelp_open_file's (KELP_ERROR_OPEN, KELP_ERROR_FORMAT); message (when not NULL, of
 * message_size bytes) holds why, or "". Any thread, any time. */
KELP_C_API kelp_status kelp_needs_password(const char* path, int* needed, char* message,
                                           size_t message_size);

/* ---- Writing a package entry by entry ---- */

/* A package being written: entries are added one at a time, from a file or from memory,
 * under any folder and name a package may hold, then the package is finished (it replaces
 * the output only when complete) or aborted (nothing is written). Entries are packed at the
 * finish, in the order they were added, with the jobs, progress and bytes of
 * kelp_pack_folder. A writer is used by one thread at a time. */
typedef struct kelp_writer kelp_writer;

/* Opens a writer with the options' output, level, jobs, password, names, progress and user
 * (folder, include_subfolders, excludes and sort_by_name are not used). Fails, with *writer
 * NULL and the message saying why, when the level is not 0 to 9, the output is a folder or
 * its folder does not exist. */
KELP_C_API kelp_status kelp_writer_open(const kelp_pack_options* options, kelp_writer** writer,
                                        char* message, size_t message_size);
/* The same with the optimal parser instead of the level, window as for
 * kelp_pack_folder_optimal. */
KELP_C_API kelp_status kelp_writer_open_optimal(const kelp_pack_options* options,
                                                uint32_t window, kelp_writer** writer,
                                                char* message, size_t message_size);
/* Adds the file at path as name in folder (UTF-8; folder names separated by '/' or '\',
 * NULL or "" for the top). The file is read at the finish. A folder or name no package may
 * hold (empty, ".", "..", a separator in the name, CR or LF, a name over 255 bytes) or an
 * entry of that folder and name already added is KELP_ERROR_ARGUMENT; one the names encoding
 * cannot hold is KELP_ERROR_UNSTORABLE_NAME. A refused entry is not added and the writer
 * stays open; kelp_writer_last_error says why. */
KELP_C_API kelp_status kelp_writer_add_file(kelp_writer* writer, const char* path,
                                            const char* folder, const char* name);
/* Adds size bytes as an entry, checked as kelp_writer_add_file checks; the bytes are copied. */
KELP_C_API kelp_status kelp_writer_add_memory(kelp_writer* writer, const void* bytes,
                                              size_t size, const char* folder,
                                              const char* name);
/* Why the writer's last call failed; "" after one that succeeded. Valid until the next call
 * on the writer. */
KELP_C_API const char* kelp_writer_last_error(const kelp_writer* writer);
/* Packs the entries and replaces the output with the package, then frees the writer. Any
 * failure (an added file that cannot be read whole, a failed write, a stop asked by the
 * progress callback: KELP_ERROR_STOPPED) leaves the output as it was; message says why. */
KELP_C_API kelp_status kelp_writer_finish(kelp_writer* writer, char* message,
                                          size_t message_size);
/* Drops the entries and frees the writer; nothing is written. NULL is allowed. */
KELP_C_API void kelp_writer_abort(kelp_writer* writer);

/* ---- Extracting ---- */

/* What became of an entry that kelp_extract_to took in hand. */
enum {
    KELP_EXTRACT_WRITTEN = 0,
    KELP_EXTRACT_UNSAFE_PATH = 1,    /* absolute, a drive, a "." or ".." or empty name on the
                                        way, a separator in the name, or a form this system's
                                        files cannot take */
    KELP_EXTRACT_DUPLICATE_PATH = 2, /* an earlier entry of this extraction has the same path
                                        (on Windows, also in another letter case) */
    KELP_EXTRACT_THROUGH_LINK = 3,   /* a link (on Windows, a reparse point) stands on its path */
    KELP_EXTRACT_IN_THE_WAY = 4,     /* a folder, a file or something else is where it goes */
    KELP_EXTRACT_EXISTS = 5,         /* a file is there, and replace was not asked for */
    KELP_EXTRACT_ENTRY_FAILED = 6,   /* damaged, a wrong password, over the entry size limit,
                                        or no entry at that index */
    KELP_EXTRACT_WRITE_FAILED = 7    /* the system would not make a folder or write the file */
};

/* Each entry's outcome, in the order taken, on the thread that called kelp_extract_to. reason
 * is "" for a written entry, else why it was not written (UTF-8, valid during the call only).
 * Answer 0 to stop before the next entry, anything else to go on. */
typedef int (*kelp_extract_fn)(void* user, size_t index, int outcome, const char* reason);

typedef struct kelp_extract_options {
    size_t struct_size;       /* set by the caller: sizeof(kelp_extract_options) */
    const char* folder;       /* the target folder, UTF-8; made with its parents when missing */
    int replace;              /* 1: existing files are replaced (a link there is never
                                 followed, but refused); 0 (default): they stay */
    const size_t* entries;    /* the indexes to extract, in this order; NULL (default): every
                                 entry */
    size_t entry_count;
    uint64_t max_size;        /* what the chosen entries may expand to in all, by the table
                                 (default UINT64_MAX); checked before anything is made */
    unsigned jobs;            /* entries expanded at once (default 1) */
    kelp_extract_fn on_entry; /* may be NULL */
    void* user;               /* handed to on_entry */
} kelp_extract_options;

typedef struct kelp_extract_result {
    size_t struct_size;     /* set by the caller: sizeof(kelp_extract_result) */
    size_t written;         /* entries written */
    size_t failed;          /* entries taken in hand and not written */
    uint64_t expanded_size; /* what the chosen entries expand to, by the table */
} kelp_extract_result;

/* Fills the options within options->struct_size with their defaults (and NULL pointers). */
KELP_C_API kelp_status kelp_extract_options_init(kelp_extract_options* options);

/* Extracts entries of the package below options->folder: each entry's path is checked before
 * anything is made, every folder on the way is opened or made one name at a time and never
 * through a link, and a file is written under a temporary name (".kelp-...tmp") that takes
 * its own only once the entry is complete and its CRC-32 matched; nothing is ever written
 * outside the folder. The password is the handle's, and the entry size limit applies.
 * KELP_OK: every chosen entry was written. KELP_ERROR_NOT_EXTRACTED: at least one was not (the
 * others were); kelp_last_error names the first and why. KELP_ERROR_TOO_LARGE: over max_size,
 * nothing made. KELP_ERROR_OPEN: the folder could not be made or opened. KELP_ERROR_STOPPED:
 * on_entry asked to stop. result (may be NULL) gets the counts within its struct_size. */
KELP_C_API kelp_status kelp_extract_to(kelp_package* package,
                                       const kelp_extract_options* options,
                                       kelp_extract_result* result);

#ifdef __cplusplus
}
#endif

#endif /* KELP_C_H */
