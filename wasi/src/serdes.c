/* Little-endian guest-memory readers and writers and the range checks. */
#include "sylk.h"

static void write_le(void* ptr, size_t offset, uint64_t value, int width) {
  unsigned char* p = (unsigned char*)ptr + offset;
  for (int i = 0; i < width; i++) p[i] = (unsigned char)(value >> (8 * i));
}

static uint64_t read_le(const void* ptr, size_t offset, int width) {
  const unsigned char* p = (const unsigned char*)ptr + offset;
  uint64_t value = 0;
  for (int i = 0; i < width; i++) value |= (uint64_t)p[i] << (8 * i);
  return value;
}

#define SYLK_SERDES_DEFINE_SCALAR(type, width)                                 \
  void sylk_serdes_write_##type(void* ptr, size_t offset, uint64_t value) {    \
    write_le(ptr, offset, value, width);                                       \
  }                                                                            \
  uint64_t sylk_serdes_read_##type(const void* ptr, size_t offset) {           \
    return read_le(ptr, offset, width);                                        \
  }
SYLK_SERDES_SCALARS(SYLK_SERDES_DEFINE_SCALAR)
#undef SYLK_SERDES_DEFINE_SCALAR

void sylk_serdes_write_fdstat_t(void* ptr, size_t offset,
                                const sylk_fdstat_t* value) {
  write_le(ptr, offset, value->fs_filetype, 1);
  write_le(ptr, offset + 2, value->fs_flags, 2);
  write_le(ptr, offset + 8, value->fs_rights_base, 8);
  write_le(ptr, offset + 16, value->fs_rights_inheriting, 8);
}

void sylk_serdes_read_fdstat_t(const void* ptr, size_t offset,
                               sylk_fdstat_t* value) {
  value->fs_filetype = (sylk_filetype_t)read_le(ptr, offset, 1);
  value->fs_flags = (sylk_fdflags_t)read_le(ptr, offset + 2, 2);
  value->fs_rights_base = read_le(ptr, offset + 8, 8);
  value->fs_rights_inheriting = read_le(ptr, offset + 16, 8);
}

void sylk_serdes_write_filestat_t(void* ptr, size_t offset,
                                  const sylk_filestat_t* value) {
  write_le(ptr, offset, value->st_dev, 8);
  write_le(ptr, offset + 8, value->st_ino, 8);
  write_le(ptr, offset + 16, value->st_filetype, 1);
  write_le(ptr, offset + 24, value->st_nlink, 8);
  write_le(ptr, offset + 32, value->st_size, 8);
  write_le(ptr, offset + 40, value->st_atim, 8);
  write_le(ptr, offset + 48, value->st_mtim, 8);
  write_le(ptr, offset + 56, value->st_ctim, 8);
}

void sylk_serdes_read_filestat_t(const void* ptr, size_t offset,
                                 sylk_filestat_t* value) {
  value->st_dev = read_le(ptr, offset, 8);
  value->st_ino = read_le(ptr, offset + 8, 8);
  value->st_filetype = (sylk_filetype_t)read_le(ptr, offset + 16, 1);
  value->st_nlink = read_le(ptr, offset + 24, 8);
  value->st_size = read_le(ptr, offset + 32, 8);
  value->st_atim = read_le(ptr, offset + 40, 8);
  value->st_mtim = read_le(ptr, offset + 48, 8);
  value->st_ctim = read_le(ptr, offset + 56, 8);
}

void sylk_serdes_write_prestat_t(void* ptr, size_t offset,
                                 const sylk_prestat_t* value) {
  write_le(ptr, offset, value->pr_type, 1);
  write_le(ptr, offset + 4, value->u.dir.pr_name_len, 4);
}

void sylk_serdes_read_prestat_t(const void* ptr, size_t offset,
                                sylk_prestat_t* value) {
  value->pr_type = (sylk_preopentype_t)read_le(ptr, offset, 1);
  value->u.dir.pr_name_len = (sylk_size_t)read_le(ptr, offset + 4, 4);
}

void sylk_serdes_write_dirent_t(void* ptr, size_t offset,
                                const sylk_dirent_t* value) {
  write_le(ptr, offset, value->d_next, 8);
  write_le(ptr, offset + 8, value->d_ino, 8);
  write_le(ptr, offset + 16, value->d_namlen, 4);
  write_le(ptr, offset + 20, value->d_type, 1);
}

void sylk_serdes_read_dirent_t(const void* ptr, size_t offset,
                               sylk_dirent_t* value) {
  value->d_next = read_le(ptr, offset, 8);
  value->d_ino = read_le(ptr, offset + 8, 8);
  value->d_namlen = (uint32_t)read_le(ptr, offset + 16, 4);
  value->d_type = (sylk_filetype_t)read_le(ptr, offset + 20, 1);
}

