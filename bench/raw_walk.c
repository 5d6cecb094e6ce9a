// The kernel's own speed: a walk that only reads each directory with
// getdents64 and opens the entries that may be directories (a link is
// opened as a directory too, which fails for anything else), with no
// sorting, no names kept, no status query and nothing printed. The scan is
// timed beside this as the limit it can approach.
//
//   raw_walk DIR...

#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBufferBytes = 64 * 1024, kMaxDepth = 4096 };

static char* buffers[kMaxDepth];
static unsigned long walked;

static void walk(int fd, int depth) {
  if (depth >= kMaxDepth) return;
  if (!buffers[depth] && !(buffers[depth] = malloc(kBufferBytes))) abort();
  char* buffer = buffers[depth];
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, kBufferBytes);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* d = (const struct dirent64*)(buffer + at);
      at += d->d_reclen;
      const char* n = d->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      ++walked;
      if (d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
      const int child = openat(fd, n, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child < 0) continue;
      walk(child, depth + 1);
      close(child);
    }
  }
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[i]);
      return 1;
    }
    walk(fd, 0);
    close(fd);
  }
  return walked == 0;
}
