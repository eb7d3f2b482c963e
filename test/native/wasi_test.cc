// sylk on its own: the lexical rules and the sandbox, the mappings, the
// descriptor table and rights, and the path calls against a real tree with
// links that try to leave it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../../wasi/src/internal.h"
#include "gtest/gtest.h"
#include "sylk.h"

namespace {

std::string Normalize(const std::string& in) {
  std::vector<char> out(in.size() + 2);
  EXPECT_EQ(sylk__normalize_path(in.data(), in.size(), out.data(), out.size()),
            SYLK_ESUCCESS);
  return out.data();
}

TEST(SylkPaths, Normalization) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},           {"a/", "a"},           {"//a//b//", "/a/b"},
      {"./a", "a"},        {"a/..", "."},         {"a/../..", ".."},
      {".a/..", "."},      {"x/../../y", "../y"}, {"../../a", "../../a"},
      {"/..", "/"},        {"/../a", "/a"},       {"/a/b/../c", "/a/c"},
      {"/a/../../b", "/b"}, {"a/b/c/../../d", "a/d"}, {"/", "/"},
      {"..", ".."},        {"../..", "../.."},    {"/a/", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalize(c.in), c.out) << c.in;
  char small[2];
  EXPECT_EQ(sylk__normalize_path("abc", 3, small, sizeof(small)),
            SYLK_ENOBUFS);
}

TEST(SylkPaths, SandboxNeedsASeparatorAfterTheName) {
  const struct {
    const char* path;
    const char* dir;
    bool inside;
  } cases[] = {
      {"/sandbox", "/sandbox", true},   {"/sandbox/x", "/sandbox", true},
      {"/sandboxes/x", "/sandbox", false}, {"/x", "/sandbox", false},
      {"/x", "/", true},                {"x", ".", true},
      {"..", ".", false},               {"../x", ".", false},
      {"sandbox/x", "sandbox", true},   {"sandboxes", "sandbox", false},
      {"/sandbox/x", "sandbox", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sylk__is_path_sandboxed(c.path, strlen(c.path), c.dir,
                                      strlen(c.dir)) != 0,
              c.inside)
        << c.path << " in " << c.dir;
  }
}

TEST(SylkMaps, ErrorsSignalsAndNames) {
  const struct {
    int uv;
    sylk_errno_t wasi;
  } errors[] = {{0, SYLK_ESUCCESS},        {UV_ENOENT, SYLK_ENOENT},
                {UV_EACCES, SYLK_EACCES},  {UV_ELOOP, SYLK_ELOOP},
                {UV_ECANCELED, SYLK_ECANCELED}, {UV_EOF, SYLK_ENOSYS},
                {UV_ENOTTY, SYLK_ENOSYS},  {28, 28},
                {UV_EXDEV, SYLK_EXDEV},    {UV_ENOTEMPTY, SYLK_ENOTEMPTY}};
  for (const auto& e : errors)
    EXPECT_EQ(sylk__translate_uv_error(e.uv), e.wasi) << e.uv;

  EXPECT_EQ(sylk__translate_to_uv_signal(0), -1);
  EXPECT_EQ(sylk__translate_to_uv_signal(26), -1);
  EXPECT_EQ(sylk__translate_to_uv_signal(31), -1);
  EXPECT_EQ(sylk__translate_to_uv_signal(16), SIGCHLD);
  EXPECT_EQ(sylk__translate_to_uv_signal(30), SIGSYS);
  EXPECT_EQ(sylk__translate_to_uv_signal(15), SIGTERM);

  EXPECT_STREQ(sylk_embedder_err_code_to_string(8), "SYLK_EBADF");
  EXPECT_STREQ(sylk_embedder_err_code_to_string(76), "SYLK_ENOTCAPABLE");
  EXPECT_STREQ(sylk_embedder_err_code_to_string(77), "SYLK_UNKNOWN_ERROR");
  EXPECT_STREQ(sylk_embedder_err_code_to_string(65535), "SYLK_UNKNOWN_ERROR");

  uv_timespec_t ts = {1, 5};
  EXPECT_EQ(sylk__timespec_to_timestamp(&ts), 1000000005u);
}

