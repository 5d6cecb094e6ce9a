#pragma once

#include <dirent.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/padded_name.h"
#include "base/plain_array.h"
#include "frame/interrupt.h"
#include "rewrite/name_filter.h"
#include "rewrite/name_rules.h"
#include "system/system_calls.h"

namespace glyphmender {

// The whole contents of one directory, in the order it was read, with each
// entry's directory test already answered, and the entries a walk takes put
// in order by name bytes. Names live in one buffer, each followed by a NUL
// so it can be handed to the system as it is. Every call it makes is a call
// of `sys`.
class DirectoryListing {
 public:
  explicit DirectoryListing(SystemCalls& sys = real_system_calls()) : sys_(&sys) {}
  DirectoryListing(DirectoryListing&&) noexcept;
  DirectoryListing& operator=(DirectoryListing&&) noexcept;
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  ~DirectoryListing();

  // Reads every entry but "." and ".." of the directory open on `fd`, which
  // the listing takes over. Returns 0, or the error number of the failing
  // call; then the listing is empty. Buffers are reused from earlier reads.
  // Without `use_types` every entry's type is asked with a status query. A
  // read interrupted by a signal is repeated unless `stop` says the run is
  // ending; it then fails with EINTR. With `rules`, the names are given
  // their quick test (may_rewrite) as they are read; unless `every_name` is
  // asked for, where the kernel put them, and only the entries the walk
  // takes are kept (a file whose name the rules leave as it is costs its
  // test and nothing more).
  int read(int fd, bool use_types = true, const StopToken& stop = no_stop(),
           const NameRules* rules = nullptr, bool every_name = true);

  // The entries a walk takes, by name bytes: every one when the read had no
  // rules; with rules, each directory, link, name not valid UTF-8 and name
  // the quick test does not pass, and those walk_also() adds. A file whose
  // name the rules leave as it is has nothing to show, and costs no sort.
  // order_walk() puts them in order, once a read is done.
  void order_walk();
  std::size_t walk_size() const { return order_.size(); }
  // The listing index of the walk's entry k.
  std::size_t walked(std::size_t k) const { return order_[k]; }
  bool walks(std::size_t i) const { return entries_[i].flags & kWalked; }
  // Adds entry i to the entries the walk takes. Once they are in order, it
  // must come after every one taken so far.
  void walk_also(std::size_t i);

