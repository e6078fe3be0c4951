// Messages are whole lines on standard output; a message that runs over
// several lines continues on lines that begin with a blank, so that a log
// filter can tell where each message starts. Texts from outside (SQLite's
// and the servers' reasons, paths) may hold line breaks of their own.
#ifndef BRIXA_UTIL_MESSAGE_LINES_H_
#define BRIXA_UTIL_MESSAGE_LINES_H_

#include <string>
#include <string_view>

namespace brixa {

// `text` with every line after its first beginning with a blank: a line
// that does not already begin with one gets one put in front. "\r\n" and a
// lone "\r" count as line breaks and become "\n"; line breaks at the end are
// dropped, so the text never ends with an empty continuation line.
std::string IndentContinuationLines(std::string_view text);

}  // namespace brixa

#endif  // BRIXA_UTIL_MESSAGE_LINES_H_
