// The floor for the rename phase: reads NUL-separated old/new path pairs and
// renames each with one rename() call, nothing else.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: replay_renames PAIRS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<const char*> paths;
  for (std::size_t start = 0; start < data.size();) {
    const std::size_t end = data.find('\0', start);
    paths.push_back(data.c_str() + start);
    start = end + 1;
  }
  int failed = 0;
  for (std::size_t i = 0; i + 1 < paths.size(); i += 2) {
    if (std::rename(paths[i], paths[i + 1]) != 0) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
