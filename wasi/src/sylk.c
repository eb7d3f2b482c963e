/* Instance set-up and teardown, arguments and environment, and the
 * descriptor and path calls. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#endif

#include "internal.h"

/* ---- Allocation ---------------------------------------------------------- */

static void* default_malloc(size_t size, void* mem_user_data) {
  return malloc(size);
}
static void default_free(void* ptr, void* mem_user_data) { free(ptr); }
static void* default_calloc(size_t nmemb, size_t size, void* mem_user_data) {
  return calloc(nmemb, size);
}
static void* default_realloc(void* ptr, size_t size, void* mem_user_data) {
  return realloc(ptr, size);
}

static const sylk_mem_t default_allocator = {NULL, default_malloc,
                                             default_free, default_calloc,
                                             default_realloc};

void* sylk__malloc(const sylk_t* sylk, size_t size) {
  return sylk->allocator->malloc(size, sylk->allocator->mem_user_data);
}
void sylk__free(const sylk_t* sylk, void* ptr) {
  if (ptr == NULL) return;
  sylk->allocator->free(ptr, sylk->allocator->mem_user_data);
}
void* sylk__calloc(const sylk_t* sylk, size_t nmemb, size_t size) {
  return sylk->allocator->calloc(nmemb, size, sylk->allocator->mem_user_data);
}
void* sylk__realloc(const sylk_t* sylk, void* ptr, size_t size) {
  return sylk->allocator->realloc(ptr, size, sylk->allocator->mem_user_data);
}

/* ---- Start-up and teardown ----------------------------------------------- */

void sylk_options_init(sylk_options_t* options) {
  if (options == NULL) return;
  memset(options, 0, sizeof(*options));
  options->fd_table_size = 3;
  options->in = 0;
  options->out = 1;
  options->err = 2;
}

/* Packs `count` strings into one buffer and points `list` into it. */
static sylk_errno_t pack_strings(sylk_t* sylk, const char** strings,
                                 uint32_t count, char*** list, char** buf,
                                 sylk_size_t* buf_size) {
  size_t size = 0;
  for (uint32_t i = 0; i < count; i++) size += strlen(strings[i]) + 1;
  if (size > UINT32_MAX) return SYLK_E2BIG;
  *buf_size = (sylk_size_t)size;
  *buf = sylk__malloc(sylk, size);
  *list = sylk__calloc(sylk, count, sizeof(char*));
  if (*buf == NULL || *list == NULL) return SYLK_ENOMEM;
  size_t offset = 0;
  for (uint32_t i = 0; i < count; i++) {
    size_t len = strlen(strings[i]) + 1;
    memcpy(*buf + offset, strings[i], len);
    (*list)[i] = *buf + offset;
    offset += len;
  }
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_init(sylk_t* sylk, const sylk_options_t* options) {
  if (sylk == NULL || options == NULL || options->fd_table_size == 0)
    return SYLK_EINVAL;
  sylk->fds = NULL;
  sylk->argv = NULL;
  sylk->argv_buf = NULL;
  sylk->env = NULL;
  sylk->env_buf = NULL;
  sylk->argc = 0;
  sylk->argv_buf_size = 0;
  sylk->envc = 0;
  sylk->env_buf_size = 0;
  sylk->allocator =
      options->allocator == NULL ? &default_allocator : options->allocator;

  sylk_errno_t err = SYLK_ESUCCESS;
  if (options->argc > 0) {
    if (options->argv == NULL) {
      err = SYLK_EINVAL;
      goto fail;
    }
    sylk->argc = options->argc;
    err = pack_strings(sylk, options->argv, options->argc, &sylk->argv,
                       &sylk->argv_buf, &sylk->argv_buf_size);
    if (err != SYLK_ESUCCESS) goto fail;
  }
  if (options->envp != NULL && options->envp[0] != NULL) {
    uint32_t envc = 0;
    while (options->envp[envc] != NULL) envc++;
    sylk->envc = envc;
    err = pack_strings(sylk, options->envp, envc, &sylk->env, &sylk->env_buf,
                       &sylk->env_buf_size);
    if (err != SYLK_ESUCCESS) goto fail;
  }
  for (uint32_t i = 0; i < options->preopenc; i++) {
    if (options->preopens == NULL ||
        options->preopens[i].mapped_path == NULL ||
        options->preopens[i].real_path == NULL) {
      err = SYLK_EINVAL;
      goto fail;
    }
  }
  err = sylk_fd_table_init(sylk, options);
  if (err != SYLK_ESUCCESS) goto fail;

  for (uint32_t i = 0; i < options->preopenc; i++) {
    uv_fs_t req;
    int r = uv_fs_realpath(NULL, &req, options->preopens[i].real_path, NULL);
    if (r != 0) {
      uv_fs_req_cleanup(&req);
      err = sylk__translate_uv_error(r);
      goto fail;
    }
    uv_fs_t open_req;
    r = uv_fs_open(NULL, &open_req, req.ptr, O_RDONLY | O_CLOEXEC, 0666, NULL);
    uv_fs_req_cleanup(&open_req);
    if (r < 0) {
      uv_fs_req_cleanup(&req);
      err = sylk__translate_uv_error(r);
      goto fail;
    }
    err = sylk_fd_table_insert_preopen(sylk, sylk->fds, r,
                                       options->preopens[i].mapped_path,
                                       req.ptr);
    uv_fs_req_cleanup(&req);
    if (err != SYLK_ESUCCESS) {
      uv_fs_close(NULL, &open_req, r, NULL);
      uv_fs_req_cleanup(&open_req);
      goto fail;
    }
  }
  return SYLK_ESUCCESS;

fail:
  sylk_destroy(sylk);
  return err;
}

void sylk_destroy(sylk_t* sylk) {
  if (sylk == NULL || sylk->allocator == NULL) return;
  sylk_fd_table_free(sylk, sylk->fds);
  sylk__free(sylk, sylk->argv_buf);
  sylk__free(sylk, sylk->argv);
  sylk__free(sylk, sylk->env_buf);
  sylk__free(sylk, sylk->env);
  sylk->fds = NULL;
  sylk->argv_buf = NULL;
  sylk->argv = NULL;
  sylk->env_buf = NULL;
  sylk->env = NULL;
}

sylk_errno_t sylk_embedder_remap_fd(sylk_t* sylk, const sylk_fd_t fd,
                                    int host_fd) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, 0, 0);
  if (err != SYLK_ESUCCESS) return err;
  wrap->fd = host_fd;
  /* The embedder keeps its descriptor. */
  wrap->owned = 0;
  uv_mutex_unlock(&wrap->mutex);
  return SYLK_ESUCCESS;
}

