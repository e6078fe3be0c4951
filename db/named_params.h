// Named parameters in statement texts: ":Name" marks a parameter; the
// driver's own spelling replaces it before the statement is prepared.
// Text inside '...', "...", `...` and [...] and in comments is left alone,
// and "::" (a type cast) is no parameter.
#ifndef BRIXA_DB_NAMED_PARAMS_H_
#define BRIXA_DB_NAMED_PARAMS_H_

#include <functional>
#include <string>
#include <vector>

namespace brixa {

struct RewrittenStatement {
  std::string sql;                 // the text with the driver's placeholders
  std::vector<std::string> names;  // parameter names in order of occurrence
};

// Replaces each ":Name" (a letter or "_" followed by letters, digits and
// "_") by `placeholder(index, name)`, `index` counting occurrences from 0.
// A name used twice appears twice in `names`.
RewrittenStatement RewriteNamedParams(
    const std::string& text, const std::function<std::string(int, const std::string&)>& placeholder);

}  // namespace brixa

#endif  // BRIXA_DB_NAMED_PARAMS_H_
