/* The guest's descriptor table: numbers are slot indexes, each entry holds
 * the host descriptor, its names, its type and its two rights sets. Locks
 * are always taken table first, then entry. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

sylk_errno_t sylk__get_rights(uv_file fd, int flags, sylk_filetype_t type,
                              sylk_rights_t* rights_base,
                              sylk_rights_t* rights_inheriting) {
  switch (type) {
    case SYLK_FILETYPE_UNKNOWN:
      return SYLK_EINVAL;
    case SYLK_FILETYPE_BLOCK_DEVICE:
      *rights_base = SYLK_RIGHTS_ALL;
      *rights_inheriting = SYLK_RIGHTS_ALL;
      break;
    case SYLK_FILETYPE_CHARACTER_DEVICE:
      if (uv_guess_handle(fd) == UV_TTY) {
        *rights_base = SYLK_RIGHTS_TTY_BASE;
        *rights_inheriting = 0;
      } else {
        *rights_base = SYLK_RIGHTS_ALL;
        *rights_inheriting = SYLK_RIGHTS_ALL;
      }
      break;
    case SYLK_FILETYPE_DIRECTORY:
      *rights_base = SYLK_RIGHTS_DIRECTORY_BASE;
      *rights_inheriting = SYLK_RIGHTS_DIRECTORY_INHERITING;
      break;
    case SYLK_FILETYPE_REGULAR_FILE:
      *rights_base = SYLK_RIGHTS_REGULAR_FILE_BASE;
      *rights_inheriting = 0;
      break;
    case SYLK_FILETYPE_SOCKET_DGRAM:
    case SYLK_FILETYPE_SOCKET_STREAM:
      *rights_base = SYLK_RIGHTS_SOCKET_BASE;
      *rights_inheriting = SYLK_RIGHTS_ALL;
      break;
    default:
      *rights_base = 0;
      *rights_inheriting = 0;
      break;
  }
  switch (flags & 3) {
    case O_RDONLY: *rights_base &= ~SYLK_RIGHT_FD_WRITE; break;
    case O_WRONLY: *rights_base &= ~SYLK_RIGHT_FD_READ; break;
    default: break;
  }
  return SYLK_ESUCCESS;
}

static void close_owned(sylk_fd_wrap_t* entry) {
  if (!entry->owned) return;
  uv_fs_t req;
  uv_fs_close(NULL, &req, entry->fd, NULL);
  uv_fs_req_cleanup(&req);
}

static sylk_errno_t insert_stdio(sylk_t* sylk, sylk_fd_table_t* table,
                                 const uv_file fd, const sylk_fd_t expected,
                                 const char* name) {
  sylk_filetype_t type;
  sylk_rights_t base;
  sylk_rights_t inheriting;
  sylk_fd_wrap_t* wrap;
  sylk_errno_t err = sylk__get_filetype_by_fd(fd, &type);
  if (err != SYLK_ESUCCESS) return err;
  err = sylk__get_rights(fd, O_RDWR, type, &base, &inheriting);
  if (err != SYLK_ESUCCESS) return err;
  /* The host's descriptor: the guest may close its number, never the
   * descriptor itself. */
  err = sylk_fd_table_insert(sylk, table, fd, name, name, type, base,
                             inheriting, 0, 0, &wrap);
  if (err != SYLK_ESUCCESS) return err;
  sylk_fd_t id = wrap->id;
  uv_mutex_unlock(&wrap->mutex);
  return id == expected ? SYLK_ESUCCESS : SYLK_EBADF;
}

sylk_errno_t sylk_fd_table_init(sylk_t* sylk, const sylk_options_t* options) {
  if (sylk == NULL || options == NULL || options->fd_table_size < 3)
    return SYLK_EINVAL;
  sylk_fd_table_t* table = sylk__calloc(sylk, 1, sizeof(*table));
  if (table == NULL) return SYLK_ENOMEM;
  table->size = options->fd_table_size;
  table->fds = sylk__calloc(sylk, table->size, sizeof(*table->fds));
  if (table->fds == NULL) {
    sylk__free(sylk, table);
    return SYLK_ENOMEM;
  }
  int r = uv_rwlock_init(&table->rwlock);
  if (r != 0) {
    sylk__free(sylk, table->fds);
    sylk__free(sylk, table);
    return sylk__translate_uv_error(r);
  }
  sylk_errno_t err = insert_stdio(sylk, table, options->in, 0, "<stdin>");
  if (err == SYLK_ESUCCESS)
    err = insert_stdio(sylk, table, options->out, 1, "<stdout>");
  if (err == SYLK_ESUCCESS)
    err = insert_stdio(sylk, table, options->err, 2, "<stderr>");
  if (err != SYLK_ESUCCESS) {
    sylk_fd_table_free(sylk, table);
    return err;
  }
  sylk->fds = table;
  return SYLK_ESUCCESS;
}