TEST(SylkSerdes, LayoutsAndBounds) {
  unsigned char mem[128];
  memset(mem, 0xAA, sizeof(mem));
  sylk_fdstat_t stat = {SYLK_FILETYPE_REGULAR_FILE, 0, 0x8E001FF, 0};
  sylk_serdes_write_fdstat_t(mem, 100, &stat);
  const unsigned char rights[] = {0xFF, 0x01, 0xE0, 0x08, 0, 0, 0, 0};
  EXPECT_EQ(mem[100], 4);
  EXPECT_EQ(mem[101], 0xAA);  // padding is left alone
  EXPECT_EQ(mem[102], 0);
  EXPECT_EQ(mem[104], 0xAA);
  EXPECT_EQ(memcmp(mem + 108, rights, 8), 0);

  EXPECT_TRUE(sylk_serdes_check_array_bounds(0, 16, 8, 2));
  EXPECT_FALSE(sylk_serdes_check_array_bounds(0, 16, 8, 3));
  EXPECT_FALSE(sylk_serdes_check_array_bounds(0, 16, 8, UINT64_MAX / 4));
  EXPECT_FALSE(sylk_serdes_check_bounds(16, 16, 0));
  EXPECT_TRUE(sylk_serdes_check_bounds(15, 16, 1));

  // An iovec whose buffer starts at the end of memory is refused even
  // when empty.
  sylk_serdes_write_uint32_t(mem, 0, sizeof(mem));
  sylk_serdes_write_uint32_t(mem, 4, 0);
  sylk_iovec_t iov;
  EXPECT_EQ(sylk_serdes_read_iovec_t(mem, sizeof(mem), 0, &iov),
            SYLK_EOVERFLOW);
  sylk_serdes_write_uint32_t(mem, 0, sizeof(mem) - 1);
  sylk_serdes_write_uint32_t(mem, 4, 1);
  EXPECT_EQ(sylk_serdes_read_iovec_t(mem, sizeof(mem), 0, &iov),
            SYLK_ESUCCESS);

  sylk_subscription_t sub = {};
  sub.type = SYLK_EVENTTYPE_CLOCK;
  sub.userdata = 7;
  sub.u.clock = {1, 2, 3, 1};
  sylk_serdes_write_subscription_t(mem, 0, &sub);
  sylk_subscription_t back = {};
  sylk_serdes_read_subscription_t(mem, 0, &back);
  EXPECT_EQ(back.userdata, 7u);
  EXPECT_EQ(back.u.clock.timeout, 2u);
  EXPECT_EQ(back.u.clock.precision, 3u);
  EXPECT_EQ(back.u.clock.flags, 1);
}

// A tree for each test:
//   root/               the preopen, mapped as /sandbox
//     d/l -> b          a relative link, resolved from d
//     d/b               the file it names
//     up -> ..          leads out of the preopen
//     abs -> /sandbox/d absolute, inside
//     host -> <outside> a host path outside
//     f                 a regular file
//   outside/secret      must never be reached
class SylkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sylk-test-XXXXXX";
    base_ = mkdtemp(tmpl);
    root_ = base_ + "/root";
    outside_ = base_ + "/outside";
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/d").c_str(), 0755), 0);
    Write(root_ + "/d/b", "in d");
    Write(root_ + "/b", "at the top");
    Write(root_ + "/f", "file");
    Write(outside_ + "/secret", "secret");
    ASSERT_EQ(symlink("b", (root_ + "/d/l").c_str()), 0);
    ASSERT_EQ(symlink("..", (root_ + "/up").c_str()), 0);
    ASSERT_EQ(symlink("/sandbox/d", (root_ + "/abs").c_str()), 0);
    ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/host").c_str()), 0);

    sylk_options_t options;
    sylk_options_init(&options);
    sylk_preopen_t preopen = {"/sandbox", root_.c_str()};
    options.preopenc = 1;
    options.preopens = &preopen;
    ASSERT_EQ(sylk_init(&sylk_, &options), SYLK_ESUCCESS);
  }

  void TearDown() override {
    sylk_destroy(&sylk_);
    std::string cmd = "rm -rf '" + base_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }

  sylk_errno_t Resolve(const std::string& path, std::string* out,
                       sylk_lookupflags_t flags = 0) {
    sylk_fd_wrap_t* wrap;
    EXPECT_EQ(sylk_fd_table_get(sylk_.fds, 3, &wrap, 0, 0), SYLK_ESUCCESS);
    char* resolved = nullptr;
    sylk_errno_t err = sylk__resolve_path(&sylk_, wrap, path.data(),
                                          path.size(), &resolved, flags);
    uv_mutex_unlock(&wrap->mutex);
    if (resolved != nullptr) {
      *out = resolved;
      sylk__free(&sylk_, resolved);
    }
    return err;
  }

  sylk_errno_t Open(const std::string& path, sylk_fd_t* fd,
                    sylk_lookupflags_t flags = SYLK_LOOKUP_SYMLINK_FOLLOW,
                    sylk_oflags_t oflags = 0,
                    sylk_rights_t rights = SYLK_RIGHT_FD_READ,
                    sylk_rights_t inheriting = 0) {
    return sylk_path_open(&sylk_, 3, flags, path.data(), path.size(), oflags,
                          rights, inheriting, 0, fd);
  }

  std::string base_;
  std::string root_;
  std::string outside_;
  sylk_t sylk_{};
};

