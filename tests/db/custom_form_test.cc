/*
 * Checks how SplitDelimitedFields() cuts a text into fields, using a table of texts.
 */
#include "db/custom_form.h"

#include <gtest/gtest.h>

namespace brixa {
namespace {

// Blanks around a field are dropped, and blanks inside an unquoted one split it as the delimiter
// does. Quotes protect both, with a doubled quote standing for one. A trailing delimiter adds an
// empty field, but a blank text has none.
TEST(CustomFormTest, SplitsFields) {
  using Fields = std::vector<std::string>;
  const struct {
    const char* text;
    Fields fields;
  } rows[] = {
      {"firebird-3.0;2;x;UTF8", {"firebird-3.0", "2", "x", "UTF8"}},
      {"  firebird-3.0 ; 2 ;x ;  UTF8  ", {"firebird-3.0", "2", "x", "UTF8"}},
      {"a;;c", {"a", "", "c"}},
      {"a;b;", {"a", "b", ""}},
      {";", {"", ""}},
      {"", {}},
      {"   ", {}},
      {"a b;c", {"a", "b", "c"}},
      {"a\tb", {"a", "b"}},
      {"\"a b;c\";d", {"a b;c", "d"}},
      {"\"say \"\"hi\"\"\";2", {"say \"hi\"", "2"}},
      {"\"open", {"open"}},
      {"x;\"\";y", {"x", "", "y"}},
      {"firebird", {"firebird"}},
  };
  for (const auto& row : rows) EXPECT_EQ(SplitDelimitedFields(row.text, ';'), row.fields) << row.text;
  EXPECT_EQ(SplitDelimitedFields("4.3.26100", '.'), (Fields{"4", "3", "26100"}));
}

}  // namespace
}  // namespace brixa