void sylk_fd_table_free(sylk_t* sylk, sylk_fd_table_t* table) {
  if (sylk == NULL || table == NULL) return;
  for (uint32_t i = 0; i < table->size; i++) {
    sylk_fd_wrap_t* entry = table->fds[i];
    if (entry == NULL) continue;
    close_owned(entry);
    uv_mutex_destroy(&entry->mutex);
    sylk__free(sylk, entry);
  }
  sylk__free(sylk, table->fds);
  uv_rwlock_destroy(&table->rwlock);
  sylk__free(sylk, table);
}

sylk_errno_t sylk_fd_table_insert(sylk_t* sylk, sylk_fd_table_t* table,
                                  uv_file fd, const char* mapped_path,
                                  const char* real_path, sylk_filetype_t type,
                                  sylk_rights_t rights_base,
                                  sylk_rights_t rights_inheriting, int preopen,
                                  int owned, sylk_fd_wrap_t** wrap) {
  size_t mp_len = strlen(mapped_path);
  size_t rp_len = strlen(real_path);
  size_t np_len = mp_len + 1 < 2 ? 2 : mp_len + 1;
  sylk_fd_wrap_t* entry =
      sylk__malloc(sylk, sizeof(*entry) + mp_len + 1 + rp_len + 1 + np_len);
  if (entry == NULL) return SYLK_ENOMEM;
  entry->path = (char*)(entry + 1);
  entry->real_path = entry->path + mp_len + 1;
  entry->normalized_path = entry->real_path + rp_len + 1;
  memcpy(entry->path, mapped_path, mp_len + 1);
  memcpy(entry->real_path, real_path, rp_len + 1);
  sylk_errno_t err =
      sylk__normalize_path(mapped_path, mp_len, entry->normalized_path, np_len);
  if (err != SYLK_ESUCCESS) {
    sylk__free(sylk, entry);
    return err;
  }

  uv_rwlock_wrlock(&table->rwlock);
  uint32_t index;
  if (table->used >= table->size) {
    uint32_t new_size = table->size * 2;
    sylk_fd_wrap_t** grown =
        sylk__realloc(sylk, table->fds, new_size * sizeof(*grown));
    if (grown == NULL) {
      err = SYLK_ENOMEM;
      goto fail;
    }
    for (uint32_t i = table->size; i < new_size; i++) grown[i] = NULL;
    index = table->size;
    table->fds = grown;
    table->size = new_size;
  } else {
    for (index = 0; index < table->size; index++)
      if (table->fds[index] == NULL) break;
    if (index == table->size) {
      err = SYLK_ENOSPC;
      goto fail;
    }
  }
  int r = uv_mutex_init(&entry->mutex);
  if (r != 0) {
    err = sylk__translate_uv_error(r);
    goto fail;
  }
  table->fds[index] = entry;
  entry->id = index;
  entry->fd = fd;
  entry->type = type;
  entry->rights_base = rights_base;
  entry->rights_inheriting = rights_inheriting;
  entry->preopen = preopen;
  entry->owned = owned;
  if (wrap != NULL) {
    uv_mutex_lock(&entry->mutex);
    *wrap = entry;
  }
  table->used++;
  uv_rwlock_wrunlock(&table->rwlock);
  return SYLK_ESUCCESS;

fail:
  uv_rwlock_wrunlock(&table->rwlock);
  sylk__free(sylk, entry);
  return err;
}

sylk_errno_t sylk_fd_table_insert_preopen(sylk_t* sylk, sylk_fd_table_t* table,
                                          const uv_file fd, const char* path,
                                          const char* real_path) {
  if (table == NULL || path == NULL || real_path == NULL) return SYLK_EINVAL;
  sylk_filetype_t type;
  sylk_rights_t base;
  sylk_rights_t inheriting;
  sylk_errno_t err = sylk__get_filetype_by_fd(fd, &type);
  if (err != SYLK_ESUCCESS) return err;
  if (type != SYLK_FILETYPE_DIRECTORY) return SYLK_ENOTDIR;
  err = sylk__get_rights(fd, 0, type, &base, &inheriting);
  if (err != SYLK_ESUCCESS) return err;
  return sylk_fd_table_insert(sylk, table, fd, path, real_path,
                              SYLK_FILETYPE_DIRECTORY,
                              SYLK_RIGHTS_DIRECTORY_BASE,
                              SYLK_RIGHTS_DIRECTORY_INHERITING, 1, 1, NULL);
}