TEST_F(SylkTree, Resolution) {
  const struct {
    const char* path;
    sylk_lookupflags_t flags;
    sylk_errno_t err;
    const char* host;  // below root_, when err is 0
  } cases[] = {
      {"x/../y", 0, SYLK_ESUCCESS, "/y"},
      {"", 0, SYLK_ESUCCESS, ""},
      {".", 0, SYLK_ESUCCESS, ""},
      {"/sandbox/x", 0, SYLK_ESUCCESS, "/x"},
      {"/sandboxes/x", 0, SYLK_ENOTCAPABLE, nullptr},
      {"../x", 0, SYLK_ENOTCAPABLE, nullptr},
      {"a/../../x", 0, SYLK_ENOTCAPABLE, nullptr},
      {"/x", 0, SYLK_ENOTCAPABLE, nullptr},
      {"/sandbox/../etc", 0, SYLK_ENOTCAPABLE, nullptr},
      // A relative target is read from the link's own directory.
      {"d/l", SYLK_LOOKUP_SYMLINK_FOLLOW, SYLK_ESUCCESS, "/d/b"},
      // Without follow, a final link is the link itself.
      {"d/l", 0, SYLK_ESUCCESS, "/d/l"},
      // Links in the middle are always resolved, and checked.
      {"up/outside/secret", 0, SYLK_ENOTCAPABLE, nullptr},
      {"up", SYLK_LOOKUP_SYMLINK_FOLLOW, SYLK_ENOTCAPABLE, nullptr},
      {"host/secret", 0, SYLK_ENOTCAPABLE, nullptr},
      {"abs/b", 0, SYLK_ESUCCESS, "/d/b"},
      {"abs/l", SYLK_LOOKUP_SYMLINK_FOLLOW, SYLK_ESUCCESS, "/d/b"},
  };
  for (const auto& c : cases) {
    std::string host;
    ASSERT_EQ(Resolve(c.path, &host, c.flags), c.err) << c.path;
    if (c.err == SYLK_ESUCCESS) EXPECT_EQ(host, root_ + c.host) << c.path;
  }
}

TEST_F(SylkTree, LinkChainsAndDanglingLinks) {
  // 31 links are followed, the 32nd reading gives ELOOP.
  for (int i = 1; i <= 32; i++) {
    std::string target = i == 1 ? "f" : "c" + std::to_string(i - 1);
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/c" + std::to_string(i)).c_str()), 0);
  }
  std::string host;
  EXPECT_EQ(Resolve("c31", &host, SYLK_LOOKUP_SYMLINK_FOLLOW), SYLK_ESUCCESS);
  EXPECT_EQ(host, root_ + "/f");
  EXPECT_EQ(Resolve("c32", &host, SYLK_LOOKUP_SYMLINK_FOLLOW), SYLK_ELOOP);

  ASSERT_EQ(symlink("missing", (root_ + "/dangling").c_str()), 0);
  EXPECT_EQ(Resolve("dangling", &host, SYLK_LOOKUP_SYMLINK_FOLLOW),
            SYLK_ESUCCESS);
  EXPECT_EQ(host, root_ + "/missing");
}

TEST_F(SylkTree, NothingOutsideIsTouched) {
  // A guest-made link to the host's file, then every path call through it.
  const std::string secret = outside_ + "/secret";
  const char* link = "sneaky";
  ASSERT_EQ(sylk_path_symlink(&sylk_, secret.data(), secret.size(), 3, link,
                              strlen(link)),
            SYLK_ESUCCESS);
  ASSERT_EQ(sylk_path_symlink(&sylk_, "../outside", 10, 3, "dir", 3),
            SYLK_ESUCCESS);
  sylk_fd_t fd;
  EXPECT_EQ(Open(link, &fd), SYLK_ENOTCAPABLE);
  EXPECT_EQ(Open("dir/secret", &fd), SYLK_ENOTCAPABLE);
  EXPECT_EQ(Open("dir/new", &fd, 0, SYLK_O_CREAT,
                 SYLK_RIGHT_FD_READ | SYLK_RIGHT_FD_WRITE),
            SYLK_ENOTCAPABLE);
  // Not followed: the open itself refuses the link.
  EXPECT_EQ(Open(link, &fd, 0, SYLK_O_TRUNC,
                 SYLK_RIGHT_FD_WRITE | SYLK_RIGHT_FD_READ),
            SYLK_ELOOP);
  EXPECT_EQ(sylk_path_unlink_file(&sylk_, 3, "dir/secret", 10),
            SYLK_ENOTCAPABLE);
  EXPECT_EQ(sylk_path_rename(&sylk_, 3, "dir/secret", 10, 3, "x", 1),
            SYLK_ENOTCAPABLE);
  EXPECT_EQ(sylk_path_create_directory(&sylk_, 3, "dir/made", 8),
            SYLK_ENOTCAPABLE);
  EXPECT_EQ(sylk_path_link(&sylk_, 3, SYLK_LOOKUP_SYMLINK_FOLLOW, link,
                           strlen(link), 3, "hard", 4),
            SYLK_ENOTCAPABLE);
  sylk_filestat_t st;
  EXPECT_EQ(sylk_path_filestat_get(&sylk_, 3, SYLK_LOOKUP_SYMLINK_FOLLOW,
                                   link, strlen(link), &st),
            SYLK_ENOTCAPABLE);
  EXPECT_EQ(sylk_path_filestat_set_times(&sylk_, 3, SYLK_LOOKUP_SYMLINK_FOLLOW,
                                         "dir/secret", 10, 0, 0,
                                         SYLK_FILESTAT_SET_MTIM),
            SYLK_ENOTCAPABLE);

  std::ifstream in(secret);
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "secret");
  struct stat host_stat;
  EXPECT_NE(stat((outside_ + "/made").c_str(), &host_stat), 0);
  EXPECT_NE(stat((outside_ + "/new").c_str(), &host_stat), 0);
}

