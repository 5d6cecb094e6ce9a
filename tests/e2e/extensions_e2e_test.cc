// Every mangled picture suffix (-E): a tree of each form is renamed in one
// run to plain picture names, and the names -E leaves alone stay.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

TEST(AllExtensions, EveryFormBecomesAPlainPictureNameInOneRun) {
  struct Form {
    std::string saved;
    std::string renamed;  // with -E
  };
  const std::vector<Form> forms = {
      {"a.jpg:orig", "a.jpg"},
      {"b.jpg_orig", "b.jpg"},
      {"c.png:large", "c.png"},
      {"d.png:orig", "d.png"},
      {"e.jpg:medium", "e.jpg"},
      {"f.jpg:thumb", "f.jpg"},
      {"g.JPG:large", "g.JPG"},
      {"h.jpg?name=orig", "h.jpg"},
      {"i.jpg%3Alarge", "i.jpg"},
      {"j.jpg\u02D0large", "j.jpg"},
      {"k.jpg-orig", "k.jpg"},
      {"l.webp_900x900", "l.webp"},
      {"m?format=png&name=4096x4096", "m.png"},
      {"n\uFE56format=jpg&name=small", "n.jpg"},
      {"o.jpg.jpg.jpg", "o.jpg"},
      {"p.jpg_large.jpg", "p.jpg"},
      {"notes.jpg_backup", "notes.jpg_backup"},
      {"q.png-old", "q.png-old"},
  };
  FixtureTree tree;
  for (const Form& form : forms) tree.file("p/" + form.saved, form.saved);
  const RunResult r = run_glyphmender(run_options(tree.root(), {"-E", "p"}, "y\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(kRenameFailed), std::string::npos) << r.out;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.saved);
    EXPECT_EQ(tree.read("p/" + form.renamed), form.saved);
  }
  // A second run has nothing left to do.
  const RunResult again = run_glyphmender(run_options(tree.root(), {"-E", "p"}, "y\n"));
  EXPECT_EQ(again.out, kBanner + kNothingToDo);
}

}  // namespace
}  // namespace glyphmender::testing
