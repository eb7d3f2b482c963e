/* The WASI preview 1 types, constants and host-side records of sylk. */
#ifndef SYLK_TYPES_H_
#define SYLK_TYPES_H_

#include <stddef.h>
#include <stdint.h>

typedef uint8_t sylk_advice_t;
typedef uint32_t sylk_clockid_t;
typedef uint64_t sylk_device_t;
typedef uint64_t sylk_dircookie_t;
typedef uint16_t sylk_errno_t;
typedef uint16_t sylk_eventrwflags_t;
typedef uint8_t sylk_eventtype_t;
typedef uint32_t sylk_exitcode_t;
typedef uint32_t sylk_fd_t;
typedef uint16_t sylk_fdflags_t;
typedef uint64_t sylk_filesize_t;
typedef int64_t sylk_filedelta_t;
typedef uint8_t sylk_filetype_t;
typedef uint16_t sylk_fstflags_t;
typedef uint64_t sylk_inode_t;
typedef uint64_t sylk_linkcount_t;
typedef uint32_t sylk_lookupflags_t;
typedef uint16_t sylk_oflags_t;
typedef uint8_t sylk_preopentype_t;
typedef uint16_t sylk_riflags_t;
typedef uint64_t sylk_rights_t;
typedef uint16_t sylk_roflags_t;
typedef uint8_t sylk_sdflags_t;
typedef uint16_t sylk_siflags_t;
typedef uint8_t sylk_signal_t;
typedef uint32_t sylk_size_t;
typedef uint16_t sylk_subclockflags_t;
typedef uint64_t sylk_timestamp_t;
typedef uint64_t sylk_userdata_t;
typedef uint8_t sylk_whence_t;

#define SYLK_ESUCCESS 0
#define SYLK_E2BIG 1
#define SYLK_EACCES 2
#define SYLK_EADDRINUSE 3
#define SYLK_EADDRNOTAVAIL 4
#define SYLK_EAFNOSUPPORT 5
#define SYLK_EAGAIN 6
#define SYLK_EALREADY 7
#define SYLK_EBADF 8
#define SYLK_EBADMSG 9
#define SYLK_EBUSY 10
#define SYLK_ECANCELED 11
#define SYLK_ECHILD 12
#define SYLK_ECONNABORTED 13
#define SYLK_ECONNREFUSED 14
#define SYLK_ECONNRESET 15
#define SYLK_EDEADLK 16
#define SYLK_EDESTADDRREQ 17
#define SYLK_EDOM 18
#define SYLK_EDQUOT 19
#define SYLK_EEXIST 20
#define SYLK_EFAULT 21
#define SYLK_EFBIG 22
#define SYLK_EHOSTUNREACH 23
#define SYLK_EIDRM 24
#define SYLK_EILSEQ 25
#define SYLK_EINPROGRESS 26
#define SYLK_EINTR 27
#define SYLK_EINVAL 28
#define SYLK_EIO 29
#define SYLK_EISCONN 30
#define SYLK_EISDIR 31
#define SYLK_ELOOP 32
#define SYLK_EMFILE 33
#define SYLK_EMLINK 34
#define SYLK_EMSGSIZE 35
#define SYLK_EMULTIHOP 36
#define SYLK_ENAMETOOLONG 37
#define SYLK_ENETDOWN 38
#define SYLK_ENETRESET 39
#define SYLK_ENETUNREACH 40
#define SYLK_ENFILE 41
#define SYLK_ENOBUFS 42
#define SYLK_ENODEV 43
#define SYLK_ENOENT 44
#define SYLK_ENOEXEC 45
#define SYLK_ENOLCK 46
#define SYLK_ENOLINK 47
#define SYLK_ENOMEM 48
#define SYLK_ENOMSG 49
#define SYLK_ENOPROTOOPT 50
#define SYLK_ENOSPC 51
#define SYLK_ENOSYS 52
#define SYLK_ENOTCONN 53
#define SYLK_ENOTDIR 54
#define SYLK_ENOTEMPTY 55
#define SYLK_ENOTRECOVERABLE 56
#define SYLK_ENOTSOCK 57
#define SYLK_ENOTSUP 58
#define SYLK_ENOTTY 59
#define SYLK_ENXIO 60
#define SYLK_EOVERFLOW 61
#define SYLK_EOWNERDEAD 62
#define SYLK_EPERM 63
#define SYLK_EPIPE 64
#define SYLK_EPROTO 65
#define SYLK_EPROTONOSUPPORT 66
#define SYLK_EPROTOTYPE 67
#define SYLK_ERANGE 68
#define SYLK_EROFS 69
#define SYLK_ESPIPE 70
#define SYLK_ESRCH 71
#define SYLK_ESTALE 72
#define SYLK_ETIMEDOUT 73
#define SYLK_ETXTBSY 74
#define SYLK_EXDEV 75
#define SYLK_ENOTCAPABLE 76