TEST_F(SylkTree, OpenRightsAndDescriptors) {
  sylk_fd_t fd;
  ASSERT_EQ(Open("f", &fd, 0, 0, SYLK_RIGHT_FD_READ | SYLK_RIGHT_FD_WRITE),
            SYLK_ESUCCESS);
  EXPECT_EQ(fd, 4u);
  sylk_fdstat_t st;
  ASSERT_EQ(sylk_fd_fdstat_get(&sylk_, fd, &st), SYLK_ESUCCESS);
  EXPECT_EQ(st.fs_filetype, SYLK_FILETYPE_REGULAR_FILE);
  EXPECT_EQ(st.fs_rights_base, SYLK_RIGHT_FD_READ | SYLK_RIGHT_FD_WRITE);
  EXPECT_EQ(st.fs_rights_inheriting, 0u);

  // Rights can be dropped, never added.
  EXPECT_EQ(sylk_fd_fdstat_set_rights(&sylk_, fd, SYLK_RIGHT_FD_SEEK, 0),
            SYLK_ENOTCAPABLE);
  EXPECT_EQ(sylk_fd_fdstat_set_rights(&sylk_, fd, SYLK_RIGHT_FD_READ, 0),
            SYLK_ESUCCESS);
  sylk_ciovec_t iov = {"x", 1};
  sylk_size_t n;
  EXPECT_EQ(sylk_fd_write(&sylk_, fd, &iov, 1, &n), SYLK_ENOTCAPABLE);
  // An empty list is a success with nothing moved.
  EXPECT_EQ(sylk_fd_read(&sylk_, fd, nullptr, 0, &n), SYLK_ESUCCESS);
  EXPECT_EQ(n, 0u);

  sylk_filesize_t pos;
  EXPECT_EQ(sylk_fd_seek(&sylk_, fd, 0, 3, &pos), SYLK_ENOTCAPABLE);
  EXPECT_EQ(sylk_fd_close(&sylk_, fd), SYLK_ESUCCESS);
  EXPECT_EQ(sylk_fd_close(&sylk_, fd), SYLK_EBADF);

  ASSERT_EQ(Open("f", &fd, 0, 0, SYLK_RIGHT_FD_READ | SYLK_RIGHT_FD_SEEK),
            SYLK_ESUCCESS);
  EXPECT_EQ(fd, 4u);  // the lowest free number again
  EXPECT_EQ(sylk_fd_seek(&sylk_, fd, 0, 3, &pos), SYLK_EINVAL);
  EXPECT_EQ(sylk_fd_seek(&sylk_, fd, 0, SYLK_WHENCE_END, &pos), SYLK_ESUCCESS);
  EXPECT_EQ(pos, 4u);

  EXPECT_EQ(Open("f", &fd, 0, SYLK_O_DIRECTORY), SYLK_ENOTDIR);
  // A directory lacking PATH_CREATE_FILE refuses a create without touching
  // the host.
  sylk_fd_t dir;
  ASSERT_EQ(Open("d", &dir, 0, SYLK_O_DIRECTORY,
                 SYLK_RIGHT_FD_READDIR | SYLK_RIGHT_PATH_OPEN),
            SYLK_ESUCCESS);
  EXPECT_EQ(sylk_path_open(&sylk_, dir, 0, "new", 3, SYLK_O_CREAT,
                           SYLK_RIGHT_FD_READ, 0, 0, &fd),
            SYLK_ENOTCAPABLE);
  struct stat host_stat;
  EXPECT_NE(stat((root_ + "/d/new").c_str(), &host_stat), 0);

  // Renumbering onto a free number fails; onto an open one closes it.
  EXPECT_EQ(sylk_fd_renumber(&sylk_, dir, 9), SYLK_EBADF);
  EXPECT_EQ(sylk_fd_renumber(&sylk_, dir, 4), SYLK_ESUCCESS);
  EXPECT_EQ(sylk_fd_close(&sylk_, dir), SYLK_EBADF);

  sylk_prestat_t prestat;
  EXPECT_EQ(sylk_fd_prestat_get(&sylk_, 4, &prestat), SYLK_EINVAL);
  char name[16];
  EXPECT_EQ(sylk_fd_prestat_dir_name(&sylk_, 4, name, sizeof(name)),
            SYLK_EBADF);
  ASSERT_EQ(sylk_fd_prestat_get(&sylk_, 3, &prestat), SYLK_ESUCCESS);
  EXPECT_EQ(prestat.u.dir.pr_name_len, 9u);
  EXPECT_EQ(sylk_fd_prestat_dir_name(&sylk_, 3, name, 8), SYLK_ENOBUFS);
}

