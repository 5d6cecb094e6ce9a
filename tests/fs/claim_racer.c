// Another program racing the renames: it watches a directory with inotify
// and acts on pair K the moment K's new name appears there, which on FUSE
// is the instant a claim has taken the name and not yet finished.
//
//   claim_racer MODE DIR OLD_FORMAT NEW_FORMAT COUNT LOG [PID]
//
// OLD_FORMAT and NEW_FORMAT are printf formats of pair K's names (one %d).
// MODE says what it does:
//   delete-old    removes the old name
//   save-old      saves a new file at the old name, as an editor does
//                 (written under another name, then renamed over it)
//   write-new     opens the new name (O_CREAT, no O_EXCL, as cp and > do)
//                 and writes "theirs K" into it
//   truncate-new  the same with O_TRUNC
//   recreate-new  removes the new name and makes its own, O_EXCL
//   save-new      saves a file at the new name as an editor does the moment
//                 the name appears: "theirs K" written under another name,
//                 then renamed over it
//   quick-save-new  the same with the file written beforehand, so that the
//                 rename comes at once
//   drop-caches   removes the old name, then has the kernel drop its
//                 dentry and inode caches
//   replace-dir   removes the (empty) new directory and makes its own
//   make-next-dir once pair K's new name is renamed into place, makes an
//                 empty directory at pair K+1's new name (logged as K+1),
//                 as a program that knows the plan would
// Each pair is acted on once; each action that took effect is logged as
// "K" to LOG. With PID, that process is stopped while the racer acts and
// continued after ("held"). Prints "ready" once it watches; runs until
// killed.
//
//   claim_racer probe-lease DIR
//
// exits 0 when a file in DIR can take a write lease, 1 when not.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

static int dir_fd;
static FILE* log_file;

// Stops `pid` and waits until it is stopped, at most a second.
static void stop(pid_t pid) {
  kill(pid, SIGSTOP);
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  for (int tries = 0; tries < 1000; ++tries) {
    char stat[512] = "";
    FILE* f = fopen(path, "r");
    if (!f) return;
    const size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = '\0';
    const char* end = strrchr(stat, ')');
    if (!end || end[1] == '\0' || end[2] == 'T' || end[2] == 't') return;
    usleep(1000);
  }
}

static int write_text(int fd, const char* text) {
  const size_t n = strlen(text);
  return write(fd, text, n) == (ssize_t)n;
}

// Opens the new name for writing. While the claimer is held stopped, its
// write lease on a placeholder would keep a blocking open waiting for the
// lease-break time (45 s): the first try does not wait, and on EWOULDBLOCK
// (the break is now under way) the claimer is let go before the open that
// waits.
static int open_new(const char* name, int flags, pid_t held) {
  const int fd = openat(dir_fd, name, flags | (held ? O_NONBLOCK : 0), 0644);
  if (fd >= 0 || !held || errno != EWOULDBLOCK) return fd;
  kill(held, SIGCONT);
  return openat(dir_fd, name, flags, 0644);
}

// Performs the action for pair k; returns whether it took effect.
static int act(const char* mode, int k, const char* old_name, const char* new_name,
               pid_t held) {
  char text[64];
  if (strcmp(mode, "delete-old") == 0) return unlinkat(dir_fd, old_name, 0) == 0;
  if (strcmp(mode, "save-old") == 0) {
    char temporary[64];
    snprintf(temporary, sizeof temporary, ".save-%d", k);
    snprintf(text, sizeof text, "saved %d", k);
    const int fd = openat(dir_fd, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    const int written = write_text(fd, text);
    close(fd);
    return written && renameat(dir_fd, temporary, dir_fd, old_name) == 0;
  }
  if (strcmp(mode, "write-new") == 0 || strcmp(mode, "truncate-new") == 0 ||
      strcmp(mode, "recreate-new") == 0) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (strcmp(mode, "truncate-new") == 0) flags |= O_TRUNC;
    if (strcmp(mode, "recreate-new") == 0) {
      if (unlinkat(dir_fd, new_name, 0) != 0) return 0;
      flags |= O_EXCL;
    }
    snprintf(text, sizeof text, "theirs %d", k);
    const int fd = open_new(new_name, flags, held);
    if (fd < 0) return 0;
    const int written = write_text(fd, text);
    close(fd);
    return written;
  }
  if (strcmp(mode, "save-new") == 0 || strcmp(mode, "quick-save-new") == 0) {
    char temporary[64];
    snprintf(temporary, sizeof temporary, ".new-%d", k);
    if (strcmp(mode, "save-new") == 0) {
      snprintf(text, sizeof text, "theirs %d", k);
      const int fd = openat(dir_fd, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return 0;
      const int written = write_text(fd, text);
      close(fd);
      if (!written) return 0;
    }
    return renameat(dir_fd, temporary, dir_fd, new_name) == 0;
  }
  if (strcmp(mode, "drop-caches") == 0) {
    if (unlinkat(dir_fd, old_name, 0) != 0) return 0;
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      write_text(fd, "2");
      close(fd);
    }
    return 1;
  }
  if (strcmp(mode, "replace-dir") == 0) {
    return unlinkat(dir_fd, new_name, AT_REMOVEDIR) == 0 && mkdirat(dir_fd, new_name, 0755) == 0;
  }
  fprintf(stderr, "claim_racer: unknown mode %s\n", mode);
  exit(2);
}