#define SYLK_RIGHT_FD_DATASYNC (UINT64_C(1) << 0)
#define SYLK_RIGHT_FD_READ (UINT64_C(1) << 1)
#define SYLK_RIGHT_FD_SEEK (UINT64_C(1) << 2)
#define SYLK_RIGHT_FD_FDSTAT_SET_FLAGS (UINT64_C(1) << 3)
#define SYLK_RIGHT_FD_SYNC (UINT64_C(1) << 4)
#define SYLK_RIGHT_FD_TELL (UINT64_C(1) << 5)
#define SYLK_RIGHT_FD_WRITE (UINT64_C(1) << 6)
#define SYLK_RIGHT_FD_ADVISE (UINT64_C(1) << 7)
#define SYLK_RIGHT_FD_ALLOCATE (UINT64_C(1) << 8)
#define SYLK_RIGHT_PATH_CREATE_DIRECTORY (UINT64_C(1) << 9)
#define SYLK_RIGHT_PATH_CREATE_FILE (UINT64_C(1) << 10)
#define SYLK_RIGHT_PATH_LINK_SOURCE (UINT64_C(1) << 11)
#define SYLK_RIGHT_PATH_LINK_TARGET (UINT64_C(1) << 12)
#define SYLK_RIGHT_PATH_OPEN (UINT64_C(1) << 13)
#define SYLK_RIGHT_FD_READDIR (UINT64_C(1) << 14)
#define SYLK_RIGHT_PATH_READLINK (UINT64_C(1) << 15)
#define SYLK_RIGHT_PATH_RENAME_SOURCE (UINT64_C(1) << 16)
#define SYLK_RIGHT_PATH_RENAME_TARGET (UINT64_C(1) << 17)
#define SYLK_RIGHT_PATH_FILESTAT_GET (UINT64_C(1) << 18)
#define SYLK_RIGHT_PATH_FILESTAT_SET_SIZE (UINT64_C(1) << 19)
#define SYLK_RIGHT_PATH_FILESTAT_SET_TIMES (UINT64_C(1) << 20)
#define SYLK_RIGHT_FD_FILESTAT_GET (UINT64_C(1) << 21)
#define SYLK_RIGHT_FD_FILESTAT_SET_SIZE (UINT64_C(1) << 22)
#define SYLK_RIGHT_FD_FILESTAT_SET_TIMES (UINT64_C(1) << 23)
#define SYLK_RIGHT_PATH_SYMLINK (UINT64_C(1) << 24)
#define SYLK_RIGHT_PATH_REMOVE_DIRECTORY (UINT64_C(1) << 25)
#define SYLK_RIGHT_PATH_UNLINK_FILE (UINT64_C(1) << 26)
#define SYLK_RIGHT_POLL_FD_READWRITE (UINT64_C(1) << 27)
#define SYLK_RIGHT_SOCK_SHUTDOWN (UINT64_C(1) << 28)

#define SYLK_ADVICE_NORMAL 0
#define SYLK_ADVICE_SEQUENTIAL 1
#define SYLK_ADVICE_RANDOM 2
#define SYLK_ADVICE_WILLNEED 3
#define SYLK_ADVICE_DONTNEED 4
#define SYLK_ADVICE_NOREUSE 5

#define SYLK_CLOCK_REALTIME 0
#define SYLK_CLOCK_MONOTONIC 1
#define SYLK_CLOCK_PROCESS_CPUTIME_ID 2
#define SYLK_CLOCK_THREAD_CPUTIME_ID 3

#define SYLK_EVENTTYPE_CLOCK 0
#define SYLK_EVENTTYPE_FD_READ 1
#define SYLK_EVENTTYPE_FD_WRITE 2