// Each call against a descriptor that has every right but the one it needs:
// ENOTCAPABLE, and with that right it gets past the check.
TEST_F(SylkTree, EachCallNeedsItsRight) {
  using Op = std::function<sylk_errno_t(sylk_t*, sylk_fd_t)>;
  char buf[64];
  sylk_size_t n;
  sylk_filesize_t pos;
  sylk_filestat_t st;
  sylk_fd_t out;
  sylk_iovec_t iov = {buf, 1};
  sylk_ciovec_t ciov = {"x", 1};
  const struct {
    const char* name;
    bool on_dir;
    sylk_rights_t right;
    Op op;
  } cases[] = {
      {"fd_advise", false, SYLK_RIGHT_FD_ADVISE,
       [](sylk_t* s, sylk_fd_t fd) { return sylk_fd_advise(s, fd, 0, 0, 0); }},
      {"fd_allocate", false, SYLK_RIGHT_FD_ALLOCATE,
       [](sylk_t* s, sylk_fd_t fd) { return sylk_fd_allocate(s, fd, 0, 1); }},
      {"fd_datasync", false, SYLK_RIGHT_FD_DATASYNC, sylk_fd_datasync},
      {"fd_sync", false, SYLK_RIGHT_FD_SYNC, sylk_fd_sync},
      {"fd_fdstat_set_flags", false, SYLK_RIGHT_FD_FDSTAT_SET_FLAGS,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_fdstat_set_flags(s, fd, 0);
       }},
      {"fd_filestat_get", false, SYLK_RIGHT_FD_FILESTAT_GET,
       [&](sylk_t* s, sylk_fd_t fd) { return sylk_fd_filestat_get(s, fd, &st); }},
      {"fd_filestat_set_size", false, SYLK_RIGHT_FD_FILESTAT_SET_SIZE,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_filestat_set_size(s, fd, 4);
       }},
      {"fd_filestat_set_times", false, SYLK_RIGHT_FD_FILESTAT_SET_TIMES,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_filestat_set_times(s, fd, 0, 0, 0);
       }},
      {"fd_read", false, SYLK_RIGHT_FD_READ,
       [&](sylk_t* s, sylk_fd_t fd) { return sylk_fd_read(s, fd, &iov, 1, &n); }},
      {"fd_pread", false, SYLK_RIGHT_FD_SEEK,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_pread(s, fd, &iov, 1, 0, &n);
       }},
      {"fd_write", false, SYLK_RIGHT_FD_WRITE,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_write(s, fd, &ciov, 1, &n);
       }},
      {"fd_pwrite", false, SYLK_RIGHT_FD_SEEK,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_pwrite(s, fd, &ciov, 1, 0, &n);
       }},
      {"fd_seek", false, SYLK_RIGHT_FD_SEEK,
       [&](sylk_t* s, sylk_fd_t fd) { return sylk_fd_seek(s, fd, 0, 0, &pos); }},
      {"fd_tell", false, SYLK_RIGHT_FD_TELL,
       [&](sylk_t* s, sylk_fd_t fd) { return sylk_fd_tell(s, fd, &pos); }},
      {"fd_readdir", true, SYLK_RIGHT_FD_READDIR,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_fd_readdir(s, fd, buf, sizeof(buf), 0, &n);
       }},
      {"path_create_directory", true, SYLK_RIGHT_PATH_CREATE_DIRECTORY,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_create_directory(s, fd, "m", 1);
       }},
      {"path_filestat_get", true, SYLK_RIGHT_PATH_FILESTAT_GET,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_filestat_get(s, fd, 0, "b", 1, &st);
       }},
      {"path_filestat_set_times", true, SYLK_RIGHT_PATH_FILESTAT_SET_TIMES,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_filestat_set_times(s, fd, 0, "b", 1, 0, 0, 0);
       }},
      {"path_link source", true, SYLK_RIGHT_PATH_LINK_SOURCE,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_link(s, fd, 0, "b", 1, fd, "h", 1);
       }},
      {"path_link target", true, SYLK_RIGHT_PATH_LINK_TARGET,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_link(s, fd, 0, "b", 1, fd, "h2", 2);
       }},
      {"path_open", true, SYLK_RIGHT_PATH_OPEN,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_open(s, fd, 0, "b", 1, 0, SYLK_RIGHT_FD_READ, 0, 0,
                               &out);
       }},
      {"path_open create", true, SYLK_RIGHT_PATH_CREATE_FILE,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_open(s, fd, 0, "c", 1, SYLK_O_CREAT,
                               SYLK_RIGHT_FD_READ, 0, 0, &out);
       }},
      {"path_open truncate", true, SYLK_RIGHT_PATH_FILESTAT_SET_SIZE,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_open(s, fd, 0, "b", 1, SYLK_O_TRUNC,
                               SYLK_RIGHT_FD_WRITE, 0, 0, &out);
       }},
      {"path_readlink", true, SYLK_RIGHT_PATH_READLINK,
       [&](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_readlink(s, fd, "l", 1, buf, sizeof(buf), &n);
       }},
      {"path_remove_directory", true, SYLK_RIGHT_PATH_REMOVE_DIRECTORY,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_remove_directory(s, fd, "m", 1);
       }},
      {"path_rename source", true, SYLK_RIGHT_PATH_RENAME_SOURCE,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_rename(s, fd, "h", 1, fd, "r", 1);
       }},
      {"path_rename target", true, SYLK_RIGHT_PATH_RENAME_TARGET,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_rename(s, fd, "r", 1, fd, "h", 1);
       }},
      {"path_symlink", true, SYLK_RIGHT_PATH_SYMLINK,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_symlink(s, "b", 1, fd, "s", 1);
       }},
      {"path_unlink_file", true, SYLK_RIGHT_PATH_UNLINK_FILE,
       [](sylk_t* s, sylk_fd_t fd) {
         return sylk_path_unlink_file(s, fd, "s", 1);
       }},
  };
  for (const auto& c : cases) {
    sylk_fd_t fd;
    ASSERT_EQ(c.on_dir ? Open("d", &fd, 0, SYLK_O_DIRECTORY,
                              SYLK_RIGHTS_DIRECTORY_BASE,
                              SYLK_RIGHTS_DIRECTORY_INHERITING)
                       : Open("f", &fd, 0, 0, SYLK_RIGHTS_REGULAR_FILE_BASE),
              SYLK_ESUCCESS)
        << c.name;
    sylk_fdstat_t stat;
    ASSERT_EQ(sylk_fd_fdstat_get(&sylk_, fd, &stat), SYLK_ESUCCESS);
    ASSERT_EQ(sylk_fd_fdstat_set_rights(&sylk_, fd,
                                        stat.fs_rights_base & ~c.right,
                                        stat.fs_rights_inheriting),
              SYLK_ESUCCESS);
    EXPECT_EQ(c.op(&sylk_, fd), SYLK_ENOTCAPABLE) << c.name;
    ASSERT_EQ(sylk_fd_close(&sylk_, fd), SYLK_ESUCCESS);

    ASSERT_EQ(c.on_dir ? Open("d", &fd, 0, SYLK_O_DIRECTORY,
                              SYLK_RIGHTS_DIRECTORY_BASE,
                              SYLK_RIGHTS_DIRECTORY_INHERITING)
                       : Open("f", &fd, 0, 0, SYLK_RIGHTS_REGULAR_FILE_BASE),
              SYLK_ESUCCESS);
    EXPECT_EQ(c.op(&sylk_, fd), SYLK_ESUCCESS) << c.name;
    ASSERT_EQ(sylk_fd_close(&sylk_, fd), SYLK_ESUCCESS);
    for (sylk_fd_t extra = 5; extra < 8; extra++) sylk_fd_close(&sylk_, extra);
  }
}

