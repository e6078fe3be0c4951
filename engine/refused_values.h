// The values of a backup that the target cannot hold, as a dry run of the
// restore finds them: for each, the table and the row that holds it (its
// place in the backup's table, counted from 0), told as soon as it is
// found. The rows recorded are left out when a table is written (again),
// so that every other value is judged. At most kMaxListed are recorded:
// then the dry run stops listing.
#ifndef BRIXA_ENGINE_REFUSED_VALUES_H_
#define BRIXA_ENGINE_REFUSED_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace brixa {

class RefusedValues {
 public:
  static constexpr size_t kMaxListed = 100;

  // `tell` receives each value's message as it is recorded.
  using Tell = std::function<void(const std::string& message)>;
  explicit RefusedValues(Tell tell) : tell_(std::move(tell)) {}

  // Records that the row at `place` of the backup's `table` holds a value
  // the target cannot hold, and tells `message` (what a restore's error
  // says of it). Nothing happens once full().
  void Add(const std::string& table, int64_t place, const std::string& message);

  // The places of `table`'s rows recorded, ascending; the set stays where
  // it is, and later Adds for the table extend it.
  const std::set<int64_t>& Places(const std::string& table) { return places_[table]; }

  size_t count() const { return count_; }
  bool full() const { return count_ >= kMaxListed; }

 private:
  Tell tell_;
  std::map<std::string, std::set<int64_t>> places_;
  size_t count_ = 0;
};

}  // namespace brixa

#endif  // BRIXA_ENGINE_REFUSED_VALUES_H_
