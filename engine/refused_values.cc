/*
 * Records refused rows, each place once per table.
 */
#include "engine/refused_values.h"

namespace brixa {

void RefusedValues::Add(const std::string& table, int64_t place, const std::string& message) {
  // A repeated place is neither counted nor told.
  if (full() || !places_[table].insert(place).second) return;
  ++count_;
  if (tell_) tell_(message);
}

}  // namespace brixa
