// Reading one directory whole: all names first, then one sort by bytes of
// the entries a walk takes. Only links and entries of unknown type cost a
// status query.

#include "scan/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/big_endian.h"
#include "base/bytes16.h"
#include "base/utf8.h"

namespace glyphmender {

namespace {

// The length of a record's name, read off the record's end. The kernel pads
// each record to a multiple of eight bytes after the name's NUL, so that NUL
// is among the last eight bytes; bytes there that come before the name (the
// type and the record length) may be zero and are skipped.
std::size_t name_length(const dirent64* d) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::size_t kNameStart = offsetof(dirent64, d_name);
  const std::size_t window = d->d_reclen - 8u;
  std::uint64_t word;
  std::memcpy(&word, reinterpret_cast<const char*>(d) + window, 8);
  if (window < kNameStart) word |= (1ull << (8 * (kNameStart - window))) - 1;
  // 0x80 in each zero byte, exactly: no carry crosses a byte.
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
  return window + static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8 - kNameStart;
#else
  return std::strlen(d->d_name);
#endif
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// The quick tests of a set of rules, made again only for rules that test
// otherwise than the last: every listing of a walk reads with the same.
const DirectoryListing::QuickTests& DirectoryListing::quick_tests(const NameRules& rules) {
  static QuickTests made;
  if (made.filter == nullptr || !same_name_filter(rules, made.rules)) {
    made = {rules, name_filter(rules), in_place_filter(rules)};
  }
  return made;
}

bool DirectoryListing::reserve_names(std::size_t more) {
  const std::size_t needed = names_.size() + more + kSlack;
  if (needed > UINT32_MAX) return false;
  // What the names need, doubled as they grow: a small directory costs a
  // small buffer, however deep the walk holds it. Nothing is zero-filled.
  return names_.reserve(std::max(needed, std::size_t{32}));
}

// `name` is followed by at least sixteen readable bytes, and `to`, where
// the name goes at `offset` into the names, by room for the name, its NUL
// and sixteen more: the copy takes sixteen at once. The entry is what its
// bytes and listed type tell with no call: `settled` is false when its
// validity or its type is left to settle().
inline DirectoryListing::Entry DirectoryListing::copied_bytes(char* to, std::size_t offset,
                                                              const char* name, std::size_t length,
                                                              const unsigned char type,
                                                              std::uint64_t inode,
                                                              bool& settled) const {
  Entry entry;
  entry.inode = inode;
  entry.offset = static_cast<std::uint32_t>(offset);
  entry.length = static_cast<std::uint16_t>(length);
  for (std::size_t i = 0; i <= length; i += kSlack) std::memcpy(to + i, name + i, kSlack);
  // The NUL and fifteen zeros after it, where the next name may go: the
  // key's sixteen bytes lie in the name and these.
  static_assert(kSlack >= 16);
  static constexpr char kZeros[kSlack] = {};
  std::memcpy(to + length, kZeros, kSlack);
  // The key: bytes past the name count as zero, and since names hold no
  // NUL, a prefix sorts before its extensions.
  const std::uint64_t high = big_endian(to);
  const std::uint64_t low = big_endian(to + 8);
  entry.high = high;
  entry.low = low;
  // A name of sixteen ASCII bytes or fewer is in the key already.
  const bool short_ascii = length <= 16 && ((high | low) & 0x8080808080808080u) == 0;
  const std::uint8_t known = kTypeFlags[type];
  entry.flags =
      static_cast<std::uint8_t>((short_ascii ? kValidUtf8 : 0) | (known != kQueried ? known : 0));
  settled = short_ascii && known != kQueried;
  return entry;
}

// What an entry's bytes and listed type left open: whether its name is
// valid UTF-8, and its type, from a status query.
void DirectoryListing::settle(Entry& entry, const char* name, unsigned char type) const {
  if ((entry.flags & kValidUtf8) == 0 && glyphmender::is_valid_utf8({name, entry.length})) {
    entry.flags |= kValidUtf8;
  }
  if (kTypeFlags[type] == kQueried) entry.flags |= queried_type(name, type);
}

inline DirectoryListing::Entry DirectoryListing::copied(char* to, std::size_t offset,
                                                        const char* name, std::size_t length,
                                                        const unsigned char type,
                                                        std::uint64_t inode) const {
  bool settled = false;
  Entry entry = copied_bytes(to, offset, name, length, type, inode, settled);
  if (!settled) settle(entry, to, type);
  return entry;
}

std::uint8_t DirectoryListing::queried_type(const char* name, unsigned char type) const {
  std::uint8_t flags = 0;
  NameStatus status;
  if (type == DT_UNKNOWN) {
    // The entry's own type first: only a link costs a second query. A query
    // that fails counts as no directory.
    if (sys_->status(fd_, name, status) != 0) return 0;
    switch (status.kind) {
      case NameStatus::Kind::Directory:
        return kDirectory;
      case NameStatus::Kind::Link:
        break;
      case NameStatus::Kind::Fifo:
        return kFifo;
      case NameStatus::Kind::Socket:
        return kSocket;
      case NameStatus::Kind::Device:
        return kFifo | kSocket;
      case NameStatus::Kind::Regular:
      case NameStatus::Kind::Other:
        return 0;
    }
  }
  // A link is followed.
  flags |= kLink;
  if (sys_->target_status(fd_, name, status) == 0 && status.kind == NameStatus::Kind::Directory) {
    flags |= kDirectory;
  }
  return flags;
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : sys_(other.sys_),
      rules_(other.rules_),
      fd_(other.fd_),
      names_(std::move(other.names_)),
      entries_(std::move(other.entries_)),
      order_(std::move(other.order_)),
      ordered_(other.ordered_) {
  other.fd_ = -1;
}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    close();
    sys_ = other.sys_;
    rules_ = other.rules_;
    fd_ = other.fd_;
    other.fd_ = -1;
    names_ = std::move(other.names_);
    entries_ = std::move(other.entries_);
    order_ = std::move(other.order_);
    ordered_ = other.ordered_;
  }
  return *this;
}

DirectoryListing::~DirectoryListing() { close(); }

void DirectoryListing::close_descriptor() {
  sys_->close(fd_);
  fd_ = -1;
}

// One buffer serves every listing; a listing is read whole before the next
// one starts. Sixteen bytes past what the kernel fills let the last name be
// copied sixteen bytes at a time too. The walk runs on one thread, and the
// buffer is no thread's own: a thread's own storage is zeroed whole as the
// thread starts (the first thread's before main), while a plain static's
// pages are made only as the kernel fills them.
alignas(dirent64) static char read_buffer[std::size_t{64} * 1024 + kNamePadding];

// The records are read straight from the kernel: no directory stream, so no
// status query or descriptor-flag calls beyond the caller's own. Every record
// but "." and ".." is handed to take(record, name), which says 0 or the
// error that ends the read; the name ends at its NUL, and sixteen bytes can
// be read from each of its bytes on.
template <class Take>
[[gnu::always_inline]] inline int DirectoryListing::read_each_record(const StopToken& stop,
                                                                     Take take) {
  static_assert(sizeof read_buffer == kReadBufferBytes + kSlack);
  for (;;) {
    std::size_t got = 0;
    if (const int error = sys_->read_directory(fd_, read_buffer, kReadBufferBytes, got)) {
      // A signal the run stops for ends the read; any other is retried.
      if (error == EINTR && !stop.requested()) continue;
      return error;
    }
    if (got == 0) return 0;
    const std::size_t filled = got;  // held where no call can reach it
    for (std::size_t at = 0; at < filled;) {
      const auto* d = reinterpret_cast<const dirent64*>(read_buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      if (const int error = take(d, name)) return error;
    }
  }
}

inline int DirectoryListing::read_records(const StopToken& stop, const unsigned char kept_types) {
  // Every name is kept: the loop of read_each_record written out, with the
  // names' and entries' ends kept here while a read's records are taken,
  // since the names' bytes are written through a char pointer, which could
  // alias the arrays' own fields (through a lambda's captures the compiler
  // keeps them in memory, about ten instructions a name more).
  char* names = names_.data();
  std::size_t used = 0;
  std::size_t room = names_.capacity();
  Entry* entries = entries_.data();
  std::size_t count = 0;
  std::size_t slots = entries_.capacity();
  const auto done = [&](int error) {
    names_.set_size(used);
    entries_.set_size(count);
    return error;
  };
  for (;;) {
    std::size_t got = 0;
    if (const int error = sys_->read_directory(fd_, read_buffer, kReadBufferBytes, got)) {
      if (error == EINTR && !stop.requested()) continue;
      return done(error);
    }
    if (got == 0) break;
    for (std::size_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const dirent64*>(read_buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      const std::size_t length = name_length(d);
      // Room as the names need it: a small directory's buffer fits its
      // names, however deep the walk holds it.
      if (used + length + 1 + kSlack > room) {
        names_.set_size(used);
        if (!reserve_names(length + 1)) return done(EOVERFLOW);
        names = names_.data();
        room = names_.capacity();
      }
      if (count == slots) {
        names_.set_size(used);
        entries_.set_size(count);
        if (!entries_.reserve(count + 1)) throw std::bad_alloc();
        entries = entries_.data();
        slots = entries_.capacity();
      }
      entries[count++] = copied(names + used, used, name, length,
                                static_cast<unsigned char>(d->d_type & kept_types), d->d_ino);
      used += length + 1;
    }
  }
  return done(0);
}

template <bool UseTypes>
inline int DirectoryListing::read_tested_records(const StopToken& stop, const InPlaceFilter test) {
  // Without the listing's types, every entry counts as of unknown type.
  constexpr unsigned char kept_types = UseTypes ? 0xFF : 0;
  // Tested where it lies: a file whose name the rules keep, and that is
  // valid UTF-8 (most are ASCII), is not the walk's, and costs nothing
  // more. Any other is kept, its test with it; whether the walk takes it
  // is decided once all are read. Keeping one is a call of its own, so
  // that what the loop holds for a name that costs nothing stays in
  // registers across the test.
  return read_each_record(stop, [this, test](const dirent64* d, const char* name) {
    const InPlaceVerdict verdict = test(name);
    const auto type = static_cast<unsigned char>(d->d_type & kept_types);
    if (verdict.plain() && kLeftUnlessNamed[type]) return 0;
    const std::size_t length = verdict.length;
    if (verdict.may_rewrite()) return keep(name, length, type, d->d_ino, kMayRewrite);
    if (kLeftUnlessNamed[type] && glyphmender::is_valid_utf8({name, length})) return 0;
    return keep(name, length, type, d->d_ino, 0);
  });
}

int DirectoryListing::keep(const char* name, std::size_t length, unsigned char type,
                           std::uint64_t inode, std::uint8_t flags) {
  // Every call is the last step it takes, so that keeping a name saves no
  // registers.
  const std::size_t used = names_.size();
  const std::size_t count = entries_.size();
  if (used + length + 1 + kSlack > names_.capacity() || count == entries_.capacity()) {
    return keep_with_room(name, length, type, inode, flags);
  }
  bool settled = false;
  Entry& entry = entries_.data()[count];
  entry = copied_bytes(names_.data() + used, used, name, length, type, inode, settled);
  entry.flags |= flags;
  entries_.set_size(count + 1);
  names_.set_size(used + length + 1);
  return settled ? 0 : settle_last(type);
}

int DirectoryListing::keep_with_room(const char* name, std::size_t length, unsigned char type,
                                     std::uint64_t inode, std::uint8_t flags) {
  if (names_.size() + length + 1 + kSlack > names_.capacity() && !reserve_names(length + 1)) {
    return EOVERFLOW;
  }
  if (entries_.size() == entries_.capacity() && !entries_.reserve(entries_.size() + 1)) {
    throw std::bad_alloc();
  }
  return keep(name, length, type, inode, flags);
}

int DirectoryListing::settle_last(unsigned char type) {
  Entry& entry = entries_.data()[entries_.size() - 1];
  settle(entry, names_.data() + entry.offset, type);
  return 0;
}

int DirectoryListing::read(int fd, bool use_types, const StopToken& stop, const NameRules* rules,
                           bool every_name) {
  close();
  rules_ = rules;
  const QuickTests* tests = rules != nullptr ? &quick_tests(*rules) : nullptr;
  names_.clear();
  entries_.clear();
  order_.clear();
  ordered_ = false;
  fd_ = fd;
  static_assert(DT_UNKNOWN == 0);
  const InPlaceFilter in_place = tests != nullptr && !every_name ? tests->in_place : nullptr;
  const unsigned char kept_types = use_types ? 0xFF : 0;
  const int error = in_place == nullptr ? read_records(stop, kept_types)
                    : use_types         ? read_tested_records<true>(stop, in_place)
                                        : read_tested_records<false>(stop, in_place);
  if (error != 0) {
    close();
    names_.clear();
    entries_.clear();
    return error;
  }
  const std::size_t n = entries_.size();
  if (n == 0) return 0;  // nothing kept, nothing walked, no name to pad
  if (!reserve_names(0)) {
    close();
    names_.clear();
    entries_.clear();
    return EOVERFLOW;
  }
  std::memset(names_.data() + names_.size(), 0, kSlack);
  if (!order_.reserve(n)) throw std::bad_alloc();
  test_names(in_place == nullptr ? tests : nullptr);
  return 0;
}

void DirectoryListing::test_names(const QuickTests* untested) {
  // The names are tested in the order they were read, which reads them
  // straight through; a large directory's sorted order would jump about
  // more memory than the caches hold.
  const char* base = names_.data();
  const std::size_t n = entries_.size();
  // Kept in locals across the filter's calls, which could reach the
  // arrays' fields for all the compiler knows.
  Entry* const entries = entries_.data();
  std::uint32_t* const order = order_.data();
  std::uint32_t* walked = order;
  if (rules_ == nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      entries[i].flags |= kWalked;
      *walked++ = static_cast<std::uint32_t>(i);
    }
  } else {
    const NameFilter test = untested != nullptr ? untested->filter : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      Entry& entry = entries[i];
      const std::uint8_t may =
          test != nullptr && test({base + entry.offset, entry.length}) ? kMayRewrite : 0;
      // A directory, a link, a name not valid UTF-8 or one the rules may
      // change: the walk takes it.
      const std::uint8_t flags = entry.flags | may;
      const bool walks = ((flags ^ kValidUtf8) & (kDirectory | kLink | kValidUtf8 | kMayRewrite));
      entry.flags = flags | (walks ? kWalked : 0);
      *walked = static_cast<std::uint32_t>(i);
      walked += walks;
    }
  }
  order_.set_size(static_cast<std::size_t>(walked - order));
}

void DirectoryListing::order_walk() {
  const Entry* entries = entries_.data();
  std::uint32_t* order = order_.data();
  const std::size_t count = order_.size();
  ordered_ = true;
  if (count < kLargeDirectory) {
    std::sort(order, order + count,
              [this](std::uint32_t a, std::uint32_t b) { return precedes(a, b); });
    return;
  }
  // Copies of the walked entries, each with its listing index where its
  // name's offset was, are sorted by their keys. One listing is sorted at a
  // time: every listing shares the room.
  static PlainArray<Entry> copies;
  static PlainArray<Entry> room;
  copies.clear();
  if (!copies.reserve(count)) throw std::bad_alloc();
  for (std::size_t j = 0; j < count; ++j) {
    Entry copy = entries[order[j]];
    copy.offset = order[j];
    copies.data()[j] = copy;
  }
  copies.set_size(count);
  sort_by_keys(copies, room);
  // Equal keys stand side by side now, in the order they were read: names
  // that share their first sixteen bytes, put in order by the rest.
  const auto less = [this](const Entry& a, const Entry& b) { return precedes(a.offset, b.offset); };
  for (Entry* run = copies.begin(); run != copies.end();) {
    Entry* end = run + 1;
    while (end != copies.end() && end->high == run->high && end->low == run->low) ++end;
    if (end - run > 1) std::sort(run, end, less);
    run = end;
  }
  for (std::size_t j = 0; j < count; ++j) order[j] = copies[j].offset;
}

void DirectoryListing::walk_also(std::size_t i) {
  if (entries_[i].flags & kWalked) return;
  entries_[i].flags |= kWalked;
  if (!ordered_) {
    order_.push_back(static_cast<std::uint32_t>(i));
    return;
  }
  // Its place: after every walked entry before it.
  const std::size_t count = order_.size();
  if (!order_.reserve(count + 1)) throw std::bad_alloc();
  std::uint32_t* order = order_.data();
  std::uint32_t* at =
      std::upper_bound(order, order + count, static_cast<std::uint32_t>(i),
                       [this](std::uint32_t a, std::uint32_t b) { return precedes(a, b); });
  std::memmove(at + 1, at, static_cast<std::size_t>(order + count - at) * sizeof *order);
  *at = static_cast<std::uint32_t>(i);
  order_.set_size(count + 1);
}

// A least-significant-digit radix sort by the sixteen key bytes: one pass
// counts every byte position's values, then each position whose byte is
// not the same in every entry moves the entries once, stably, from the
// last byte to the first. Names of one directory tend to share most of
// their first bytes ("IMG_00"), which cost no pass then.
void DirectoryListing::sort_by_keys(PlainArray<Entry>& entries, PlainArray<Entry>& room) {
  const std::size_t n = entries.size();
  // Byte position p: p < 8 is byte p of `low` from its least significant
  // end, p >= 8 byte p - 8 of `high`.
  const auto byte_at = [](const Entry& e, unsigned p) -> unsigned {
    return static_cast<unsigned>(((p < 8 ? e.low : e.high) >> (8 * (p & 7))) & 0xFF);
  };
  static std::uint32_t counts[16][256];
  std::memset(counts, 0, sizeof counts);
  for (const Entry& e : entries) {
    for (unsigned b = 0; b < 8; ++b) {
      ++counts[b][(e.low >> (8 * b)) & 0xFF];
      ++counts[8 + b][(e.high >> (8 * b)) & 0xFF];
    }
  }
  if (!room.reserve(n)) throw std::bad_alloc();
  Entry* from = entries.data();
  Entry* to = room.data();
  for (unsigned p = 0; p < 16; ++p) {
    std::uint32_t* count = counts[p];
    if (count[byte_at(from[0], p)] == n) continue;  // the same byte in every entry
    std::uint32_t start = 0;
    for (unsigned v = 0; v < 256; ++v) {
      const std::uint32_t c = count[v];
      count[v] = start;
      start += c;
    }
    for (std::size_t i = 0; i < n; ++i) to[count[byte_at(from[i], p)]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries.data()) std::memcpy(entries.data(), from, n * sizeof(Entry));
}

}  // namespace glyphmender
