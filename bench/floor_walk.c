// The least a walk that lists a tree the way glyphmender does can cost: each
// directory read with opendir/readdir, its names sorted once, directories
// entered by the listing's type, links and unknown types asked with stat, and
// nothing printed. Scans are timed as a ratio to this.
//
//   floor_walk DIR...

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

struct name {
  char* text;
  unsigned char is_directory;
};

static int by_bytes(const void* a, const void* b) {
  return strcmp(((const struct name*)a)->text, ((const struct name*)b)->text);
}

static unsigned long walked;

static void walk(char* path, size_t length, size_t capacity) {
  DIR* dir = opendir(path);
  if (!dir) return;
  struct name* names = NULL;
  size_t count = 0, allocated = 0;
  for (struct dirent* d; (d = readdir(dir));) {
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    if (count == allocated) {
      allocated = allocated ? 2 * allocated : 64;
      names = realloc(names, allocated * sizeof *names);
      if (!names) abort();
    }
    names[count].text = strdup(n);
    names[count].is_directory = d->d_type == DT_DIR;
    if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      struct stat st;
      names[count].is_directory = fstatat(dirfd(dir), n, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    ++count;
  }
  closedir(dir);
  qsort(names, count, sizeof *names, by_bytes);
  walked += count;
  for (size_t i = 0; i < count; ++i) {
    if (names[i].is_directory) {
      const size_t n = strlen(names[i].text);
      if (length + n + 2 <= capacity) {
        path[length] = '/';
        memcpy(path + length + 1, names[i].text, n + 1);
        walk(path, length + 1 + n, capacity);
        path[length] = '\0';
      }
    }
    free(names[i].text);
  }
  free(names);
}

int main(int argc, char** argv) {
  static char path[4096];
  for (int i = 1; i < argc; ++i) {
    const size_t n = strlen(argv[i]);
    if (n >= sizeof path) continue;
    memcpy(path, argv[i], n + 1);
    walk(path, n, sizeof path);
  }
  if (getenv("FLOOR_WALK_COUNT")) fprintf(stderr, "%lu\n", walked);
  return 0;
}
