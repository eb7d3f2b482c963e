/* From a directory descriptor and a guest path to a host path that stays
 * inside the descriptor's directory: lexical normalisation, the sandbox
 * test, then a walk of the components in which every symbolic link met
 * on the way (and the last one when asked to follow) is read and resolved
 * under the same rules. */
#include <string.h>

#include "internal.h"

sylk_errno_t sylk__normalize_path(const char* path, size_t path_len,
                                  char* out, size_t out_len) {
  if (out_len < path_len + 1 || out_len < 2) return SYLK_ENOBUFS;
  const int absolute = path_len > 0 && path[0] == '/';
  const char* p = path;
  const char* end = path + path_len;
  size_t n = 0;
  for (;;) {
    const char* seg = p;
    while (p < end && *p != '/') p++;
    size_t seg_len = (size_t)(p - seg);
    if (seg_len == 0) {
      if (n == 0 && absolute) out[n++] = '/';
    } else if (seg_len == 1 && seg[0] == '.') {
      /* Dropped. */
    } else if (seg_len == 2 && seg[0] == '.' && seg[1] == '.') {
      if (n == 0) {
        out[n++] = '.';
        out[n++] = '.';
      } else if ((n == 2 && out[0] == '.' && out[1] == '.') ||
                 (n >= 3 && memcmp(out + n - 3, "/..", 3) == 0)) {
        if (n + 3 >= out_len) return SYLK_ENOBUFS;
        memcpy(out + n, "/..", 3);
        n += 3;
      } else {
        size_t slash = n;
        while (slash > 0 && out[slash - 1] != '/') slash--;
        if (slash == 0) {
          n = 0;
        } else if (slash == 1 && absolute) {
          n = 1;
        } else {
          n = slash - 1;
        }
      }
    } else {
      int sep = n > 0 && out[n - 1] != '/';
      if (n + sep + seg_len >= out_len) return SYLK_ENOBUFS;
      if (sep) out[n++] = '/';
      memcpy(out + n, seg, seg_len);
      n += seg_len;
    }
    if (p >= end) break;
    p++;
  }
  if (n == 0) out[n++] = absolute ? '/' : '.';
  out[n] = '\0';
  return SYLK_ESUCCESS;
}

static int is_dotdot(const char* p, size_t len) {
  return (len == 2 && p[0] == '.' && p[1] == '.') ||
         (len >= 3 && memcmp(p, "../", 3) == 0);
}

int sylk__is_path_sandboxed(const char* path, size_t path_len,
                            const char* fd_path, size_t fd_path_len) {
  if (fd_path_len == 1 && fd_path[0] == '.') return !is_dotdot(path, path_len);
  if (fd_path_len == 1 && fd_path[0] == '/')
    return path_len > 0 && path[0] == '/';
  if (path_len < fd_path_len || memcmp(path, fd_path, fd_path_len) != 0)
    return 0;
  if (path_len == fd_path_len) return 1;
  /* /sandboxes is not inside /sandbox. */
  if (path[fd_path_len] != '/') return 0;
  return !is_dotdot(path + fd_path_len + 1, path_len - fd_path_len - 1);
}

/* Normalises a guest path (absolute, or relative to the descriptor), tests
 * it against the sandbox and gives the part below the descriptor's
 * directory, without a leading "/". */
static sylk_errno_t guest_remainder(const sylk_t* sylk,
                                    const sylk_fd_wrap_t* fd, const char* path,
                                    size_t path_len, char** remainder) {
  const char* fd_path = fd->normalized_path;
  size_t fd_path_len = strlen(fd_path);
  char* joined = NULL;
  const char* input = path;
  size_t input_len = path_len;
  if (path_len == 0 || path[0] != '/') {
    input_len = fd_path_len + 1 + path_len;
    joined = sylk__malloc(sylk, input_len + 1);
    if (joined == NULL) return SYLK_ENOMEM;
    memcpy(joined, fd_path, fd_path_len);
    joined[fd_path_len] = '/';
    memcpy(joined + fd_path_len + 1, path, path_len);
    joined[input_len] = '\0';
    input = joined;
  }
  size_t normalized_len = input_len + 2;
  char* normalized = sylk__malloc(sylk, normalized_len);
  if (normalized == NULL) {
    sylk__free(sylk, joined);
    return SYLK_ENOMEM;
  }
  sylk_errno_t err =
      sylk__normalize_path(input, input_len, normalized, normalized_len);
  sylk__free(sylk, joined);
  if (err != SYLK_ESUCCESS) {
    sylk__free(sylk, normalized);
    return err;
  }
  size_t len = strlen(normalized);
  if (!sylk__is_path_sandboxed(normalized, len, fd_path, fd_path_len)) {
    sylk__free(sylk, normalized);
    return SYLK_ENOTCAPABLE;
  }
  size_t skip = (fd_path_len == 1 && fd_path[0] == '.') ? 0 : fd_path_len;
  if (skip > len) skip = len;
  while (normalized[skip] == '/') skip++;
  memmove(normalized, normalized + skip, len - skip + 1);
  *remainder = normalized;
  return SYLK_ESUCCESS;
}