/* ---- Arguments and environment ------------------------------------------- */

static sylk_errno_t copy_list(char** list, char* buf, uint32_t count,
                              char** src_list, const char* src_buf,
                              sylk_size_t size) {
  if (count == 0) return SYLK_ESUCCESS;
  if (list == NULL || buf == NULL) return SYLK_EINVAL;
  for (uint32_t i = 0; i < count; i++) list[i] = buf + (src_list[i] - src_buf);
  memcpy(buf, src_buf, size);
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_args_get(sylk_t* sylk, char** argv, char* argv_buf) {
  if (sylk == NULL) return SYLK_EINVAL;
  return copy_list(argv, argv_buf, sylk->argc, sylk->argv, sylk->argv_buf,
                   sylk->argv_buf_size);
}

sylk_errno_t sylk_args_sizes_get(sylk_t* sylk, sylk_size_t* argc,
                                 sylk_size_t* argv_buf_size) {
  if (sylk == NULL || argc == NULL || argv_buf_size == NULL)
    return SYLK_EINVAL;
  *argc = sylk->argc;
  *argv_buf_size = sylk->argv_buf_size;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_environ_get(sylk_t* sylk, char** environment,
                              char* environ_buf) {
  if (sylk == NULL) return SYLK_EINVAL;
  return copy_list(environment, environ_buf, sylk->envc, sylk->env,
                   sylk->env_buf, sylk->env_buf_size);
}

sylk_errno_t sylk_environ_sizes_get(sylk_t* sylk, sylk_size_t* environ_count,
                                    sylk_size_t* environ_buf_size) {
  if (sylk == NULL || environ_count == NULL || environ_buf_size == NULL)
    return SYLK_EINVAL;
  *environ_count = sylk->envc;
  *environ_buf_size = sylk->env_buf_size;
  return SYLK_ESUCCESS;
}

/* ---- Descriptor calls ---------------------------------------------------- */

static sylk_errno_t sys_error(void) {
  return sylk__translate_uv_error(uv_translate_sys_error(errno));
}

/* Runs one synchronous libuv file call and gives its result, the request
 * cleaned up. */
#define UV_SYNC(result, call, ...)                                             \
  do {                                                                         \
    uv_fs_t req_;                                                              \
    (result) = call(NULL, &req_, __VA_ARGS__, NULL);                           \
    uv_fs_req_cleanup(&req_);                                                  \
  } while (0)

sylk_errno_t sylk_fd_advise(sylk_t* sylk, sylk_fd_t fd,
                            sylk_filesize_t offset, sylk_filesize_t len,
                            sylk_advice_t advice) {
  static const int kAdvice[] = {POSIX_FADV_NORMAL,   POSIX_FADV_SEQUENTIAL,
                                POSIX_FADV_RANDOM,   POSIX_FADV_WILLNEED,
                                POSIX_FADV_DONTNEED, POSIX_FADV_NOREUSE};
  if (sylk == NULL) return SYLK_EINVAL;
  if (advice > SYLK_ADVICE_NOREUSE) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, fd, &wrap, SYLK_RIGHT_FD_ADVISE, 0);
  if (err != SYLK_ESUCCESS) return err;
  int r = posix_fadvise(wrap->fd, (off_t)offset, (off_t)len, kAdvice[advice]);
  uv_mutex_unlock(&wrap->mutex);
  if (r != 0) return sylk__translate_uv_error(uv_translate_sys_error(r));
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_fd_allocate(sylk_t* sylk, sylk_fd_t fd,
                              sylk_filesize_t offset, sylk_filesize_t len) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, fd, &wrap, SYLK_RIGHT_FD_ALLOCATE, 0);
  if (err != SYLK_ESUCCESS) return err;
  uv_fs_t req;
  int r = uv_fs_fstat(NULL, &req, wrap->fd, NULL);
  uint64_t size = req.statbuf.st_size;
  uv_fs_req_cleanup(&req);
  if (r == 0 && (offset > INT64_MAX || len > (uint64_t)INT64_MAX - offset))
    r = UV_EFBIG;
  if (r == 0 && size < offset + len)
    UV_SYNC(r, uv_fs_ftruncate, wrap->fd, (int64_t)(offset + len));
  uv_mutex_unlock(&wrap->mutex);
  return sylk__translate_uv_error(r);
}

sylk_errno_t sylk_fd_close(sylk_t* sylk, sylk_fd_t fd) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_lock(sylk->fds);
  if (err != SYLK_ESUCCESS) return err;
  err = sylk_fd_table_get_nolock(sylk->fds, fd, &wrap, 0, 0);
  if (err != SYLK_ESUCCESS) goto done;
  int r = 0;
  /* The host's own descriptors (stdio, the embedder's) stay open. */
  if (wrap->owned) UV_SYNC(r, uv_fs_close, wrap->fd);
  uv_mutex_unlock(&wrap->mutex);
  if (r != 0) {
    err = sylk__translate_uv_error(r);
    goto done;
  }
  err = sylk_fd_table_remove_nolock(sylk, sylk->fds, fd);
done:
  sylk_fd_table_unlock(sylk->fds);
  return err;
}

sylk_errno_t sylk_fd_datasync(sylk_t* sylk, sylk_fd_t fd) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, fd, &wrap, SYLK_RIGHT_FD_DATASYNC, 0);
  if (err != SYLK_ESUCCESS) return err;
  int r;
  UV_SYNC(r, uv_fs_fdatasync, wrap->fd);
  uv_mutex_unlock(&wrap->mutex);
  return sylk__translate_uv_error(r);
}

