// The field splitting shared by the custom protocol form and the version
// text: fields separated by a separator character; a blank or control
// character also ends a field and is dropped; a field may be enclosed in
// double quotes (a doubled quote inside stands for one) to keep blanks and
// separators; two separators in a row give an empty field.
#ifndef BRIXA_DB_CUSTOM_FORM_H_
#define BRIXA_DB_CUSTOM_FORM_H_

#include <string>
#include <vector>

namespace brixa {

std::vector<std::string> SplitDelimitedFields(const std::string& text, char separator);

}  // namespace brixa

#endif  // BRIXA_DB_CUSTOM_FORM_H_