#define SYLK_EVENT_FD_READWRITE_HANGUP (1 << 0)

#define SYLK_FDFLAG_APPEND (1 << 0)
#define SYLK_FDFLAG_DSYNC (1 << 1)
#define SYLK_FDFLAG_NONBLOCK (1 << 2)
#define SYLK_FDFLAG_RSYNC (1 << 3)
#define SYLK_FDFLAG_SYNC (1 << 4)

#define SYLK_FILETYPE_UNKNOWN 0
#define SYLK_FILETYPE_BLOCK_DEVICE 1
#define SYLK_FILETYPE_CHARACTER_DEVICE 2
#define SYLK_FILETYPE_DIRECTORY 3
#define SYLK_FILETYPE_REGULAR_FILE 4
#define SYLK_FILETYPE_SOCKET_DGRAM 5
#define SYLK_FILETYPE_SOCKET_STREAM 6
#define SYLK_FILETYPE_SYMBOLIC_LINK 7

#define SYLK_FILESTAT_SET_ATIM (1 << 0)
#define SYLK_FILESTAT_SET_ATIM_NOW (1 << 1)
#define SYLK_FILESTAT_SET_MTIM (1 << 2)
#define SYLK_FILESTAT_SET_MTIM_NOW (1 << 3)

#define SYLK_LOOKUP_SYMLINK_FOLLOW (1 << 0)

#define SYLK_O_CREAT (1 << 0)
#define SYLK_O_DIRECTORY (1 << 1)
#define SYLK_O_EXCL (1 << 2)
#define SYLK_O_TRUNC (1 << 3)

#define SYLK_PREOPENTYPE_DIR 0

#define SYLK_SUBSCRIPTION_CLOCK_ABSTIME (1 << 0)

#define SYLK_WHENCE_SET 0
#define SYLK_WHENCE_CUR 1
#define SYLK_WHENCE_END 2

typedef struct sylk_fdstat_s {
  sylk_filetype_t fs_filetype;
  sylk_fdflags_t fs_flags;
  sylk_rights_t fs_rights_base;
  sylk_rights_t fs_rights_inheriting;
} sylk_fdstat_t;

typedef struct sylk_filestat_s {
  sylk_device_t st_dev;
  sylk_inode_t st_ino;
  sylk_filetype_t st_filetype;
  sylk_linkcount_t st_nlink;
  sylk_filesize_t st_size;
  sylk_timestamp_t st_atim;
  sylk_timestamp_t st_mtim;
  sylk_timestamp_t st_ctim;
} sylk_filestat_t;

typedef struct sylk_prestat_s {
  sylk_preopentype_t pr_type;
  struct {
    struct {
      sylk_size_t pr_name_len;
    } dir;
  } u;
} sylk_prestat_t;

typedef struct sylk_dirent_s {
  sylk_dircookie_t d_next;
  sylk_inode_t d_ino;
  uint32_t d_namlen;
  sylk_filetype_t d_type;
} sylk_dirent_t;

typedef struct sylk_iovec_s {
  void* buf;
  size_t buf_len;
} sylk_iovec_t;

typedef struct sylk_ciovec_s {
  const void* buf;
  size_t buf_len;
} sylk_ciovec_t;

typedef struct sylk_subscription_clock_s {
  sylk_clockid_t clock_id;
  sylk_timestamp_t timeout;
  sylk_timestamp_t precision;
  sylk_subclockflags_t flags;
} sylk_subscription_clock_t;

typedef struct sylk_subscription_fd_readwrite_s {
  sylk_fd_t fd;
} sylk_subscription_fd_readwrite_t;

typedef struct sylk_subscription_s {
  sylk_userdata_t userdata;
  sylk_eventtype_t type;
  union {
    sylk_subscription_clock_t clock;
    sylk_subscription_fd_readwrite_t fd_readwrite;
  } u;
} sylk_subscription_t;

typedef struct sylk_event_fd_readwrite_s {
  sylk_filesize_t nbytes;
  sylk_eventrwflags_t flags;
} sylk_event_fd_readwrite_t;

typedef struct sylk_event_s {
  sylk_userdata_t userdata;
  sylk_errno_t error;
  sylk_eventtype_t type;
  union {
    sylk_event_fd_readwrite_t fd_readwrite;
  } u;
} sylk_event_t;

#endif /* SYLK_TYPES_H_ */