// A regular file cannot be watched by the kernel's poller; like poll(2),
// the call reports it ready at once rather than failing.
TEST_F(SylkTree, PollOfARegularFileIsReady) {
  sylk_fd_t fd;
  ASSERT_EQ(Open("f", &fd, 0, 0,
                 SYLK_RIGHT_FD_READ | SYLK_RIGHT_POLL_FD_READWRITE),
            SYLK_ESUCCESS);
  sylk_subscription_t subs[3] = {};
  subs[0].type = SYLK_EVENTTYPE_FD_READ;
  subs[0].userdata = 1;
  subs[0].u.fd_readwrite.fd = fd;
  subs[1] = subs[0];
  subs[1].userdata = 2;
  subs[2].type = SYLK_EVENTTYPE_CLOCK;
  subs[2].userdata = 3;
  subs[2].u.clock.timeout = 10ull * 1000000000ull;
  sylk_event_t events[3];
  sylk_size_t n;
  const uint64_t start = uv_hrtime();
  ASSERT_EQ(sylk_poll_oneoff(&sylk_, subs, events, 3, &n), SYLK_ESUCCESS);
  EXPECT_LT(uv_hrtime() - start, 5ull * 1000000000ull);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(events[0].userdata, 1u);
  EXPECT_EQ(events[1].userdata, 2u);
  EXPECT_EQ(events[0].error, SYLK_ESUCCESS);
}

