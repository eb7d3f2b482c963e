/* The floor of bench/fs/run.sh: the least work that gives each case's
 * result, timed inside the process; prints the seconds it took.
 *   fs_floor read FILE        malloc the file's size and read it all in
 *   fs_floor small DIR        read every file of DIR into memory of its own
 *   fs_floor copy FROM TO     copy in 64 KiB chunks, reading the next chunk
 *                             while the last one is written (libuv) */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <uv.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* The whole file into fresh memory; its size, or -1. */
static long read_all(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  char* data = malloc(st.st_size > 0 ? st.st_size : 1);
  long done = 0;
  while (done < st.st_size) {
    ssize_t n = read(fd, data + done, st.st_size - done);
    if (n <= 0) break;
    done += n;
  }
  close(fd);
  free(data);
  return done;
}

enum { kChunk = 64 * 1024 };
static uv_loop_t* loop;
static uv_file in_fd, out_fd;
static char chunks[2][kChunk];
static int reading = 0;          /* the chunk being read into */
static int64_t read_offset = 0, write_offset = 0;
static int pending = 0;          /* reads and writes in flight */
static ssize_t ready = -1;       /* bytes of the other chunk ready to write */
static uv_fs_t read_req, write_req;
static int writing = 0;

static void on_read(uv_fs_t* req);
static void on_write(uv_fs_t* req);

static void start_read(void) {
  uv_buf_t buf = uv_buf_init(chunks[reading], kChunk);
  pending++;
  uv_fs_read(loop, &read_req, in_fd, &buf, 1, read_offset, on_read);
}

static void start_write(int chunk, ssize_t n) {
  uv_buf_t buf = uv_buf_init(chunks[chunk], (unsigned)n);
  writing = 1;
  pending++;
  uv_fs_write(loop, &write_req, out_fd, &buf, 1, write_offset, on_write);
  write_offset += n;
}

/* A chunk read: write it as soon as the previous write is done, and read
 * the next one into the other chunk meanwhile. */
static void on_read(uv_fs_t* req) {
  ssize_t n = req->result;
  uv_fs_req_cleanup(req);
  pending--;
  if (n < 0) exit(1);
  if (n == 0) return;
  read_offset += n;
  if (writing) {
    ready = n;  /* on_write starts it */
    return;
  }
  int chunk = reading;
  reading ^= 1;
  start_write(chunk, n);
  start_read();
}

static void on_write(uv_fs_t* req) {
  if (req->result < 0) exit(1);
  uv_fs_req_cleanup(req);
  pending--;
  writing = 0;
  if (ready > 0) {
    ssize_t n = ready;
    ready = -1;
    int chunk = reading;
    reading ^= 1;
    start_write(chunk, n);
    start_read();
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  double start = now();
  if (strcmp(argv[1], "read") == 0) {
    if (read_all(argv[2]) < 0) return 1;
  } else if (strcmp(argv[1], "small") == 0) {
    DIR* dir = opendir(argv[2]);
    if (dir == NULL) return 1;
    char path[4096];
    for (struct dirent* e; (e = readdir(dir)) != NULL;) {
      if (e->d_name[0] == '.') continue;
      snprintf(path, sizeof(path), "%s/%s", argv[2], e->d_name);
      if (read_all(path) < 0) return 1;
    }
    closedir(dir);
  } else if (strcmp(argv[1], "copy") == 0 && argc > 3) {
    loop = uv_default_loop();
    in_fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    out_fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in_fd < 0 || out_fd < 0) return 1;
    start_read();
    uv_run(loop, UV_RUN_DEFAULT);
    close(in_fd);
    close(out_fd);
  } else {
    return 2;
  }
  printf("%.6f\n", now() - start);
  return 0;
}