sylk_errno_t sylk_fd_fdstat_get(sylk_t* sylk, sylk_fd_t fd,
                                sylk_fdstat_t* buf) {
  if (sylk == NULL || buf == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, 0, 0);
  if (err != SYLK_ESUCCESS) return err;
  int flags = fcntl(wrap->fd, F_GETFL);
  if (flags < 0) {
    err = sys_error();
    uv_mutex_unlock(&wrap->mutex);
    return err;
  }
  buf->fs_filetype = wrap->type;
  buf->fs_rights_base = wrap->rights_base;
  buf->fs_rights_inheriting = wrap->rights_inheriting;
  buf->fs_flags = 0;
  if (flags & O_APPEND) buf->fs_flags |= SYLK_FDFLAG_APPEND;
  if (flags & O_NONBLOCK) buf->fs_flags |= SYLK_FDFLAG_NONBLOCK;
  if ((flags & O_SYNC) == O_SYNC)
    buf->fs_flags |= SYLK_FDFLAG_SYNC | SYLK_FDFLAG_RSYNC;
  else if (flags & O_DSYNC)
    buf->fs_flags |= SYLK_FDFLAG_DSYNC;
  uv_mutex_unlock(&wrap->mutex);
  return SYLK_ESUCCESS;
}

static int host_status_flags(sylk_fdflags_t flags) {
  int host = 0;
  if (flags & SYLK_FDFLAG_APPEND) host |= O_APPEND;
  if (flags & SYLK_FDFLAG_DSYNC) host |= O_DSYNC;
  if (flags & SYLK_FDFLAG_NONBLOCK) host |= O_NONBLOCK;
  if (flags & SYLK_FDFLAG_RSYNC) host |= O_RSYNC;
  if (flags & SYLK_FDFLAG_SYNC) host |= O_SYNC;
  return host;
}

sylk_errno_t sylk_fd_fdstat_set_flags(sylk_t* sylk, sylk_fd_t fd,
                                      sylk_fdflags_t flags) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap,
                                       SYLK_RIGHT_FD_FDSTAT_SET_FLAGS, 0);
  if (err != SYLK_ESUCCESS) return err;
  if (fcntl(wrap->fd, F_SETFL, host_status_flags(flags)) != 0)
    err = sys_error();
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

sylk_errno_t sylk_fd_fdstat_set_rights(sylk_t* sylk, sylk_fd_t fd,
                                       sylk_rights_t fs_rights_base,
                                       sylk_rights_t fs_rights_inheriting) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, 0, 0);
  if (err != SYLK_ESUCCESS) return err;
  if ((fs_rights_base & ~wrap->rights_base) != 0 ||
      (fs_rights_inheriting & ~wrap->rights_inheriting) != 0) {
    err = SYLK_ENOTCAPABLE;
  } else {
    wrap->rights_base = fs_rights_base;
    wrap->rights_inheriting = fs_rights_inheriting;
  }
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

sylk_errno_t sylk_fd_filestat_get(sylk_t* sylk, sylk_fd_t fd,
                                  sylk_filestat_t* buf) {
  if (sylk == NULL || buf == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, fd, &wrap, SYLK_RIGHT_FD_FILESTAT_GET, 0);
  if (err != SYLK_ESUCCESS) return err;
  uv_fs_t req;
  int r = uv_fs_fstat(NULL, &req, wrap->fd, NULL);
  if (r == 0) sylk__stat_to_filestat(&req.statbuf, buf);
  uv_fs_req_cleanup(&req);
  uv_mutex_unlock(&wrap->mutex);
  return sylk__translate_uv_error(r);
}

sylk_errno_t sylk_fd_filestat_set_size(sylk_t* sylk, sylk_fd_t fd,
                                       sylk_filesize_t st_size) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap,
                                       SYLK_RIGHT_FD_FILESTAT_SET_SIZE, 0);
  if (err != SYLK_ESUCCESS) return err;
  int r = UV_EFBIG;
  if (st_size <= INT64_MAX) UV_SYNC(r, uv_fs_ftruncate, wrap->fd, (int64_t)st_size);
  uv_mutex_unlock(&wrap->mutex);
  return sylk__translate_uv_error(r);
}

/* The two times for futimens/utimensat, at full nanosecond precision; a
 * time that is not asked for is left as it is. */
static void set_times_spec(sylk_timestamp_t atim, sylk_timestamp_t mtim,
                           sylk_fstflags_t flags, struct timespec ts[2]) {
  const sylk_timestamp_t times[2] = {atim, mtim};
  const sylk_fstflags_t set[2] = {SYLK_FILESTAT_SET_ATIM,
                                  SYLK_FILESTAT_SET_MTIM};
  const sylk_fstflags_t now[2] = {SYLK_FILESTAT_SET_ATIM_NOW,
                                  SYLK_FILESTAT_SET_MTIM_NOW};
  for (int i = 0; i < 2; i++) {
    if (flags & now[i]) {
      ts[i].tv_sec = 0;
      ts[i].tv_nsec = UTIME_NOW;
    } else if (flags & set[i]) {
      ts[i].tv_sec = (time_t)(times[i] / 1000000000);
      ts[i].tv_nsec = (long)(times[i] % 1000000000);
    } else {
      ts[i].tv_sec = 0;
      ts[i].tv_nsec = UTIME_OMIT;
    }
  }
}

sylk_errno_t sylk_fd_filestat_set_times(sylk_t* sylk, sylk_fd_t fd,
                                        sylk_timestamp_t st_atim,
                                        sylk_timestamp_t st_mtim,
                                        sylk_fstflags_t fst_flags) {
  if (sylk == NULL) return SYLK_EINVAL;
  if (fst_flags > 15) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap,
                                       SYLK_RIGHT_FD_FILESTAT_SET_TIMES, 0);
  if (err != SYLK_ESUCCESS) return err;
  struct timespec ts[2];
  set_times_spec(st_atim, st_mtim, fst_flags, ts);
  if (futimens(wrap->fd, ts) != 0) err = sys_error();
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