sylk_errno_t sylk_fd_table_get_nolock(sylk_fd_table_t* table, const sylk_fd_t id,
                                      sylk_fd_wrap_t** wrap,
                                      sylk_rights_t rights_base,
                                      sylk_rights_t rights_inheriting) {
  if (table == NULL || wrap == NULL) return SYLK_EINVAL;
  if (id >= table->size) return SYLK_EBADF;
  sylk_fd_wrap_t* entry = table->fds[id];
  if (entry == NULL || entry->id != id) return SYLK_EBADF;
  if ((~entry->rights_base & rights_base) != 0 ||
      (~entry->rights_inheriting & rights_inheriting) != 0)
    return SYLK_ENOTCAPABLE;
  uv_mutex_lock(&entry->mutex);
  *wrap = entry;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_fd_table_get(sylk_fd_table_t* table, const sylk_fd_t id,
                               sylk_fd_wrap_t** wrap, sylk_rights_t rights_base,
                               sylk_rights_t rights_inheriting) {
  if (table == NULL) return SYLK_EINVAL;
  uv_rwlock_wrlock(&table->rwlock);
  sylk_errno_t err =
      sylk_fd_table_get_nolock(table, id, wrap, rights_base, rights_inheriting);
  uv_rwlock_wrunlock(&table->rwlock);
  return err;
}

sylk_errno_t sylk_fd_table_remove_nolock(sylk_t* sylk, sylk_fd_table_t* table,
                                         const sylk_fd_t id) {
  if (table == NULL) return SYLK_EINVAL;
  if (id >= table->size) return SYLK_EBADF;
  sylk_fd_wrap_t* entry = table->fds[id];
  if (entry == NULL || entry->id != id) return SYLK_EBADF;
  uv_mutex_destroy(&entry->mutex);
  sylk__free(sylk, entry);
  table->fds[id] = NULL;
  table->used--;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_fd_table_renumber(sylk_t* sylk, sylk_fd_table_t* table,
                                    const sylk_fd_t dst, const sylk_fd_t src) {
  if (sylk == NULL || table == NULL) return SYLK_EINVAL;
  if (dst == src) return SYLK_ESUCCESS;
  sylk_errno_t err = SYLK_ESUCCESS;
  uv_rwlock_wrlock(&table->rwlock);
  if (dst >= table->size || src >= table->size) {
    err = SYLK_EBADF;
    goto done;
  }
  sylk_fd_wrap_t* dst_entry = table->fds[dst];
  sylk_fd_wrap_t* src_entry = table->fds[src];
  if (dst_entry == NULL || dst_entry->id != dst || src_entry == NULL ||
      src_entry->id != src) {
    err = SYLK_EBADF;
    goto done;
  }
  uv_mutex_lock(&dst_entry->mutex);
  uv_mutex_lock(&src_entry->mutex);
  /* A host descriptor the library did not open (the host's stdio) is let go
   * of, not closed. */
  if (dst_entry->owned) {
    uv_fs_t req;
    int r = uv_fs_close(NULL, &req, dst_entry->fd, NULL);
    uv_fs_req_cleanup(&req);
    if (r != 0) {
      uv_mutex_unlock(&src_entry->mutex);
      uv_mutex_unlock(&dst_entry->mutex);
      err = sylk__translate_uv_error(r);
      goto done;
    }
  }
  table->fds[dst] = src_entry;
  src_entry->id = dst;
  uv_mutex_unlock(&src_entry->mutex);
  table->fds[src] = NULL;
  table->used--;
  uv_mutex_unlock(&dst_entry->mutex);
  uv_mutex_destroy(&dst_entry->mutex);
  sylk__free(sylk, dst_entry);
done:
  uv_rwlock_wrunlock(&table->rwlock);
  return err;
}

sylk_errno_t sylk_fd_table_lock(sylk_fd_table_t* table) {
  if (table == NULL) return SYLK_EINVAL;
  uv_rwlock_wrlock(&table->rwlock);
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk_fd_table_unlock(sylk_fd_table_t* table) {
  if (table == NULL) return SYLK_EINVAL;
  uv_rwlock_wrunlock(&table->rwlock);
  return SYLK_ESUCCESS;
}
