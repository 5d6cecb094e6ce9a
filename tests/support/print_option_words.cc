// Prints every option word the command line takes, one per line, for the
// shell tests of the manual page and the bash completion.

#include <cstdio>

#include "main/option_words.h"

int main() {
  for (const glyphmender::OptionWord& o : glyphmender::kOptionWords) {
    std::fwrite(o.word.data(), 1, o.word.size(), stdout);
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
