// The command line of the program: the check of its parameters against the
// accepted option letters and long names, and the two questions the run
// asks of it, whether an option is present and what its value is.
//
// Options begin with "-" and are compared case-sensitively. The check knows
// the letters "hbivc?" and the long names "help", "backup", "ini",
// "verbose", "count", none of which takes a value to it; values are found
// afterwards by position (a short option's value is the next parameter).
#ifndef BRIXA_APP_COMMAND_LINE_H_
#define BRIXA_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace brixa {

class CommandLine {
 public:
  // `parameters` excludes the program name; they are numbered from 1.
  explicit CommandLine(std::vector<std::string> parameters);

  // The message of the first parameter the check refuses, or "" when all
  // pass:
  //   "Invalid option at position %d: \"%s\"" for "-", an unknown long name
  //   or a letter outside "hbivc?";
  //   "Option at position %d does not allow an argument: %s" for a known
  //   long name written with "=".
  std::string CheckOptions() const;

  // True when some parameter names the option: "-x" for the letter, or
  // "--name" / "--name=..." for the long name (an empty name never
  // matches). Letter groups such as "-vb" name neither letter.
  bool HasOption(char letter, const std::string& long_name) const;

  // The value of the option: the last parameter naming the letter, or,
  // only when none does, the last naming the long name. In short form the
  // value is the next parameter unless there is none or it begins with "-";
  // in long form it is the text after the first "=". "" when not present.
  std::string OptionValue(char letter, const std::string& long_name) const;

 private:
  // The index of the last parameter whose option name equals `name`, or -1;
  // *long_form tells whether it was written with two dashes.
  int FindOption(const std::string& name, bool* long_form) const;

  std::vector<std::string> parameters_;
};

}  // namespace brixa

#endif  // BRIXA_APP_COMMAND_LINE_H_