/* One vectored read or write; `offset` -1 is the current position. */
static sylk_errno_t rw(sylk_t* sylk, sylk_fd_t fd, const void* iovs,
                       sylk_size_t iovs_len, int64_t offset,
                       sylk_size_t* count, sylk_rights_t rights, int write) {
  if (sylk == NULL || count == NULL || (iovs == NULL && iovs_len > 0))
    return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, rights, 0);
  if (err != SYLK_ESUCCESS) return err;
  if (iovs_len == 0) {
    uv_mutex_unlock(&wrap->mutex);
    *count = 0;
    return SYLK_ESUCCESS;
  }
  uv_buf_t* bufs = sylk__malloc(sylk, iovs_len * sizeof(*bufs));
  if (bufs == NULL) {
    uv_mutex_unlock(&wrap->mutex);
    return SYLK_ENOMEM;
  }
  /* iovec and ciovec share one layout. */
  const sylk_iovec_t* vecs = iovs;
  for (sylk_size_t i = 0; i < iovs_len; i++)
    bufs[i] = uv_buf_init(vecs[i].buf, (unsigned int)vecs[i].buf_len);
  uv_fs_t req;
  int r = write ? uv_fs_write(NULL, &req, wrap->fd, bufs, iovs_len, offset, NULL)
                : uv_fs_read(NULL, &req, wrap->fd, bufs, iovs_len, offset, NULL);
  uv_fs_req_cleanup(&req);
  uv_mutex_unlock(&wrap->mutex);
  sylk__free(sylk, bufs);
  if (r < 0) return sylk__translate_uv_error(r);
  *count = (sylk_size_t)r;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_fd_pread(sylk_t* sylk, sylk_fd_t fd,
                           const sylk_iovec_t* iovs, sylk_size_t iovs_len,
                           sylk_filesize_t offset, sylk_size_t* nread) {
  if (offset > INT64_MAX) return SYLK_EINVAL;
  return rw(sylk, fd, iovs, iovs_len, (int64_t)offset, nread,
            SYLK_RIGHT_FD_READ | SYLK_RIGHT_FD_SEEK, 0);
}

sylk_errno_t sylk_fd_pwrite(sylk_t* sylk, sylk_fd_t fd,
                            const sylk_ciovec_t* iovs, sylk_size_t iovs_len,
                            sylk_filesize_t offset, sylk_size_t* nwritten) {
  if (offset > INT64_MAX) return SYLK_EINVAL;
  return rw(sylk, fd, iovs, iovs_len, (int64_t)offset, nwritten,
            SYLK_RIGHT_FD_WRITE | SYLK_RIGHT_FD_SEEK, 1);
}

sylk_errno_t sylk_fd_read(sylk_t* sylk, sylk_fd_t fd,
                          const sylk_iovec_t* iovs, sylk_size_t iovs_len,
                          sylk_size_t* nread) {
  return rw(sylk, fd, iovs, iovs_len, -1, nread, SYLK_RIGHT_FD_READ, 0);
}

sylk_errno_t sylk_fd_write(sylk_t* sylk, sylk_fd_t fd,
                           const sylk_ciovec_t* iovs, sylk_size_t iovs_len,
                           sylk_size_t* nwritten) {
  return rw(sylk, fd, iovs, iovs_len, -1, nwritten, SYLK_RIGHT_FD_WRITE, 1);
}

