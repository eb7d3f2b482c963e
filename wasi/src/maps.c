/* The fixed translations between host and WASI values: libuv errors,
 * signals, file modes, stat records and times. */
#include <signal.h>
#include <sys/stat.h>

#include "internal.h"

sylk_errno_t sylk__translate_uv_error(int err) {
  if (err >= 0) return (sylk_errno_t)err;
  switch (err) {
#define MAP(uv, wasi)                                                          \
  case UV_##uv:                                                                \
    return SYLK_##wasi;
    MAP(EPERM, EPERM) MAP(ENOENT, ENOENT) MAP(ESRCH, ESRCH)
    MAP(EINTR, EINTR) MAP(EIO, EIO) MAP(ENXIO, ENXIO) MAP(E2BIG, E2BIG)
    MAP(EBADF, EBADF) MAP(EAGAIN, EAGAIN) MAP(ENOMEM, ENOMEM)
    MAP(EACCES, EACCES) MAP(EFAULT, EFAULT) MAP(EBUSY, EBUSY)
    MAP(EEXIST, EEXIST) MAP(EXDEV, EXDEV) MAP(ENODEV, ENODEV)
    MAP(ENOTDIR, ENOTDIR) MAP(EISDIR, EISDIR) MAP(EINVAL, EINVAL)
    MAP(ENFILE, ENFILE) MAP(EMFILE, EMFILE) MAP(ETXTBSY, ETXTBSY)
    MAP(EFBIG, EFBIG) MAP(ENOSPC, ENOSPC) MAP(ESPIPE, ESPIPE)
    MAP(EROFS, EROFS) MAP(EMLINK, EMLINK) MAP(EPIPE, EPIPE)
    MAP(ERANGE, ERANGE) MAP(ENAMETOOLONG, ENAMETOOLONG)
    MAP(ENOSYS, ENOSYS) MAP(ENOTEMPTY, ENOTEMPTY) MAP(ELOOP, ELOOP)
    MAP(EPROTO, EPROTO) MAP(ENOTSOCK, ENOTSOCK)
    MAP(EDESTADDRREQ, EDESTADDRREQ) MAP(EMSGSIZE, EMSGSIZE)
    MAP(EPROTOTYPE, EPROTOTYPE) MAP(ENOPROTOOPT, ENOPROTOOPT)
    MAP(EPROTONOSUPPORT, EPROTONOSUPPORT) MAP(ENOTSUP, ENOTSUP)
    MAP(EAFNOSUPPORT, EAFNOSUPPORT) MAP(EADDRINUSE, EADDRINUSE)
    MAP(EADDRNOTAVAIL, EADDRNOTAVAIL) MAP(ENETDOWN, ENETDOWN)
    MAP(ENETUNREACH, ENETUNREACH) MAP(ECONNABORTED, ECONNABORTED)
    MAP(ECONNRESET, ECONNRESET) MAP(ENOBUFS, ENOBUFS)
    MAP(EISCONN, EISCONN) MAP(ENOTCONN, ENOTCONN)
    MAP(ETIMEDOUT, ETIMEDOUT) MAP(ECONNREFUSED, ECONNREFUSED)
    MAP(EHOSTUNREACH, EHOSTUNREACH) MAP(EALREADY, EALREADY)
    MAP(ECANCELED, ECANCELED)
#undef MAP
    default:
      return SYLK_ENOSYS;
  }
}

int sylk__translate_to_uv_signal(sylk_signal_t sig) {
  /* Indexed by the WASI number; -1 where the host has no counterpart. */
  static const int kSignals[] = {
      -1,      SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
      SIGBUS,  SIGFPE,  SIGKILL,   SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
      SIGALRM, SIGTERM, SIGCHLD,   SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN,
      SIGTTOU, SIGURG,  SIGXCPU,   SIGXFSZ, SIGVTALRM, -1,    -1,
      -1,      -1,      SIGSYS};
  if (sig >= sizeof(kSignals) / sizeof(kSignals[0])) return -1;
  return kSignals[sig];
}

sylk_filetype_t sylk__stat_to_filetype(const uv_stat_t* stat) {
  switch (stat->st_mode & S_IFMT) {
    case S_IFREG: return SYLK_FILETYPE_REGULAR_FILE;
    case S_IFDIR: return SYLK_FILETYPE_DIRECTORY;
    case S_IFCHR: return SYLK_FILETYPE_CHARACTER_DEVICE;
    case S_IFLNK: return SYLK_FILETYPE_SYMBOLIC_LINK;
    case S_IFSOCK: return SYLK_FILETYPE_SOCKET_STREAM;
    case S_IFIFO: return SYLK_FILETYPE_SOCKET_STREAM;
    case S_IFBLK: return SYLK_FILETYPE_BLOCK_DEVICE;
    default: return SYLK_FILETYPE_UNKNOWN;
  }
}

sylk_timestamp_t sylk__timespec_to_timestamp(const uv_timespec_t* ts) {
  return (uint64_t)ts->tv_sec * UINT64_C(1000000000) + (uint64_t)ts->tv_nsec;
}

void sylk__stat_to_filestat(const uv_stat_t* stat, sylk_filestat_t* fs) {
  fs->st_dev = stat->st_dev;
  fs->st_ino = stat->st_ino;
  fs->st_filetype = sylk__stat_to_filetype(stat);
  fs->st_nlink = stat->st_nlink;
  fs->st_size = stat->st_size;
  fs->st_atim = sylk__timespec_to_timestamp(&stat->st_atim);
  fs->st_mtim = sylk__timespec_to_timestamp(&stat->st_mtim);
  fs->st_ctim = sylk__timespec_to_timestamp(&stat->st_ctim);
}

sylk_errno_t sylk__get_filetype_by_fd(uv_file fd, sylk_filetype_t* type) {
  uv_fs_t req;
  int r = uv_fs_fstat(NULL, &req, fd, NULL);
  if (r != 0) {
    uv_fs_req_cleanup(&req);
    if (uv_guess_handle(fd) == UV_TTY) {
      *type = SYLK_FILETYPE_CHARACTER_DEVICE;
      return SYLK_ESUCCESS;
    }
    *type = SYLK_FILETYPE_UNKNOWN;
    return sylk__translate_uv_error(r);
  }
  *type = sylk__stat_to_filetype(&req.statbuf);
  uv_fs_req_cleanup(&req);
  if (*type == SYLK_FILETYPE_SOCKET_STREAM && uv_guess_handle(fd) == UV_UDP)
    *type = SYLK_FILETYPE_SOCKET_DGRAM;
  return SYLK_ESUCCESS;
}