static int probe_lease(const char* dir) {
  char path[4096];
  snprintf(path, sizeof path, "%s/.lease-probe", dir);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 2;
  const int leased = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  close(fd);
  unlink(path);
  return leased ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "probe-lease") == 0) return probe_lease(argv[2]);
  if (argc != 7 && argc != 8) {
    fprintf(stderr, "usage: claim_racer MODE DIR OLD_FORMAT NEW_FORMAT COUNT LOG [PID]\n");
    return 2;
  }
  const char* mode = argv[1];
  const char* dir = argv[2];
  const int count = atoi(argv[5]);
  const int next_dir = strcmp(mode, "make-next-dir") == 0;
  const pid_t held = argc == 8 ? (pid_t)atoi(argv[7]) : 0;
  dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  log_file = fopen(argv[6], "w");
  if (dir_fd < 0 || !log_file || count <= 0) {
    perror("claim_racer");
    return 2;
  }
  setvbuf(log_file, NULL, _IOLBF, 0);
  char(*old_names)[64] = calloc((size_t)count, sizeof *old_names);
  char(*new_names)[64] = calloc((size_t)count, sizeof *new_names);
  char* done = calloc((size_t)count, 1);
  for (int k = 0; k < count; ++k) {
    snprintf(old_names[k], sizeof old_names[k], argv[3], k);
    snprintf(new_names[k], sizeof new_names[k], argv[4], k);
  }
  // The quick saves are written before the run starts, so that only their
  // renames race it.
  if (strcmp(mode, "quick-save-new") == 0) {
    for (int k = 0; k < count; ++k) {
      char temporary[64];
      char text[64];
      snprintf(temporary, sizeof temporary, ".new-%d", k);
      snprintf(text, sizeof text, "theirs %d", k);
      const int fd = openat(dir_fd, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || !write_text(fd, text)) {
        perror("claim_racer: save-new");
        return 2;
      }
      close(fd);
    }
  }
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dir, IN_CREATE | IN_MOVED_TO) < 0) {
    perror("claim_racer: inotify");
    return 2;
  }
  printf("ready\n");
  fflush(stdout);
  char buffer[64 * 1024] __attribute__((aligned(__alignof__(struct inotify_event))));
  int next = 0;  // names appear in pair order: search from the last match
  for (;;) {
    const ssize_t got = read(watch, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 1;
    for (ssize_t at = 0; at < got;) {
      const struct inotify_event* event = (const struct inotify_event*)(buffer + at);
      at += (ssize_t)(sizeof *event + event->len);
      if (event->len == 0 || (next_dir && !(event->mask & IN_MOVED_TO))) continue;
      for (int i = 0; i < count; ++i) {
        const int k = (next + i) % count;
        if (done[k] || strcmp(event->name, new_names[k]) != 0) continue;
        done[k] = 1;
        next = k + 1;
        if (held) stop(held);
        if (!next_dir) {
          if (act(mode, k, old_names[k], new_names[k], held)) fprintf(log_file, "%d\n", k);
        } else if (k + 1 < count && mkdirat(dir_fd, new_names[k + 1], 0755) == 0) {
          fprintf(log_file, "%d\n", k + 1);
        }
        if (held) kill(held, SIGCONT);
        break;
      }
    }
  }
}