static int is_fd_event(sylk_eventtype_t type) {
  return type == SYLK_EVENTTYPE_FD_READ || type == SYLK_EVENTTYPE_FD_WRITE;
}

void sylk_serdes_write_event_t(void* ptr, size_t offset,
                               const sylk_event_t* value) {
  write_le(ptr, offset, value->userdata, 8);
  write_le(ptr, offset + 8, value->error, 2);
  write_le(ptr, offset + 10, value->type, 1);
  if (is_fd_event(value->type)) {
    write_le(ptr, offset + 16, value->u.fd_readwrite.nbytes, 8);
    write_le(ptr, offset + 24, value->u.fd_readwrite.flags, 2);
  }
}

void sylk_serdes_read_event_t(const void* ptr, size_t offset,
                              sylk_event_t* value) {
  value->userdata = read_le(ptr, offset, 8);
  value->error = (sylk_errno_t)read_le(ptr, offset + 8, 2);
  value->type = (sylk_eventtype_t)read_le(ptr, offset + 10, 1);
  if (is_fd_event(value->type)) {
    value->u.fd_readwrite.nbytes = read_le(ptr, offset + 16, 8);
    value->u.fd_readwrite.flags =
        (sylk_eventrwflags_t)read_le(ptr, offset + 24, 2);
  }
}

void sylk_serdes_write_subscription_t(void* ptr, size_t offset,
                                      const sylk_subscription_t* value) {
  write_le(ptr, offset, value->userdata, 8);
  write_le(ptr, offset + 8, value->type, 1);
  if (value->type == SYLK_EVENTTYPE_CLOCK) {
    write_le(ptr, offset + 16, value->u.clock.clock_id, 4);
    write_le(ptr, offset + 24, value->u.clock.timeout, 8);
    write_le(ptr, offset + 32, value->u.clock.precision, 8);
    write_le(ptr, offset + 40, value->u.clock.flags, 2);
  } else if (is_fd_event(value->type)) {
    write_le(ptr, offset + 16, value->u.fd_readwrite.fd, 4);
  }
}

void sylk_serdes_read_subscription_t(const void* ptr, size_t offset,
                                     sylk_subscription_t* value) {
  value->userdata = read_le(ptr, offset, 8);
  value->type = (sylk_eventtype_t)read_le(ptr, offset + 8, 1);
  if (value->type == SYLK_EVENTTYPE_CLOCK) {
    value->u.clock.clock_id = (sylk_clockid_t)read_le(ptr, offset + 16, 4);
    value->u.clock.timeout = read_le(ptr, offset + 24, 8);
    value->u.clock.precision = read_le(ptr, offset + 32, 8);
    value->u.clock.flags = (sylk_subclockflags_t)read_le(ptr, offset + 40, 2);
  } else if (is_fd_event(value->type)) {
    value->u.fd_readwrite.fd = (sylk_fd_t)read_le(ptr, offset + 16, 4);
  }
}

int sylk_serdes_check_bounds(uint64_t offset, uint64_t end, uint64_t size) {
  return offset < end && end - offset >= size;
}

int sylk_serdes_check_array_bounds(uint64_t offset, uint64_t end,
                                   uint64_t size, uint64_t count) {
  if (offset >= end) return 0;
  if (size != 0 && count > UINT64_MAX / size) return 0;
  return end - offset >= count * size;
}

#define SYLK_SERDES_DEFINE_IOVEC(type, ptr_type)                               \
  sylk_errno_t sylk_serdes_read_##type(const void* ptr, size_t end,            \
                                       size_t offset, sylk_##type* value) {    \
    uint64_t buf = read_le(ptr, offset, 4);                                    \
    uint64_t buf_len = read_le(ptr, offset + 4, 4);                            \
    value->buf_len = (size_t)buf_len;                                          \
    if (!sylk_serdes_check_bounds(buf, end, buf_len)) return SYLK_EOVERFLOW;   \
    value->buf = (ptr_type)((const char*)ptr + buf);                           \
    return SYLK_ESUCCESS;                                                      \
  }                                                                            \
  sylk_errno_t sylk_serdes_readv_##type(const void* ptr, size_t end,           \
                                        size_t offset, sylk_##type* iovs,      \
                                        sylk_size_t iovs_len) {                \
    for (sylk_size_t i = 0; i < iovs_len; i++) {                               \
      sylk_errno_t err = sylk_serdes_read_##type(ptr, end, offset, &iovs[i]);  \
      if (err != SYLK_ESUCCESS) return err;                                    \
      offset += SYLK_SERDES_SIZE_##type;                                       \
    }                                                                          \
    return SYLK_ESUCCESS;                                                      \
  }
SYLK_SERDES_DEFINE_IOVEC(iovec_t, void*)
SYLK_SERDES_DEFINE_IOVEC(ciovec_t, const void*)
#undef SYLK_SERDES_DEFINE_IOVEC