sylk_errno_t sylk_fd_prestat_get(sylk_t* sylk, sylk_fd_t fd,
                                 sylk_prestat_t* buf) {
  if (sylk == NULL || buf == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, 0, 0);
  if (err != SYLK_ESUCCESS) return err;
  if (!wrap->preopen) {
    err = SYLK_EINVAL;
  } else {
    buf->pr_type = SYLK_PREOPENTYPE_DIR;
    buf->u.dir.pr_name_len = (sylk_size_t)strlen(wrap->path) + 1;
  }
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

sylk_errno_t sylk_fd_prestat_dir_name(sylk_t* sylk, sylk_fd_t fd, char* path,
                                      sylk_size_t path_len) {
  if (sylk == NULL || path == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, 0, 0);
  if (err != SYLK_ESUCCESS) return err;
  size_t len = strlen(wrap->path) + 1;
  if (!wrap->preopen)
    err = SYLK_EBADF;
  else if (path_len < len)
    err = SYLK_ENOBUFS;
  else
    memcpy(path, wrap->path, len);
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

static sylk_filetype_t dirent_type(unsigned char type) {
  switch (type) {
    case DT_REG: return SYLK_FILETYPE_REGULAR_FILE;
    case DT_DIR: return SYLK_FILETYPE_DIRECTORY;
    case DT_LNK: return SYLK_FILETYPE_SYMBOLIC_LINK;
    case DT_SOCK: return SYLK_FILETYPE_SOCKET_STREAM;
    case DT_CHR: return SYLK_FILETYPE_CHARACTER_DEVICE;
    case DT_BLK: return SYLK_FILETYPE_BLOCK_DEVICE;
    default: return SYLK_FILETYPE_UNKNOWN;
  }
}

sylk_errno_t sylk_fd_readdir(sylk_t* sylk, sylk_fd_t fd, void* buf,
                             sylk_size_t buf_len, sylk_dircookie_t cookie,
                             sylk_size_t* bufused) {
  if (sylk == NULL || buf == NULL || bufused == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, fd, &wrap, SYLK_RIGHT_FD_READDIR, 0);
  if (err != SYLK_ESUCCESS) return err;
  /* A stream of its own over the descriptor's directory (not its path,
   * which may since name something else): the descriptor's position is
   * neither used nor moved. */
  int dfd = openat(wrap->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dfd < 0 ? NULL : fdopendir(dfd);
  if (dir == NULL) {
    err = sys_error();
    if (dfd >= 0) close(dfd);
    uv_mutex_unlock(&wrap->mutex);
    return err;
  }
  if (cookie != 0) seekdir(dir, (long)cookie);
  *bufused = 0;
  while (buf_len - *bufused > 0) {
    errno = 0;
    struct dirent* dirent = readdir(dir);
    if (dirent == NULL) {
      if (errno != 0) err = sys_error();
      break;
    }
    if (strcmp(dirent->d_name, ".") == 0 || strcmp(dirent->d_name, "..") == 0)
      continue;
    long pos = telldir(dir);
    if (pos == -1) {
      err = sys_error();
      break;
    }
    sylk_dirent_t entry;
    entry.d_next = (sylk_dircookie_t)pos;
    entry.d_ino = 0;
    entry.d_namlen = (uint32_t)strlen(dirent->d_name);
    entry.d_type = dirent_type(dirent->d_type);
    if ((uint64_t)*bufused + SYLK_SERDES_SIZE_dirent_t > buf_len) {
      *bufused = buf_len;
      break;
    }
    sylk_serdes_write_dirent_t(buf, *bufused, &entry);
    *bufused += SYLK_SERDES_SIZE_dirent_t;
    size_t name_len = entry.d_namlen;
    if (name_len > buf_len - *bufused) name_len = buf_len - *bufused;
    memcpy((char*)buf + *bufused, dirent->d_name, name_len);
    *bufused += (sylk_size_t)name_len;
  }
  int r = closedir(dir);
  if (r != 0) err = sys_error();
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

sylk_errno_t sylk_fd_renumber(sylk_t* sylk, sylk_fd_t from, sylk_fd_t to) {
  if (sylk == NULL) return SYLK_EINVAL;
  return sylk_fd_table_renumber(sylk, sylk->fds, to, from);
}

static sylk_errno_t seek(sylk_t* sylk, sylk_fd_t fd, int64_t offset,
                         sylk_whence_t whence, sylk_filesize_t* newoffset,
                         sylk_rights_t rights) {
  if (sylk == NULL || newoffset == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, &wrap, rights, 0);
  if (err != SYLK_ESUCCESS) return err;
  int host;
  switch (whence) {
    case SYLK_WHENCE_SET: host = SEEK_SET; break;
    case SYLK_WHENCE_CUR: host = SEEK_CUR; break;
    case SYLK_WHENCE_END: host = SEEK_END; break;
    default:
      uv_mutex_unlock(&wrap->mutex);
      return SYLK_EINVAL;
  }
  off_t r = lseek(wrap->fd, (off_t)offset, host);
  if (r == -1)
    err = sys_error();
  else
    *newoffset = (sylk_filesize_t)r;
  uv_mutex_unlock(&wrap->mutex);
  return err;
}

sylk_errno_t sylk_fd_seek(sylk_t* sylk, sylk_fd_t fd, sylk_filedelta_t offset,
                          sylk_whence_t whence, sylk_filesize_t* newoffset) {
  return seek(sylk, fd, offset, whence, newoffset, SYLK_RIGHT_FD_SEEK);
}

sylk_errno_t sylk_fd_tell(sylk_t* sylk, sylk_fd_t fd,
                          sylk_filesize_t* offset) {
  return seek(sylk, fd, 0, SYLK_WHENCE_CUR, offset, SYLK_RIGHT_FD_TELL);
}

sylk_errno_t sylk_fd_sync(sylk_t* sylk, sylk_fd_t fd) {
  if (sylk == NULL) return SYLK_EINVAL;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, fd, &wrap, SYLK_RIGHT_FD_SYNC, 0);
  if (err != SYLK_ESUCCESS) return err;
  int r;
  UV_SYNC(r, uv_fs_fsync, wrap->fd);
  uv_mutex_unlock(&wrap->mutex);
  return sylk__translate_uv_error(r);
}

/* ---- Path calls ---------------------------------------------------------- */

/* Looks `fd` up with `rights` and resolves `path` against it; on success
 * the entry is held and `*resolved` must be freed. */
static sylk_errno_t lookup_path(sylk_t* sylk, sylk_fd_t fd,
                                sylk_rights_t rights, const char* path,
                                sylk_size_t path_len, sylk_lookupflags_t flags,
                                sylk_fd_wrap_t** wrap, char** resolved) {
  if (sylk == NULL || path == NULL) return SYLK_EINVAL;
  sylk_errno_t err = sylk_fd_table_get(sylk->fds, fd, wrap, rights, 0);
  if (err != SYLK_ESUCCESS) return err;
  err = sylk__resolve_path(sylk, *wrap, path, path_len, resolved, flags);
  if (err != SYLK_ESUCCESS) uv_mutex_unlock(&(*wrap)->mutex);
  return err;
}

/* Where a path call acts: the directory that holds the last component of
 * a resolved path, and that component's name. */
typedef struct sylk_at_s {
  int fd;
  const char* name;
} sylk_at_t;

/* The resolver followed every link on the way, so the directory holding the
 * last component is opened below `dir` refusing any link or "..": a link
 * swapped in since the resolution cannot lead the call outside. Kernels
 * without that open, or that forbid it, use the resolved path as it is.
 * `resolved` is cut in place. */
static sylk_errno_t at_open(const sylk_fd_wrap_t* dir, char* resolved,
                            sylk_at_t* at) {
  at->fd = AT_FDCWD;
  at->name = resolved;
#if defined(__linux__) && defined(SYS_openat2)
  size_t real_len = strlen(dir->real_path);
  if (strncmp(resolved, dir->real_path, real_len) != 0) return SYLK_ESUCCESS;
  char* rel = resolved + real_len;
  while (*rel == '/') rel++;
  char* slash = strrchr(rel, '/');
  const char* parent = ".";
  if (*rel == '\0') {
    at->name = ".";
  } else if (slash == NULL) {
    at->name = rel;
  } else {
    *slash = '\0';
    parent = rel;
    at->name = slash + 1;
  }
  struct open_how how;
  memset(&how, 0, sizeof(how));
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, dir->fd, parent, &how, sizeof(how));
  if (fd >= 0) {
    at->fd = (int)fd;
    return SYLK_ESUCCESS;
  }
  if (errno != ENOSYS && errno != EPERM) return sys_error();
  if (slash != NULL) *slash = '/';
  at->name = resolved;
#endif
  return SYLK_ESUCCESS;
}

static void at_close(sylk_at_t* at) {
  if (at->fd != AT_FDCWD) close(at->fd);
}

/* The one-path calls: look up, resolve, open the parent, act. */
typedef int (*sylk_at_op)(sylk_at_t* at, void* data);

static sylk_errno_t path_call(sylk_t* sylk, sylk_fd_t fd, sylk_rights_t rights,
                              const char* path, sylk_size_t path_len,
                              sylk_lookupflags_t flags, sylk_at_op op,
                              void* data) {
  sylk_fd_wrap_t* wrap;
  char* resolved;
  sylk_errno_t err =
      lookup_path(sylk, fd, rights, path, path_len, flags, &wrap, &resolved);
  if (err != SYLK_ESUCCESS) return err;
  sylk_at_t at;
  err = at_open(wrap, resolved, &at);
  if (err == SYLK_ESUCCESS) {
    if (op(&at, data) != 0) err = sys_error();
    at_close(&at);
  }
  uv_mutex_unlock(&wrap->mutex);
  sylk__free(sylk, resolved);
  return err;
}

static int op_mkdir(sylk_at_t* at, void* data) {
  return mkdirat(at->fd, at->name, 0777);
}

sylk_errno_t sylk_path_create_directory(sylk_t* sylk, sylk_fd_t fd,
                                        const char* path,
                                        sylk_size_t path_len) {
  return path_call(sylk, fd, SYLK_RIGHT_PATH_CREATE_DIRECTORY, path, path_len,
                   0, op_mkdir, NULL);
}

static int op_stat(sylk_at_t* at, void* data) {
  struct stat st;
  if (fstatat(at->fd, at->name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  uv_stat_t uv;
  memset(&uv, 0, sizeof(uv));
  uv.st_dev = st.st_dev;
  uv.st_mode = st.st_mode;
  uv.st_nlink = st.st_nlink;
  uv.st_ino = st.st_ino;
  uv.st_size = st.st_size;
  uv.st_atim.tv_sec = st.st_atim.tv_sec;
  uv.st_atim.tv_nsec = st.st_atim.tv_nsec;
  uv.st_mtim.tv_sec = st.st_mtim.tv_sec;
  uv.st_mtim.tv_nsec = st.st_mtim.tv_nsec;
  uv.st_ctim.tv_sec = st.st_ctim.tv_sec;
  uv.st_ctim.tv_nsec = st.st_ctim.tv_nsec;
  sylk__stat_to_filestat(&uv, data);
  return 0;
}

sylk_errno_t sylk_path_filestat_get(sylk_t* sylk, sylk_fd_t fd,
                                    sylk_lookupflags_t flags,
                                    const char* path, sylk_size_t path_len,
                                    sylk_filestat_t* buf) {
  if (buf == NULL) return SYLK_EINVAL;
  return path_call(sylk, fd, SYLK_RIGHT_PATH_FILESTAT_GET, path, path_len,
                   flags, op_stat, buf);
}

static int op_utimens(sylk_at_t* at, void* data) {
  return utimensat(at->fd, at->name, data, AT_SYMLINK_NOFOLLOW);
}

sylk_errno_t sylk_path_filestat_set_times(sylk_t* sylk, sylk_fd_t fd,
                                          sylk_lookupflags_t flags,
                                          const char* path,
                                          sylk_size_t path_len,
                                          sylk_timestamp_t st_atim,
                                          sylk_timestamp_t st_mtim,
                                          sylk_fstflags_t fst_flags) {
  if (sylk == NULL || path == NULL) return SYLK_EINVAL;
  if (fst_flags > 15) return SYLK_EINVAL;
  struct timespec ts[2];
  set_times_spec(st_atim, st_mtim, fst_flags, ts);
  return path_call(sylk, fd, SYLK_RIGHT_PATH_FILESTAT_SET_TIMES, path,
                   path_len, flags, op_utimens, ts);
}

/* Looks up the two descriptors of link and rename under one table lock. */
static sylk_errno_t lookup_pair(sylk_t* sylk, sylk_fd_t old_fd,
                                sylk_rights_t old_rights, sylk_fd_t new_fd,
                                sylk_rights_t new_rights,
                                sylk_fd_wrap_t** old_wrap,
                                sylk_fd_wrap_t** new_wrap) {
  sylk_errno_t err = sylk_fd_table_lock(sylk->fds);
  if (err != SYLK_ESUCCESS) return err;
  if (old_fd == new_fd) {
    err = sylk_fd_table_get_nolock(sylk->fds, old_fd, old_wrap,
                                   old_rights | new_rights, 0);
    *new_wrap = *old_wrap;
  } else {
    err = sylk_fd_table_get_nolock(sylk->fds, old_fd, old_wrap, old_rights, 0);
    if (err == SYLK_ESUCCESS) {
      err = sylk_fd_table_get_nolock(sylk->fds, new_fd, new_wrap, new_rights,
                                     0);
      if (err != SYLK_ESUCCESS) uv_mutex_unlock(&(*old_wrap)->mutex);
    }
  }
  sylk_fd_table_unlock(sylk->fds);
  return err;
}

static void release_pair(sylk_fd_wrap_t* old_wrap, sylk_fd_wrap_t* new_wrap) {
  uv_mutex_unlock(&old_wrap->mutex);
  if (new_wrap != old_wrap) uv_mutex_unlock(&new_wrap->mutex);
}

static sylk_errno_t two_paths(sylk_t* sylk, int is_link, sylk_fd_t old_fd,
                              sylk_lookupflags_t old_flags,
                              const char* old_path, sylk_size_t old_path_len,
                              sylk_fd_t new_fd, const char* new_path,
                              sylk_size_t new_path_len) {
  if (sylk == NULL || old_path == NULL || new_path == NULL)
    return SYLK_EINVAL;
  sylk_fd_wrap_t* old_wrap;
  sylk_fd_wrap_t* new_wrap;
  sylk_errno_t err = lookup_pair(
      sylk, old_fd,
      is_link ? SYLK_RIGHT_PATH_LINK_SOURCE : SYLK_RIGHT_PATH_RENAME_SOURCE,
      new_fd,
      is_link ? SYLK_RIGHT_PATH_LINK_TARGET : SYLK_RIGHT_PATH_RENAME_TARGET,
      &old_wrap, &new_wrap);
  if (err != SYLK_ESUCCESS) return err;
  char* resolved_old = NULL;
  char* resolved_new = NULL;
  sylk_at_t old_at = {AT_FDCWD, NULL};
  sylk_at_t new_at = {AT_FDCWD, NULL};
  err = sylk__resolve_path(sylk, old_wrap, old_path, old_path_len,
                           &resolved_old, is_link ? old_flags : 0);
  if (err == SYLK_ESUCCESS)
    err = sylk__resolve_path(sylk, new_wrap, new_path, new_path_len,
                             &resolved_new, 0);
  if (err == SYLK_ESUCCESS) err = at_open(old_wrap, resolved_old, &old_at);
  if (err == SYLK_ESUCCESS) err = at_open(new_wrap, resolved_new, &new_at);
  if (err == SYLK_ESUCCESS) {
    int r = is_link ? linkat(old_at.fd, old_at.name, new_at.fd, new_at.name, 0)
                    : renameat(old_at.fd, old_at.name, new_at.fd, new_at.name);
    if (r != 0) err = sys_error();
  }
  at_close(&old_at);
  at_close(&new_at);
  release_pair(old_wrap, new_wrap);
  sylk__free(sylk, resolved_old);
  sylk__free(sylk, resolved_new);
  return err;
}

sylk_errno_t sylk_path_link(sylk_t* sylk, sylk_fd_t old_fd,
                            sylk_lookupflags_t old_flags,
                            const char* old_path, sylk_size_t old_path_len,
                            sylk_fd_t new_fd, const char* new_path,
                            sylk_size_t new_path_len) {
  return two_paths(sylk, 1, old_fd, old_flags, old_path, old_path_len, new_fd,
                   new_path, new_path_len);
}

sylk_errno_t sylk_path_rename(sylk_t* sylk, sylk_fd_t old_fd,
                              const char* old_path, sylk_size_t old_path_len,
                              sylk_fd_t new_fd, const char* new_path,
                              sylk_size_t new_path_len) {
  return two_paths(sylk, 0, old_fd, 0, old_path, old_path_len, new_fd,
                   new_path, new_path_len);
}

/* Opens `resolved`, which lies below `dir`'s host directory and has no link
 * in it (the resolver followed them all). Where the kernel can, the open
 * goes through the directory's descriptor and refuses any link or ".."
 * met on the way, so a link swapped in since the resolution cannot lead
 * outside. */
static int open_beneath(const sylk_fd_wrap_t* dir, const char* resolved,
                        int flags) {
#if defined(__linux__) && defined(SYS_openat2)
  size_t real_len = strlen(dir->real_path);
  if (strncmp(resolved, dir->real_path, real_len) == 0) {
    const char* rel = resolved + real_len;
    while (*rel == '/') rel++;
    if (*rel == '\0') rel = ".";
    struct open_how how;
    memset(&how, 0, sizeof(how));
    how.flags = (uint64_t)flags;
    how.mode = (flags & O_CREAT) ? 0666 : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
                  RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, dir->fd, rel, &how, sizeof(how));
    if (fd >= 0) return (int)fd;
    if (errno != ENOSYS && errno != EPERM)
      return uv_translate_sys_error(errno);
  }
#endif
  uv_fs_t req;
  int r = uv_fs_open(NULL, &req, resolved, flags, 0666, NULL);
  uv_fs_req_cleanup(&req);
  return r;
}

sylk_errno_t sylk_path_open(sylk_t* sylk, sylk_fd_t dirfd,
                            sylk_lookupflags_t dirflags, const char* path,
                            sylk_size_t path_len, sylk_oflags_t o_flags,
                            sylk_rights_t fs_rights_base,
                            sylk_rights_t fs_rights_inheriting,
                            sylk_fdflags_t fs_flags, sylk_fd_t* fd) {
  if (sylk == NULL || path == NULL || fd == NULL) return SYLK_EINVAL;
  const int write = (fs_rights_base &
                     (SYLK_RIGHT_FD_DATASYNC | SYLK_RIGHT_FD_WRITE |
                      SYLK_RIGHT_FD_ALLOCATE |
                      SYLK_RIGHT_FD_FILESTAT_SET_SIZE)) != 0;
  const int read =
      (fs_rights_base & (SYLK_RIGHT_FD_READ | SYLK_RIGHT_FD_READDIR)) != 0;
  int flags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  sylk_rights_t needed_base = SYLK_RIGHT_PATH_OPEN;
  sylk_rights_t needed_inheriting = fs_rights_base | fs_rights_inheriting;
  if (o_flags & SYLK_O_CREAT) {
    flags |= O_CREAT;
    needed_base |= SYLK_RIGHT_PATH_CREATE_FILE;
  }
  if (o_flags & SYLK_O_DIRECTORY) flags |= O_DIRECTORY;
  if (o_flags & SYLK_O_EXCL) flags |= O_EXCL;
  if (o_flags & SYLK_O_TRUNC) {
    flags |= O_TRUNC;
    needed_base |= SYLK_RIGHT_PATH_FILESTAT_SET_SIZE;
  }
  if (fs_flags & SYLK_FDFLAG_DSYNC) needed_inheriting |= SYLK_RIGHT_FD_DATASYNC;
  if (fs_flags & (SYLK_FDFLAG_RSYNC | SYLK_FDFLAG_SYNC))
    needed_inheriting |= SYLK_RIGHT_FD_SYNC;
  flags |= host_status_flags(fs_flags);
  if (write && (flags & (O_APPEND | O_TRUNC)) == 0)
    needed_inheriting |= SYLK_RIGHT_FD_SEEK;
  /* A final link is followed only when the guest asks. */
  if (!(dirflags & SYLK_LOOKUP_SYMLINK_FOLLOW)) flags |= O_NOFOLLOW;
  flags |= O_CLOEXEC;

  sylk_fd_wrap_t* dir;
  sylk_errno_t err =
      sylk_fd_table_get(sylk->fds, dirfd, &dir, needed_base, needed_inheriting);
  if (err != SYLK_ESUCCESS) return err;
  char* resolved;
  err = sylk__resolve_path(sylk, dir, path, path_len, &resolved, dirflags);
  if (err != SYLK_ESUCCESS) {
    uv_mutex_unlock(&dir->mutex);
    return err;
  }
  int r = open_beneath(dir, resolved, flags);
  uv_mutex_unlock(&dir->mutex);
  if (r < 0) {
    sylk__free(sylk, resolved);
    return sylk__translate_uv_error(r);
  }
  uv_file host_fd = r;
  sylk_filetype_t type;
  sylk_rights_t max_base;
  sylk_rights_t max_inheriting;
  err = sylk__get_filetype_by_fd(host_fd, &type);
  if (err == SYLK_ESUCCESS && (o_flags & SYLK_O_DIRECTORY) &&
      type != SYLK_FILETYPE_DIRECTORY)
    err = SYLK_ENOTDIR;
  if (err == SYLK_ESUCCESS)
    err = sylk__get_rights(host_fd, flags, type, &max_base, &max_inheriting);
  sylk_fd_wrap_t* wrap = NULL;
  if (err == SYLK_ESUCCESS)
    err = sylk_fd_table_insert(sylk, sylk->fds, host_fd, resolved, resolved,
                               type, fs_rights_base & max_base,
                               fs_rights_inheriting & max_inheriting, 0, 1,
                               &wrap);
  if (err != SYLK_ESUCCESS) {
    UV_SYNC(r, uv_fs_close, host_fd);
  } else {
    *fd = wrap->id;
    uv_mutex_unlock(&wrap->mutex);
  }
  sylk__free(sylk, resolved);
  return err;
}

typedef struct sylk_readlink_s {
  char* buf;
  sylk_size_t buf_len;
  sylk_size_t used;
  int too_small;
} sylk_readlink_t;

static int op_readlink(sylk_at_t* at, void* data) {
  sylk_readlink_t* out = data;
  /* One byte more than the guest has room for tells a cut text apart. */
  char text[4097];
  ssize_t len = readlinkat(at->fd, at->name, text, sizeof(text));
  if (len < 0) return -1;
  if ((size_t)len >= sizeof(text) || (size_t)len >= out->buf_len) {
    out->too_small = 1;
    return 0;
  }
  memcpy(out->buf, text, (size_t)len);
  out->buf[len] = '\0';
  out->used = (sylk_size_t)len + 1;
  return 0;
}

sylk_errno_t sylk_path_readlink(sylk_t* sylk, sylk_fd_t fd, const char* path,
                                sylk_size_t path_len, char* buf,
                                sylk_size_t buf_len, sylk_size_t* bufused) {
  if (buf == NULL || bufused == NULL) return SYLK_EINVAL;
  sylk_readlink_t out = {buf, buf_len, 0, 0};
  sylk_errno_t err = path_call(sylk, fd, SYLK_RIGHT_PATH_READLINK, path,
                               path_len, 0, op_readlink, &out);
  if (err != SYLK_ESUCCESS) return err;
  if (out.too_small) return SYLK_ENOBUFS;
  *bufused = out.used;
  return SYLK_ESUCCESS;
}

static int op_rmdir(sylk_at_t* at, void* data) {
  return unlinkat(at->fd, at->name, AT_REMOVEDIR);
}

sylk_errno_t sylk_path_remove_directory(sylk_t* sylk, sylk_fd_t fd,
                                        const char* path,
                                        sylk_size_t path_len) {
  return path_call(sylk, fd, SYLK_RIGHT_PATH_REMOVE_DIRECTORY, path, path_len,
                   0, op_rmdir, NULL);
}

static int op_symlink(sylk_at_t* at, void* data) {
  return symlinkat(data, at->fd, at->name);
}

sylk_errno_t sylk_path_symlink(sylk_t* sylk, const char* old_path,
                               sylk_size_t old_path_len, sylk_fd_t fd,
                               const char* new_path, sylk_size_t new_path_len) {
  if (sylk == NULL || old_path == NULL || new_path == NULL)
    return SYLK_EINVAL;
  const char* nul = memchr(old_path, '\0', old_path_len);
  if (nul != NULL) old_path_len = (sylk_size_t)(nul - old_path);
  char* target = sylk__malloc(sylk, (size_t)old_path_len + 1);
  if (target == NULL) return SYLK_ENOMEM;
  memcpy(target, old_path, old_path_len);
  target[old_path_len] = '\0';
  /* The text is stored as given: every later resolution checks it. */
  sylk_errno_t err = path_call(sylk, fd, SYLK_RIGHT_PATH_SYMLINK, new_path,
                               new_path_len, 0, op_symlink, target);
  sylk__free(sylk, target);
  return err;
}

static int op_unlink(sylk_at_t* at, void* data) {
  return unlinkat(at->fd, at->name, 0);
}

sylk_errno_t sylk_path_unlink_file(sylk_t* sylk, sylk_fd_t fd,
                                   const char* path, sylk_size_t path_len) {
  return path_call(sylk, fd, SYLK_RIGHT_PATH_UNLINK_FILE, path, path_len, 0,
                   op_unlink, NULL);
}

/* ---- Process, random, scheduling, sockets -------------------------------- */

void sylk_proc_exit(sylk_t* sylk, sylk_exitcode_t rval) { exit((int)rval); }

sylk_errno_t sylk_proc_raise(sylk_t* sylk, sylk_signal_t sig) {
  if (sylk == NULL) return SYLK_EINVAL;
  int host = sylk__translate_to_uv_signal(sig);
  if (host == -1) return SYLK_ENOSYS;
  return sylk__translate_uv_error(uv_kill(uv_os_getpid(), host));
}

sylk_errno_t sylk_random_get(sylk_t* sylk, void* buf, sylk_size_t buf_len) {
  if (sylk == NULL || buf == NULL) return SYLK_EINVAL;
  return sylk__translate_uv_error(uv_random(NULL, NULL, buf, buf_len, 0, NULL));
}

sylk_errno_t sylk_sched_yield(sylk_t* sylk) {
  if (sylk == NULL) return SYLK_EINVAL;
  if (sched_yield() != 0) return sys_error();
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_sock_recv(sylk_t* sylk, sylk_fd_t sock,
                            sylk_iovec_t* ri_data, sylk_size_t ri_data_len,
                            sylk_riflags_t ri_flags, sylk_size_t* ro_datalen,
                            sylk_roflags_t* ro_flags) {
  return SYLK_ENOTSUP;
}

sylk_errno_t sylk_sock_send(sylk_t* sylk, sylk_fd_t sock,
                            const sylk_ciovec_t* si_data,
                            sylk_size_t si_data_len, sylk_siflags_t si_flags,
                            sylk_size_t* so_datalen) {
  return SYLK_ENOTSUP;
}

sylk_errno_t sylk_sock_shutdown(sylk_t* sylk, sylk_fd_t sock,
                                sylk_sdflags_t how) {
  return SYLK_ENOTSUP;
}