  // The descriptor of the listed directory, or -1 once closed.
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) close_descriptor();
  }
  // Takes over a descriptor of the listed directory, opened again after a
  // close.
  void adopt(int fd) {
    close();
    fd_ = fd;
  }

  // Every entry kept, walked or not, by listing index: all of them, but
  // for a read that kept only what the walk takes.
  std::size_t size() const { return entries_.size(); }
  // An entry's name, padded (each is followed by its NUL and kNamePadding
  // bytes of room).
  std::string_view name(std::size_t i) const {
    return {names_.data() + entries_[i].offset, entries_[i].length};
  }
  PaddedName padded_name(std::size_t i) const { return PaddedName::promised(name(i)); }
  // The first sixteen bytes of an entry's name as two big-endian words,
  // zero past its end: the whole name when it is no longer.
  std::uint64_t key_high(std::size_t i) const { return entries_[i].high; }
  std::uint64_t key_low(std::size_t i) const { return entries_[i].low; }
  // visit(i, key_high, key_low, length, is_link_or_special) for each entry
  // in index order: one pass over the entries, none over their names.
  template <class Visit>
  void for_each_key(Visit visit) const {
    const Entry* entries = entries_.data();
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Entry entry = entries[i];
      visit(i, entry.high, entry.low, std::size_t{entry.length},
            (entry.flags & (kLink | kFifo | kSocket)) != 0);
    }
  }
  const char* name_c_str(std::size_t i) const { return names_.data() + entries_[i].offset; }
  bool is_valid_utf8(std::size_t i) const { return entries_[i].flags & kValidUtf8; }
  // Whether the entry is a directory once links are followed:
  //   listed as a directory                  true, from the listing's type
  //   listed as a file, fifo, socket, device false, from the listing's type
  //   a link, or listed without a type       a status query that follows
  //                                          links says; a failed query
  //                                          (dangling link, no right) is false
  bool is_directory(std::size_t i) const { return entries_[i].flags & kDirectory; }
  // True when is_directory came from the listing's own entry type, false
  // when a status query answered it.
  bool type_from_listing(std::size_t i) const { return entries_[i].flags & kTypeFromListing; }
  // The inode number the listing gives the entry: on most file systems
  // the number of the inode it names, but not for a mount point (the
  // directory it covers) nor through FUSE (whatever the daemon says).
  ino_t listed_inode(std::size_t i) const { return static_cast<ino_t>(entries_[i].inode); }
  // Whether the entry is a symbolic link (whatever it leads to).
  bool is_link(std::size_t i) const { return entries_[i].flags & kLink; }
  // Whether it is a link or a special file: one that a FAT or exFAT volume
  // cannot hold.
  bool is_link_or_special(std::size_t i) const {
    return (entries_[i].flags & (kLink | kFifo | kSocket)) != 0;
  }
  // What special file the entry is, if any.
  enum class Special : std::uint8_t { None, Fifo, Socket, Device };
  Special special(std::size_t i) const {
    return static_cast<Special>((entries_[i].flags & (kFifo | kSocket)) >> kSpecialShift);
  }
  // The rules whose quick test the last read made (none when it made
  // none), and what it said of the entry's name.
  const NameRules* tested_rules() const { return rules_; }
  bool may_rewrite(std::size_t i) const { return entries_[i].flags & kMayRewrite; }
  // Whether entry i comes before entry j by name bytes.
  bool precedes(std::size_t i, std::size_t j) const {
    return before(entries_[i], name_c_str(i), entries_[j], name_c_str(j));
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  enum : std::uint8_t {
    kDirectory = 1,
    kTypeFromListing = 2,
    kValidUtf8 = 4,
    kLink = 8,
    kMayRewrite = 16,
    kWalked = 32,
    // A special file, in two bits: Special's value, shifted.
    kFifo = 64,
    kSocket = 128,
  };
  static constexpr unsigned kSpecialShift = 6;
  static_assert(kFifo >> kSpecialShift == static_cast<unsigned>(Special::Fifo) &&
                kSocket >> kSpecialShift == static_cast<unsigned>(Special::Socket) &&
                (kFifo | kSocket) >> kSpecialShift == static_cast<unsigned>(Special::Device));
  // The first sixteen name bytes as two big-endian words, zero-padded: a
  // key that sorts like the bytes, and ties only between names longer than
  // sixteen bytes. Names of one directory take at most 4 GiB.
  struct Entry {
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t inode;  // as the listing gives it
    std::uint32_t offset;
    std::uint16_t length;
    std::uint8_t flags;
  };
  // The flags each listed type gives an entry, or kQueried for the types a
  // status query must answer: none (DT_UNKNOWN), and a link, which is
  // followed.
  static constexpr std::uint8_t kQueried = 0xFF;
  static constexpr auto kTypeFlags = [] {
    std::array<std::uint8_t, 256> flags{};
    flags.fill(kTypeFromListing);
    flags[DT_DIR] = kTypeFromListing | kDirectory;
    flags[DT_FIFO] = kTypeFromListing | kFifo;
    flags[DT_SOCK] = kTypeFromListing | kSocket;
    flags[DT_CHR] = flags[DT_BLK] = kTypeFromListing | kFifo | kSocket;
    flags[DT_UNKNOWN] = flags[DT_LNK] = kQueried;
    return flags;
  }();
  // The types of an entry that the walk leaves when the rules keep its
  // name and it is valid UTF-8: all but a directory and those a status
  // query must answer.
  static constexpr auto kLeftUnlessNamed = [] {
    std::array<bool, 256> left{};
    for (std::size_t type = 0; type < left.size(); ++type) {
      left[type] = kTypeFlags[type] != kQueried && (kTypeFlags[type] & kDirectory) == 0;
    }
    return left;
  }();
  static constexpr std::size_t kReadBufferBytes = std::size_t{64} * 1024;
  static constexpr std::size_t kSlack = kNamePadding;
  Entry copied(char* to, std::size_t offset, const char* name, std::size_t length,
               unsigned char type, std::uint64_t inode) const;
  Entry copied_bytes(char* to, std::size_t offset, const char* name, std::size_t length,
                     unsigned char type, std::uint64_t inode, bool& settled) const;
  void settle(Entry& entry, const char* name, unsigned char type) const;
  // Hands each record of the directory but "." and ".." to `take`.
  template <class Take>
  int read_each_record(const StopToken& stop, Take take);
  // Fills entries_ and names_ from the directory's records. 0 or the error.
  int read_records(const StopToken& stop, unsigned char kept_types);
  // The same, each name tested where it lies (its kMayRewrite set), and
  // none kept of a file whose valid UTF-8 name passes the test.
  template <bool UseTypes>
  int read_tested_records(const StopToken& stop, InPlaceFilter test);
  // Adds one entry, its name copied, with `flags` beside its own.
  [[gnu::noinline]] int keep(const char* name, std::size_t length, unsigned char type,
                             std::uint64_t inode, std::uint8_t flags);
  [[gnu::noinline]] int keep_with_room(const char* name, std::size_t length, unsigned char type,
                                       std::uint64_t inode, std::uint8_t flags);
  // Settles the last entry kept (copied_bytes).
  [[gnu::noinline]] int settle_last(unsigned char type);
  // A set of rules and its quick test, as a name and where names lie.
  struct QuickTests {
    NameRules rules;
    NameFilter filter = nullptr;
    InPlaceFilter in_place = nullptr;
  };
  static const QuickTests& quick_tests(const NameRules& rules);
  // Gives each entry the quick test of `untested`, unless it is nullptr
  // (none, or the read gave it), and lists the walked ones in order_.
  void test_names(const QuickTests* untested);
  // The flags of an entry whose type the listing left to a status query
  // (DT_UNKNOWN), or that is a link.
  [[gnu::noinline]] std::uint8_t queried_type(const char* name, unsigned char type) const;
  // The order of the listing: by the key, then by the bytes past it.
  static bool before(const Entry& a, const char* a_name, const Entry& b, const char* b_name) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // The same first sixteen bytes: only names longer than that tie.
    if (a.length <= 16 || b.length <= 16) return a.length < b.length;
    return std::string_view(a_name + 16, a.length - 16u) <
           std::string_view(b_name + 16, b.length - 16u);
  }
  bool reserve_names(std::size_t more);
  void close_descriptor();
  // From this many walked entries on, they are put in order by a radix sort
  // of the keys, which takes fewer steps than comparing them.
  static constexpr std::size_t kLargeDirectory = 1024;
  static void sort_by_keys(PlainArray<Entry>& entries, PlainArray<Entry>& room);

  SystemCalls* sys_;
  const NameRules* rules_ = nullptr;
  int fd_ = -1;
  PlainArray<char> names_;  // its size: the bytes the names take
  PlainArray<Entry> entries_;
  PlainArray<std::uint32_t> order_;  // the walked entries' indices
  bool ordered_ = false;             // order_ is made
};

}  // namespace glyphmender