/* "<a>/<b>" (or "<a>" when b is empty) through the instance's hooks. */
static char* join(const sylk_t* sylk, const char* a, size_t a_len,
                  const char* b, size_t b_len) {
  char* out = sylk__malloc(sylk, a_len + 1 + b_len + 1);
  if (out == NULL) return NULL;
  memcpy(out, a, a_len);
  size_t n = a_len;
  if (b_len > 0) {
    if (n > 0 && out[n - 1] != '/' && b[0] != '/') out[n++] = '/';
    memcpy(out + n, b, b_len);
    n += b_len;
  }
  out[n] = '\0';
  return out;
}

sylk_errno_t sylk__resolve_path(const sylk_t* sylk, const sylk_fd_wrap_t* fd,
                                const char* path, size_t path_len,
                                char** resolved_path,
                                sylk_lookupflags_t flags) {
  *resolved_path = NULL;
  const char* nul = memchr(path, '\0', path_len);
  if (nul != NULL) path_len = (size_t)(nul - path);

  char* pending = NULL;
  sylk_errno_t err = guest_remainder(sylk, fd, path, path_len, &pending);
  if (err != SYLK_ESUCCESS) return err;

  /* The components taken so far, below the descriptor's host directory;
   * none of them is a link. */
  size_t real_len = strlen(fd->real_path);
  char* resolved = sylk__malloc(sylk, 1);
  if (resolved == NULL) {
    sylk__free(sylk, pending);
    return SYLK_ENOMEM;
  }
  resolved[0] = '\0';
  size_t resolved_len = 0;
  size_t pos = 0;
  int reads = 0;

  for (;;) {
    while (pending[pos] == '/') pos++;
    if (pending[pos] == '\0') break;
    const char* c = pending + pos;
    size_t c_len = strcspn(c, "/");
    size_t next = pos + c_len;
    if (c_len == 1 && c[0] == '.') {
      pos = next;
      continue;
    }
    if (c_len == 2 && c[0] == '.' && c[1] == '.') {
      if (resolved_len == 0) {
        err = SYLK_ENOTCAPABLE;
        goto done;
      }
      while (resolved_len > 0 && resolved[resolved_len - 1] != '/')
        resolved_len--;
      if (resolved_len > 0) resolved_len--;
      resolved[resolved_len] = '\0';
      pos = next;
      continue;
    }
    size_t rest = next;
    while (pending[rest] == '/' ||
           (pending[rest] == '.' &&
            (pending[rest + 1] == '/' || pending[rest + 1] == '\0')))
      rest++;
    const int last = pending[rest] == '\0';

    char* candidate_rel = join(sylk, resolved, resolved_len, c, c_len);
    if (candidate_rel == NULL) {
      err = SYLK_ENOMEM;
      goto done;
    }
    if (!last || (flags & SYLK_LOOKUP_SYMLINK_FOLLOW)) {
      char* candidate =
          join(sylk, fd->real_path, real_len, candidate_rel,
               strlen(candidate_rel));
      if (candidate == NULL) {
        sylk__free(sylk, candidate_rel);
        err = SYLK_ENOMEM;
        goto done;
      }
      uv_fs_t req;
      int r = uv_fs_readlink(NULL, &req, candidate, NULL);
      sylk__free(sylk, candidate);
      if (r == 0) {
        sylk__free(sylk, candidate_rel);
        if (++reads >= SYLK_MAX_SYMLINK_READS) {
          uv_fs_req_cleanup(&req);
          err = SYLK_ELOOP;
          goto done;
        }
        const char* target = req.ptr;
        size_t target_len = strlen(target);
        char* target_rest = NULL;
        if (target_len > 0 && target[0] == '/') {
          /* An absolute target is a guest path too: it starts again at the
           * descriptor's directory. */
          err = guest_remainder(sylk, fd, target, target_len, &target_rest);
          if (err != SYLK_ESUCCESS) {
            uv_fs_req_cleanup(&req);
            goto done;
          }
          resolved_len = 0;
          resolved[0] = '\0';
        } else {
          /* A relative one is resolved from the link's own directory. */
          target_rest = join(sylk, target, target_len, "", 0);
          if (target_rest == NULL) {
            uv_fs_req_cleanup(&req);
            err = SYLK_ENOMEM;
            goto done;
          }
        }
        uv_fs_req_cleanup(&req);
        char* grown = join(sylk, target_rest, strlen(target_rest),
                           pending + next, strlen(pending + next));
        sylk__free(sylk, target_rest);
        if (grown == NULL) {
          err = SYLK_ENOMEM;
          goto done;
        }
        sylk__free(sylk, pending);
        pending = grown;
        pos = 0;
        continue;
      }
      uv_fs_req_cleanup(&req);
      if (r != UV_EINVAL && r != UV_ENOENT && r != UV_ENOTDIR) {
        sylk__free(sylk, candidate_rel);
        err = sylk__translate_uv_error(r);
        goto done;
      }
    }
    sylk__free(sylk, resolved);
    resolved = candidate_rel;
    resolved_len = strlen(resolved);
    pos = next;
  }

  *resolved_path = join(sylk, fd->real_path, real_len, resolved, resolved_len);
  if (*resolved_path == NULL) err = SYLK_ENOMEM;
done:
  sylk__free(sylk, resolved);
  sylk__free(sylk, pending);
  return err;
}
