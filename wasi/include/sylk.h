/* sylk: the WASI preview 1 system calls of vorn, over libuv.
 *
 * An embedder keeps one sylk_t per guest, fills a sylk_options_t and calls
 * sylk_init. Every call returns a WASI errno (0 is success) and writes its
 * results through out-pointers only. File work uses libuv's synchronous
 * file calls; only sylk_poll_oneoff runs a loop, a private one, for the
 * length of the call.
 */
#ifndef SYLK_H_
#define SYLK_H_

#include <stddef.h>
#include <stdint.h>

#include "sylk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYLK_VERSION_MAJOR 0
#define SYLK_VERSION_MINOR 1
#define SYLK_VERSION_PATCH 0
#define SYLK_VERSION_STRING "0.1.0"

typedef void* (*sylk_malloc)(size_t size, void* mem_user_data);
typedef void (*sylk_free)(void* ptr, void* mem_user_data);
typedef void* (*sylk_calloc)(size_t nmemb, size_t size, void* mem_user_data);
typedef void* (*sylk_realloc)(void* ptr, size_t size, void* mem_user_data);

typedef struct sylk_mem_s {
  void* mem_user_data;
  sylk_malloc malloc;
  sylk_free free;
  sylk_calloc calloc;
  sylk_realloc realloc;
} sylk_mem_t;

struct sylk_fd_table_s;

typedef struct sylk_s {
  struct sylk_fd_table_s* fds;
  sylk_size_t argc;
  char** argv;
  char* argv_buf;
  sylk_size_t argv_buf_size;
  sylk_size_t envc;
  char** env;
  char* env_buf;
  sylk_size_t env_buf_size;
  const sylk_mem_t* allocator;
} sylk_t;

typedef struct sylk_preopen_s {
  const char* mapped_path;
  const char* real_path;
} sylk_preopen_t;

typedef struct sylk_options_s {
  uint32_t fd_table_size;
  uint32_t preopenc;
  sylk_preopen_t* preopens;
  uint32_t argc;
  const char** argv;
  const char** envp;
  int in;
  int out;
  int err;
  const sylk_mem_t* allocator;
} sylk_options_t;

/* Embedder calls. */
void sylk_options_init(sylk_options_t* options);
sylk_errno_t sylk_init(sylk_t* sylk, const sylk_options_t* options);
void sylk_destroy(sylk_t* sylk);
sylk_errno_t sylk_embedder_remap_fd(sylk_t* sylk, const sylk_fd_t fd,
                                    int host_fd);
const char* sylk_embedder_err_code_to_string(sylk_errno_t code);

/* The WASI calls. */
sylk_errno_t sylk_args_get(sylk_t* sylk, char** argv, char* argv_buf);
sylk_errno_t sylk_args_sizes_get(sylk_t* sylk, sylk_size_t* argc,
                                 sylk_size_t* argv_buf_size);
sylk_errno_t sylk_clock_res_get(sylk_t* sylk, sylk_clockid_t clock_id,
                                sylk_timestamp_t* resolution);
sylk_errno_t sylk_clock_time_get(sylk_t* sylk, sylk_clockid_t clock_id,
                                 sylk_timestamp_t precision,
                                 sylk_timestamp_t* time);
sylk_errno_t sylk_environ_get(sylk_t* sylk, char** environment,
                              char* environ_buf);
sylk_errno_t sylk_environ_sizes_get(sylk_t* sylk, sylk_size_t* environ_count,
                                    sylk_size_t* environ_buf_size);
sylk_errno_t sylk_fd_advise(sylk_t* sylk, sylk_fd_t fd,
                            sylk_filesize_t offset, sylk_filesize_t len,
                            sylk_advice_t advice);
sylk_errno_t sylk_fd_allocate(sylk_t* sylk, sylk_fd_t fd,
                              sylk_filesize_t offset, sylk_filesize_t len);
sylk_errno_t sylk_fd_close(sylk_t* sylk, sylk_fd_t fd);
sylk_errno_t sylk_fd_datasync(sylk_t* sylk, sylk_fd_t fd);
sylk_errno_t sylk_fd_fdstat_get(sylk_t* sylk, sylk_fd_t fd,
                                sylk_fdstat_t* buf);
sylk_errno_t sylk_fd_fdstat_set_flags(sylk_t* sylk, sylk_fd_t fd,
                                      sylk_fdflags_t flags);
sylk_errno_t sylk_fd_fdstat_set_rights(sylk_t* sylk, sylk_fd_t fd,
                                       sylk_rights_t fs_rights_base,
                                       sylk_rights_t fs_rights_inheriting);
sylk_errno_t sylk_fd_filestat_get(sylk_t* sylk, sylk_fd_t fd,
                                  sylk_filestat_t* buf);
sylk_errno_t sylk_fd_filestat_set_size(sylk_t* sylk, sylk_fd_t fd,
                                       sylk_filesize_t st_size);
sylk_errno_t sylk_fd_filestat_set_times(sylk_t* sylk, sylk_fd_t fd,
                                        sylk_timestamp_t st_atim,
                                        sylk_timestamp_t st_mtim,
                                        sylk_fstflags_t fst_flags);
sylk_errno_t sylk_fd_pread(sylk_t* sylk, sylk_fd_t fd,
                           const sylk_iovec_t* iovs, sylk_size_t iovs_len,
                           sylk_filesize_t offset, sylk_size_t* nread);
sylk_errno_t sylk_fd_prestat_get(sylk_t* sylk, sylk_fd_t fd,
                                 sylk_prestat_t* buf);