// An open directory is listed through its descriptor: replacing its path
// by a link to the outside afterwards changes nothing.
TEST_F(SylkTree, ReaddirFollowsTheDescriptorNotThePath) {
  sylk_fd_t dir;
  ASSERT_EQ(Open("d", &dir, 0, SYLK_O_DIRECTORY, SYLK_RIGHT_FD_READDIR),
            SYLK_ESUCCESS);
  ASSERT_EQ(rename((root_ + "/d").c_str(), (root_ + "/moved").c_str()), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/d").c_str()), 0);
  char buf[256];
  sylk_size_t used;
  ASSERT_EQ(sylk_fd_readdir(&sylk_, dir, buf, sizeof(buf), 0, &used),
            SYLK_ESUCCESS);
  std::string listing(buf, used);
  EXPECT_EQ(used, 2 * 24u + 2);
  EXPECT_EQ(listing.find("secret"), std::string::npos);
}

TEST_F(SylkTree, ReaddirReadlinkAndTimes) {
  char buf[256];
  sylk_size_t used;
  sylk_fd_t dir;
  ASSERT_EQ(Open("d", &dir, 0, SYLK_O_DIRECTORY, SYLK_RIGHT_FD_READDIR),
            SYLK_ESUCCESS);
  ASSERT_EQ(sylk_fd_readdir(&sylk_, dir, buf, sizeof(buf), 0, &used),
            SYLK_ESUCCESS);
  EXPECT_EQ(used, 2 * 24u + 2);  // "b" and "l"
  // No room for one header: the buffer counts as full and holds nothing.
  memset(buf, 0x55, sizeof(buf));
  ASSERT_EQ(sylk_fd_readdir(&sylk_, dir, buf, 23, 0, &used), SYLK_ESUCCESS);
  EXPECT_EQ(used, 23u);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x55);

  ASSERT_EQ(sylk_path_symlink(&sylk_, "abcde", 5, 3, "five", 4),
            SYLK_ESUCCESS);
  EXPECT_EQ(sylk_path_readlink(&sylk_, 3, "five", 4, buf, 5, &used),
            SYLK_ENOBUFS);
  ASSERT_EQ(sylk_path_readlink(&sylk_, 3, "five", 4, buf, 6, &used),
            SYLK_ESUCCESS);
  EXPECT_EQ(used, 6u);
  EXPECT_STREQ(buf, "abcde");

  // Sub-second times are kept.
  const sylk_timestamp_t t = 1600000000123456789ull;
  ASSERT_EQ(sylk_path_filestat_set_times(&sylk_, 3, 0, "f", 1, t, t,
                                         SYLK_FILESTAT_SET_ATIM |
                                             SYLK_FILESTAT_SET_MTIM),
            SYLK_ESUCCESS);
  sylk_filestat_t st;
  ASSERT_EQ(sylk_path_filestat_get(&sylk_, 3, 0, "f", 1, &st), SYLK_ESUCCESS);
  EXPECT_EQ(st.st_mtim, t);
  EXPECT_EQ(st.st_atim, t);
  EXPECT_EQ(st.st_size, 4u);
  EXPECT_EQ(sylk_fd_filestat_set_times(&sylk_, 99, 0, 0, 16), SYLK_EINVAL);
}

TEST(SylkInit, DefaultsPreopensAndFailures) {
  sylk_t sylk{};
  sylk_options_t options;
  sylk_options_init(&options);
  EXPECT_EQ(options.fd_table_size, 3u);
  EXPECT_EQ(options.err, 2);
  sylk_options_init(nullptr);

  const char* argv[] = {"a", "bc"};
  const char* envp[] = {nullptr};
  options.argc = 2;
  options.argv = argv;
  options.envp = envp;
  ASSERT_EQ(sylk_init(&sylk, &options), SYLK_ESUCCESS);
  sylk_size_t argc, size;
  ASSERT_EQ(sylk_args_sizes_get(&sylk, &argc, &size), SYLK_ESUCCESS);
  EXPECT_EQ(argc, 2u);
  EXPECT_EQ(size, 5u);
  char* ptrs[2];
  char buf[5];
  ASSERT_EQ(sylk_args_get(&sylk, ptrs, buf), SYLK_ESUCCESS);
  EXPECT_EQ(memcmp(buf, "a\0bc\0", 5), 0);
  EXPECT_EQ(ptrs[1], buf + 2);
  ASSERT_EQ(sylk_environ_sizes_get(&sylk, &argc, &size), SYLK_ESUCCESS);
  EXPECT_EQ(argc, 0u);
  EXPECT_EQ(sylk_environ_get(&sylk, ptrs, buf), SYLK_ESUCCESS);
  sylk_destroy(&sylk);

  // A preopen that is a file fails and leaves the instance empty, with no
  // descriptor left open.
  int before = open("/dev/null", O_RDONLY);
  close(before);
  sylk_preopen_t file = {"/x", "/etc/hostname"};
  sylk_options_init(&options);
  options.preopenc = 1;
  options.preopens = &file;
  EXPECT_EQ(sylk_init(&sylk, &options), SYLK_ENOTDIR);
  EXPECT_EQ(sylk.fds, nullptr);
  EXPECT_EQ(sylk.argv, nullptr);
  int after = open("/dev/null", O_RDONLY);
  close(after);
  EXPECT_EQ(after, before);

  sylk_preopen_t missing = {"/x", "/nonexistent/dir"};
  options.preopens = &missing;
  EXPECT_EQ(sylk_init(&sylk, &options), SYLK_ENOENT);
  options.fd_table_size = 0;
  EXPECT_EQ(sylk_init(&sylk, &options), SYLK_EINVAL);
  EXPECT_EQ(sylk_init(nullptr, &options), SYLK_EINVAL);

  // Two preopens take 3 and 4; destroy closes them but never the host's
  // standard descriptors.
  sylk_preopen_t two[] = {{"/a", "/tmp"}, {"/b", "/"}};
  sylk_options_init(&options);
  options.preopenc = 2;
  options.preopens = two;
  ASSERT_EQ(sylk_init(&sylk, &options), SYLK_ESUCCESS);
  sylk_prestat_t prestat;
  EXPECT_EQ(sylk_fd_prestat_get(&sylk, 4, &prestat), SYLK_ESUCCESS);
  EXPECT_EQ(sylk_fd_close(&sylk, 2), SYLK_ESUCCESS);
  sylk_destroy(&sylk);
  EXPECT_NE(fcntl(2, F_GETFD), -1);
  int last = open("/dev/null", O_RDONLY);
  close(last);
  EXPECT_EQ(last, before);
}

