/* What the parts of sylk share and no embedder sees. */
#ifndef SYLK_INTERNAL_H_
#define SYLK_INTERNAL_H_

#include <uv.h>

#include "sylk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYLK_RIGHTS_ALL (UINT64_C(0x1FFFFFFF))
#define SYLK_RIGHTS_TTY_BASE (UINT64_C(0x820004A))
#define SYLK_RIGHTS_DIRECTORY_BASE (UINT64_C(0xFBFFE98))
#define SYLK_RIGHTS_DIRECTORY_INHERITING (UINT64_C(0xFFFFFFF))
#define SYLK_RIGHTS_REGULAR_FILE_BASE (UINT64_C(0x8E001FF))
#define SYLK_RIGHTS_SOCKET_BASE (UINT64_C(0x1820004A))

/* Link readings one resolution may spend before it gives ELOOP. */
#define SYLK_MAX_SYMLINK_READS 32

typedef struct sylk_fd_wrap_s {
  sylk_fd_t id;
  uv_file fd;
  char* path;
  char* real_path;
  char* normalized_path;
  sylk_filetype_t type;
  sylk_rights_t rights_base;
  sylk_rights_t rights_inheriting;
  int preopen;
  /* 1 when the library opened the host descriptor and must close it. */
  int owned;
  uv_mutex_t mutex;
} sylk_fd_wrap_t;

typedef struct sylk_fd_table_s {
  sylk_fd_wrap_t** fds;
  uint32_t size;
  uint32_t used;
  uv_rwlock_t rwlock;
} sylk_fd_table_t;

/* Allocation through the instance's hooks. */
void* sylk__malloc(const sylk_t* sylk, size_t size);
void sylk__free(const sylk_t* sylk, void* ptr);
void* sylk__calloc(const sylk_t* sylk, size_t nmemb, size_t size);
void* sylk__realloc(const sylk_t* sylk, void* ptr, size_t size);

/* Descriptor table. */
sylk_errno_t sylk_fd_table_init(sylk_t* sylk, const sylk_options_t* options);
void sylk_fd_table_free(sylk_t* sylk, sylk_fd_table_t* table);
sylk_errno_t sylk_fd_table_insert(sylk_t* sylk, sylk_fd_table_t* table,
                                  uv_file fd, const char* mapped_path,
                                  const char* real_path, sylk_filetype_t type,
                                  sylk_rights_t rights_base,
                                  sylk_rights_t rights_inheriting, int preopen,
                                  int owned, sylk_fd_wrap_t** wrap);
sylk_errno_t sylk_fd_table_insert_preopen(sylk_t* sylk, sylk_fd_table_t* table,
                                          const uv_file fd, const char* path,
                                          const char* real_path);
sylk_errno_t sylk_fd_table_get(sylk_fd_table_t* table, const sylk_fd_t id,
                               sylk_fd_wrap_t** wrap, sylk_rights_t rights_base,
                               sylk_rights_t rights_inheriting);
sylk_errno_t sylk_fd_table_get_nolock(sylk_fd_table_t* table, const sylk_fd_t id,
                                      sylk_fd_wrap_t** wrap,
                                      sylk_rights_t rights_base,
                                      sylk_rights_t rights_inheriting);
sylk_errno_t sylk_fd_table_remove_nolock(sylk_t* sylk, sylk_fd_table_t* table,
                                         const sylk_fd_t id);
sylk_errno_t sylk_fd_table_renumber(sylk_t* sylk, sylk_fd_table_t* table,
                                    const sylk_fd_t dst, const sylk_fd_t src);
sylk_errno_t sylk_fd_table_lock(sylk_fd_table_t* table);
sylk_errno_t sylk_fd_table_unlock(sylk_fd_table_t* table);
sylk_errno_t sylk__get_rights(uv_file fd, int flags, sylk_filetype_t type,
                              sylk_rights_t* rights_base,
                              sylk_rights_t* rights_inheriting);

/* Paths. */
sylk_errno_t sylk__normalize_path(const char* path, size_t path_len,
                                  char* normalized_path,
                                  size_t normalized_len);
int sylk__is_path_sandboxed(const char* path, size_t path_len,
                            const char* fd_path, size_t fd_path_len);
sylk_errno_t sylk__resolve_path(const sylk_t* sylk, const sylk_fd_wrap_t* fd,
                                const char* path, size_t path_len,
                                char** resolved_path, sylk_lookupflags_t flags);

/* Mappings between host and WASI values. */
sylk_errno_t sylk__translate_uv_error(int err);
int sylk__translate_to_uv_signal(sylk_signal_t sig);
sylk_filetype_t sylk__stat_to_filetype(const uv_stat_t* stat);
void sylk__stat_to_filestat(const uv_stat_t* stat, sylk_filestat_t* fs);
sylk_timestamp_t sylk__timespec_to_timestamp(const uv_timespec_t* ts);
sylk_errno_t sylk__get_filetype_by_fd(uv_file fd, sylk_filetype_t* type);

/* Clocks. */
sylk_errno_t sylk__clock_gettime_realtime(sylk_timestamp_t* time);
sylk_errno_t sylk__clock_gettime_process_cputime(sylk_timestamp_t* time);
sylk_errno_t sylk__clock_gettime_thread_cputime(sylk_timestamp_t* time);
sylk_errno_t sylk__clock_getres_process_cputime(sylk_timestamp_t* time);
sylk_errno_t sylk__clock_getres_thread_cputime(sylk_timestamp_t* time);

#ifdef __cplusplus
}
#endif

#endif /* SYLK_INTERNAL_H_ */
