// The report of an error that ends the run: one text, written as a line to
// standard output, that names the place the error arose, its kind and its
// message.
#ifndef BRIXA_APP_ERROR_REPORT_H_
#define BRIXA_APP_ERROR_REPORT_H_

#include <cstdint>
#include <exception>
#include <string>

namespace brixa {

// The longest report text, in bytes.
inline constexpr size_t kMaxErrorReportLength = 255;

// "Exception at %p: %s" with `place` as 16 upper-case hexadecimal digits and
// `kind`; then, when `message` is not empty, ":\n" and the message, whose
// further lines begin with a blank (IndentContinuationLines). A "."
// is appended unless the text already ends with one, and the text is cut to
// kMaxErrorReportLength bytes (never inside a UTF-8 character).
std::string FormatErrorReport(uint64_t place, const std::string& kind, const std::string& message);

// The report of a caught exception: for the program's own errors their
// kind() and place(); for any other exception the kind "Exception", place 0
// and its what().
std::string FormatErrorReport(const std::exception& error);

}  // namespace brixa

#endif  // BRIXA_APP_ERROR_REPORT_H_
