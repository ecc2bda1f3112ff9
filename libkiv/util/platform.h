/* Operating-system helpers: paths, files and folders, text encodings, clocks,
 * processor and memory figures. Texts returned as char* are freed with bfree. */
#pragma once

#include "../kiv-defs.h"
#include <wchar.h>

KIV_BEGIN_DECLS

/* ---- Locations ---- */

/* The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config) followed by "/" and
 * name (the folder alone for a NULL or empty name). Returns the length written, or a value
 * <= 0 when the location is unknown or the path does not fit in size bytes (the buffer then
 * holds ""); a path is never cut short. */
EXPORT int os_get_config_path(char *dst, size_t size, const char *name);
EXPORT char *os_get_config_path_ptr(const char *name);

/* The system-wide program data folder (the first absolute entry of $XDG_DATA_DIRS, else
 * /usr/share) followed by "/" and name; results as for os_get_config_path. */
EXPORT int os_get_program_data_path(char *dst, size_t size, const char *name);
EXPORT char *os_get_program_data_path_ptr(const char *name);

/* The folder of the running executable followed by "/" and name. */
EXPORT char *os_get_executable_path_ptr(const char *name);

/* ---- Files and folders ---- */

#define MKDIR_EXISTS 1
#define MKDIR_SUCCESS 0
#define MKDIR_ERROR -1

/* MKDIR_SUCCESS, MKDIR_EXISTS for an existing folder, MKDIR_ERROR otherwise (also when a
 * file that is not a folder has that name). */
EXPORT int os_mkdir(const char *path);
/* Creates the folder and every missing parent; results as os_mkdir. */
EXPORT int os_mkdirs(const char *path);
/* True for any existing path (file, folder or other). */
EXPORT bool os_file_exists(const char *path);
/* 0 on success, -1 on failure. */
EXPORT int os_unlink(const char *path);
EXPORT int os_rmdir(const char *path);
/* Replaces an existing target file. */
EXPORT int os_rename(const char *old_path, const char *new_path);
/* Copies a file; refuses (-1) when the destination already exists. */
EXPORT int os_copyfile(const char *src, const char *dst);

typedef struct os_dir os_dir_t;
struct os_dirent {
    char d_name[256];
    bool directory;
};
/* NULL when the path is not a readable folder. */
EXPORT os_dir_t *os_opendir(const char *path);
/* Next entry ("." and ".." are skipped), or NULL at the end; valid until the next call. */
EXPORT struct os_dirent *os_readdir(os_dir_t *dir);
EXPORT void os_closedir(os_dir_t *dir);

struct os_globent {
    char *path;
    bool directory;
};
typedef struct os_glob_info {
    size_t gl_pathc;
    struct os_globent *gl_pathv;
} os_glob_t;
enum os_glob_flags {
    OS_GLOB_NONE = 0,
};
/* Shell-style pattern match, sorted. 0 on success (also when nothing matches: the list is
 * then empty), -1 on failure. Free the list with os_globfree. */
EXPORT int os_glob(const char *pattern, int flags, os_glob_t **pglob);
EXPORT void os_globfree(os_glob_t *pglob);

/* The file as text with a leading UTF-8 byte-order mark removed, or NULL. */
EXPORT char *os_quick_read_utf8_file(const char *path);
/* Writes len bytes of text (len 0: up to the NUL) in place, preceded by a byte-order
 * mark only when marker is true. */
EXPORT bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker);
/* As os_quick_write_utf8_file, but through "<path>.<temp_ext>" renamed over the path,
 * keeping the previous file as "<path>.<backup_ext>" when backup_ext is given; on failure
 * the previous file is untouched. */
EXPORT bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker,
                                          const char *temp_ext, const char *backup_ext);

/* Free space in bytes of the file system holding path, 0 when unknown. */
EXPORT int64_t os_get_free_disk_space(const char *path);
/* Test hook: a value >= 0 answers every os_get_free_disk_space; a negative one ends it. */
EXPORT void os_set_free_disk_space_override(int64_t bytes);

/* ---- Sound cards ---- */

/* Test hook: the audio input devices are read from the PCM list at path (the format of
 * the kernel's /proc/asound/pcm) instead of the sound server; NULL restores the server's. */
EXPORT void os_set_sound_pcm_list_path(const char *path);

/* ---- Text encodings ---- */

/* Converts len bytes (0: up to the NUL) of UTF-8 to a new wide string in *pstr.
 * Returns the number of wide characters; 0 (and *pstr NULL) for empty or invalid text. */
EXPORT size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr);
/* The reverse; returns the number of bytes. */
EXPORT size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr);

/* ---- Time ---- */

/* Monotonic clock in nanoseconds. */
EXPORT uint64_t os_gettime_ns(void);
/* Test hook: while active, os_gettime_ns answers ns. */
EXPORT void os_set_gettime_override(bool active, uint64_t ns);
EXPORT void os_sleep_ms(uint32_t duration);

/* Name from the current local time: format with its specifiers expanded, then "." and
 * ext (when ext is not empty). Specifiers:
 *   %CCYY year (4 digits)   %YY year (2 digits)   %MM month   %DD day
 *   %hh hour (00-23)        %mm minute            %ss second  %%  a "%"
 * and the single-letter strftime ones %a %A %b %B %d %H %I %j %m %M %p %S %U %w %W %y %Y %z %Z.
 * Unknown specifiers stay as written. The result never holds "/" or "\" (they become "_");
 * with allow_spaces false every blank becomes "_". */
EXPORT char *os_generate_formatted_filename(const char *extension, bool allow_spaces, const char *format);
/* Test hook: while active, file names are made from unix_seconds instead of the current
 * time (still converted to local time). */
EXPORT void os_set_filename_time_override(bool active, int64_t unix_seconds);

/* ---- Processor, memory, power ---- */

typedef struct os_cpu_usage_info os_cpu_usage_info_t;
EXPORT os_cpu_usage_info_t *os_cpu_usage_info_start(void);
/* Processor time used by this process since the previous query (or the start), as a
 * percentage of the whole machine (0..100). */
EXPORT double os_cpu_usage_info_query(os_cpu_usage_info_t *info);
EXPORT void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info);

/* Resident memory of this process in bytes, 0 when unknown. */
EXPORT uint64_t os_get_proc_resident_size(void);

EXPORT int os_get_physical_cores(void);
EXPORT int os_get_logical_cores(void);
/* Test hook: values > 0 replace the machine's counts; 0 restores them. */
EXPORT void os_set_core_count_override(int physical, int logical);

/* Keeps the machine from sleeping while active. This build only logs the requests. */
typedef struct os_inhibit_info os_inhibit_t;
EXPORT os_inhibit_t *os_inhibit_sleep_create(const char *reason);
EXPORT bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active);
EXPORT void os_inhibit_sleep_destroy(os_inhibit_t *info);

KIV_END_DECLS