TEST(SylkCalls, ClocksPollAndRest) {
  sylk_t sylk{};
  sylk_options_t options;
  sylk_options_init(&options);
  ASSERT_EQ(sylk_init(&sylk, &options), SYLK_ESUCCESS);
  sylk_timestamp_t value;
  EXPECT_EQ(sylk_clock_res_get(&sylk, SYLK_CLOCK_MONOTONIC, &value),
            SYLK_ESUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(sylk_clock_res_get(&sylk, 4, &value), SYLK_EINVAL);
  EXPECT_EQ(sylk_clock_time_get(&sylk, SYLK_CLOCK_REALTIME, 0, &value),
            SYLK_ESUCCESS);
  EXPECT_GT(value, 1600000000ull * 1000000000ull);
  EXPECT_EQ(sylk_proc_raise(&sylk, 26), SYLK_ENOSYS);
  size_t len = 0;
  EXPECT_EQ(sylk_sock_send(nullptr, 0, nullptr, 0, 0, nullptr), SYLK_ENOTSUP);
  (void)len;

  // Two clocks: one event, the nearer one's.
  sylk_subscription_t subs[3] = {};
  sylk_event_t events[3];
  sylk_size_t n;
  subs[0].type = SYLK_EVENTTYPE_CLOCK;
  subs[0].userdata = 5;
  subs[0].u.clock.timeout = 5000000;
  subs[1].type = SYLK_EVENTTYPE_CLOCK;
  subs[1].userdata = 2;
  subs[1].u.clock.timeout = 2000000;
  ASSERT_EQ(sylk_poll_oneoff(&sylk, subs, events, 2, &n), SYLK_ESUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(events[0].userdata, 2u);
  EXPECT_EQ(events[0].type, SYLK_EVENTTYPE_CLOCK);

  // Read and write on one descriptor, and an expired clock: all reported.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_EQ(sylk_embedder_remap_fd(&sylk, 0, fds[0]), SYLK_ESUCCESS);
  ASSERT_EQ(sylk_embedder_remap_fd(&sylk, 1, fds[1]), SYLK_ESUCCESS);
  subs[0] = {};
  subs[0].type = SYLK_EVENTTYPE_FD_READ;
  subs[0].userdata = 10;
  subs[0].u.fd_readwrite.fd = 0;
  subs[1] = {};
  subs[1].type = SYLK_EVENTTYPE_FD_WRITE;
  subs[1].userdata = 11;
  subs[1].u.fd_readwrite.fd = 1;
  subs[2] = {};
  subs[2].type = SYLK_EVENTTYPE_CLOCK;
  subs[2].userdata = 12;
  subs[2].u.clock.timeout = 0;
  ASSERT_EQ(sylk_poll_oneoff(&sylk, subs, events, 3, &n), SYLK_ESUCCESS);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(events[0].userdata, 10u);
  EXPECT_EQ(events[1].userdata, 11u);
  EXPECT_EQ(events[2].userdata, 12u);
  // The descriptors got their blocking mode back.
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);

  // A closed number beside a ready one: both come back at once.
  subs[0].u.fd_readwrite.fd = 9;
  ASSERT_EQ(sylk_poll_oneoff(&sylk, subs, events, 2, &n), SYLK_ESUCCESS);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(events[0].error, SYLK_EBADF);
  EXPECT_EQ(events[1].error, SYLK_ESUCCESS);

  subs[0].type = 3;
  EXPECT_EQ(sylk_poll_oneoff(&sylk, subs, events, 1, &n), SYLK_EINVAL);
  EXPECT_EQ(sylk_poll_oneoff(&sylk, subs, events, 0, &n), SYLK_EINVAL);
  sylk_destroy(&sylk);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
