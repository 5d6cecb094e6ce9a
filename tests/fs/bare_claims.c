// The race test's control: the steps of the claims with none of their
// checks, so that the same racer's harm to them, in the same run, tells how
// often it lands inside a claim on this machine at all.
//
//   bare_claims KIND DIR OLD_FORMAT NEW_FORMAT COUNT
//
// For pair K (names as claim_racer takes them), KIND says what it does:
//   placeholder  makes the new name exclusively, marks it and looks at it
//                as a claim does, then renames over it whatever it holds
//   link         links the new name and looks at both names, then removes
//                the old one whatever they hold
//   rename       looks at both names as a directory's claim does, then
//                renames whatever stands at the new one

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: bare_claims KIND DIR OLD_FORMAT NEW_FORMAT COUNT\n");
    return 2;
  }
  const char* kind = argv[1];
  const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int count = atoi(argv[5]);
  if (dir < 0 || count <= 0) {
    perror("bare_claims");
    return 2;
  }
  for (int k = 0; k < count; ++k) {
    char old_name[64];
    char new_name[64];
    snprintf(old_name, sizeof old_name, argv[3], k);
    snprintf(new_name, sizeof new_name, argv[4], k);
    struct stat st;
    if (strcmp(kind, "placeholder") == 0) {
      fstatat(dir, old_name, &st, AT_SYMLINK_NOFOLLOW);
      const int fd = openat(dir, new_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      const struct timespec mark[2] = {{1000000000, 0}, {1000000000, 0}};
      futimens(fd, mark);
      fstat(fd, &st);
      fstatat(dir, new_name, &st, AT_SYMLINK_NOFOLLOW);
      renameat(dir, old_name, dir, new_name);
      close(fd);
    } else if (strcmp(kind, "link") == 0) {
      if (linkat(dir, old_name, dir, new_name, 0) != 0) continue;
      fstatat(dir, new_name, &st, AT_SYMLINK_NOFOLLOW);
      fstatat(dir, old_name, &st, AT_SYMLINK_NOFOLLOW);
      unlinkat(dir, old_name, 0);
    } else {
      fstatat(dir, old_name, &st, AT_SYMLINK_NOFOLLOW);
      fstatat(dir, new_name, &st, AT_SYMLINK_NOFOLLOW);
      renameat(dir, old_name, dir, new_name);
    }
  }
  return 0;
}
