/* Guest-memory encodings: every value little-endian, read and written byte
 * by byte at (memory + offset), so no alignment is needed. The readers and
 * writers do not check ranges; callers check first with
 * sylk_serdes_check_bounds or sylk_serdes_check_array_bounds. */
#ifndef SYLK_SERDES_H_
#define SYLK_SERDES_H_

#include "sylk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYLK_SERDES_SIZE_size_t 4
#define SYLK_SERDES_SIZE_fdstat_t 24
#define SYLK_SERDES_SIZE_filestat_t 64
#define SYLK_SERDES_SIZE_prestat_t 8
#define SYLK_SERDES_SIZE_dirent_t 24
#define SYLK_SERDES_SIZE_event_t 32
#define SYLK_SERDES_SIZE_subscription_t 48
#define SYLK_SERDES_SIZE_iovec_t 8
#define SYLK_SERDES_SIZE_ciovec_t 8
#define SYLK_SERDES_SIZE_timestamp_t 8
#define SYLK_SERDES_SIZE_filesize_t 8
#define SYLK_SERDES_SIZE_fd_t 4
#define SYLK_SERDES_SIZE_roflags_t 2

#define SYLK_SERDES_SCALARS(X)                                                 \
  X(advice_t, 1) X(eventtype_t, 1) X(filetype_t, 1) X(preopentype_t, 1)        \
  X(sdflags_t, 1) X(signal_t, 1) X(whence_t, 1) X(uint8_t, 1)                  \
  X(errno_t, 2) X(eventrwflags_t, 2) X(fdflags_t, 2) X(fstflags_t, 2)          \
  X(oflags_t, 2) X(riflags_t, 2) X(roflags_t, 2) X(siflags_t, 2)               \
  X(subclockflags_t, 2) X(uint16_t, 2)                                         \
  X(clockid_t, 4) X(exitcode_t, 4) X(fd_t, 4) X(lookupflags_t, 4)              \
  X(size_t, 4) X(uint32_t, 4)                                                  \
  X(device_t, 8) X(dircookie_t, 8) X(filesize_t, 8) X(inode_t, 8)              \
  X(linkcount_t, 8) X(rights_t, 8) X(timestamp_t, 8) X(userdata_t, 8)          \
  X(uint64_t, 8)

#define SYLK_SERDES_DECLARE_SCALAR(type, width)                                \
  void sylk_serdes_write_##type(void* ptr, size_t offset, uint64_t value);     \
  uint64_t sylk_serdes_read_##type(const void* ptr, size_t offset);
SYLK_SERDES_SCALARS(SYLK_SERDES_DECLARE_SCALAR)
#undef SYLK_SERDES_DECLARE_SCALAR

#define SYLK_SERDES_STRUCTS(X)                                                 \
  X(fdstat_t) X(filestat_t) X(prestat_t) X(dirent_t) X(event_t)                \
  X(subscription_t)

#define SYLK_SERDES_DECLARE_STRUCT(type)                                       \
  void sylk_serdes_write_##type(void* ptr, size_t offset,                      \
                                const sylk_##type* value);                     \
  void sylk_serdes_read_##type(const void* ptr, size_t offset,                 \
                               sylk_##type* value);
SYLK_SERDES_STRUCTS(SYLK_SERDES_DECLARE_STRUCT)
#undef SYLK_SERDES_DECLARE_STRUCT

sylk_errno_t sylk_serdes_read_iovec_t(const void* ptr, size_t end,
                                      size_t offset, sylk_iovec_t* value);
sylk_errno_t sylk_serdes_read_ciovec_t(const void* ptr, size_t end,
                                       size_t offset, sylk_ciovec_t* value);
sylk_errno_t sylk_serdes_readv_iovec_t(const void* ptr, size_t end,
                                       size_t offset, sylk_iovec_t* iovs,
                                       sylk_size_t iovs_len);
sylk_errno_t sylk_serdes_readv_ciovec_t(const void* ptr, size_t end,
                                        size_t offset, sylk_ciovec_t* iovs,
                                        sylk_size_t iovs_len);

int sylk_serdes_check_bounds(uint64_t offset, uint64_t end, uint64_t size);
int sylk_serdes_check_array_bounds(uint64_t offset, uint64_t end,
                                   uint64_t size, uint64_t count);

#ifdef __cplusplus
}
#endif

#endif /* SYLK_SERDES_H_ */