sylk_errno_t sylk_fd_prestat_dir_name(sylk_t* sylk, sylk_fd_t fd, char* path,
                                      sylk_size_t path_len);
sylk_errno_t sylk_fd_pwrite(sylk_t* sylk, sylk_fd_t fd,
                            const sylk_ciovec_t* iovs, sylk_size_t iovs_len,
                            sylk_filesize_t offset, sylk_size_t* nwritten);
sylk_errno_t sylk_fd_read(sylk_t* sylk, sylk_fd_t fd,
                          const sylk_iovec_t* iovs, sylk_size_t iovs_len,
                          sylk_size_t* nread);
sylk_errno_t sylk_fd_readdir(sylk_t* sylk, sylk_fd_t fd, void* buf,
                             sylk_size_t buf_len, sylk_dircookie_t cookie,
                             sylk_size_t* bufused);
sylk_errno_t sylk_fd_renumber(sylk_t* sylk, sylk_fd_t from, sylk_fd_t to);
sylk_errno_t sylk_fd_seek(sylk_t* sylk, sylk_fd_t fd, sylk_filedelta_t offset,
                          sylk_whence_t whence, sylk_filesize_t* newoffset);
sylk_errno_t sylk_fd_sync(sylk_t* sylk, sylk_fd_t fd);
sylk_errno_t sylk_fd_tell(sylk_t* sylk, sylk_fd_t fd,
                          sylk_filesize_t* offset);
sylk_errno_t sylk_fd_write(sylk_t* sylk, sylk_fd_t fd,
                           const sylk_ciovec_t* iovs, sylk_size_t iovs_len,
                           sylk_size_t* nwritten);
sylk_errno_t sylk_path_create_directory(sylk_t* sylk, sylk_fd_t fd,
                                        const char* path,
                                        sylk_size_t path_len);
sylk_errno_t sylk_path_filestat_get(sylk_t* sylk, sylk_fd_t fd,
                                    sylk_lookupflags_t flags,
                                    const char* path, sylk_size_t path_len,
                                    sylk_filestat_t* buf);
sylk_errno_t sylk_path_filestat_set_times(sylk_t* sylk, sylk_fd_t fd,
                                          sylk_lookupflags_t flags,
                                          const char* path,
                                          sylk_size_t path_len,
                                          sylk_timestamp_t st_atim,
                                          sylk_timestamp_t st_mtim,
                                          sylk_fstflags_t fst_flags);
sylk_errno_t sylk_path_link(sylk_t* sylk, sylk_fd_t old_fd,
                            sylk_lookupflags_t old_flags,
                            const char* old_path, sylk_size_t old_path_len,
                            sylk_fd_t new_fd, const char* new_path,
                            sylk_size_t new_path_len);
sylk_errno_t sylk_path_open(sylk_t* sylk, sylk_fd_t dirfd,
                            sylk_lookupflags_t dirflags, const char* path,
                            sylk_size_t path_len, sylk_oflags_t o_flags,
                            sylk_rights_t fs_rights_base,
                            sylk_rights_t fs_rights_inheriting,
                            sylk_fdflags_t fs_flags, sylk_fd_t* fd);
sylk_errno_t sylk_path_readlink(sylk_t* sylk, sylk_fd_t fd, const char* path,
                                sylk_size_t path_len, char* buf,
                                sylk_size_t buf_len, sylk_size_t* bufused);
sylk_errno_t sylk_path_remove_directory(sylk_t* sylk, sylk_fd_t fd,
                                        const char* path,
                                        sylk_size_t path_len);
sylk_errno_t sylk_path_rename(sylk_t* sylk, sylk_fd_t old_fd,
                              const char* old_path, sylk_size_t old_path_len,
                              sylk_fd_t new_fd, const char* new_path,
                              sylk_size_t new_path_len);
sylk_errno_t sylk_path_symlink(sylk_t* sylk, const char* old_path,
                               sylk_size_t old_path_len, sylk_fd_t fd,
                               const char* new_path, sylk_size_t new_path_len);
sylk_errno_t sylk_path_unlink_file(sylk_t* sylk, sylk_fd_t fd,
                                   const char* path, sylk_size_t path_len);
sylk_errno_t sylk_poll_oneoff(sylk_t* sylk, const sylk_subscription_t* in,
                              sylk_event_t* out, sylk_size_t nsubscriptions,
                              sylk_size_t* nevents);
void sylk_proc_exit(sylk_t* sylk, sylk_exitcode_t rval);
sylk_errno_t sylk_proc_raise(sylk_t* sylk, sylk_signal_t sig);
sylk_errno_t sylk_random_get(sylk_t* sylk, void* buf, sylk_size_t buf_len);
sylk_errno_t sylk_sched_yield(sylk_t* sylk);
sylk_errno_t sylk_sock_recv(sylk_t* sylk, sylk_fd_t sock,
                            sylk_iovec_t* ri_data, sylk_size_t ri_data_len,
                            sylk_riflags_t ri_flags,
                            sylk_size_t* ro_datalen,
                            sylk_roflags_t* ro_flags);
sylk_errno_t sylk_sock_send(sylk_t* sylk, sylk_fd_t sock,
                            const sylk_ciovec_t* si_data,
                            sylk_size_t si_data_len, sylk_siflags_t si_flags,
                            sylk_size_t* so_datalen);
sylk_errno_t sylk_sock_shutdown(sylk_t* sylk, sylk_fd_t sock,
                                sylk_sdflags_t how);

#ifdef __cplusplus
}
#endif

#include "sylk_serdes.h"

#endif /* SYLK_H_ */
