/*
 * Runs ParseRestoreOptions() over two tables of whole command lines. An accepted line returns an
 * empty text and fills the options, which Summary() flattens into one string so that a single
 * comparison also catches a flag set by mistake. A refused line returns its exact error message,
 * and the state of the options is then not checked. Describe() labels the failing row.
 */
#include "app/restore_options.h"

#include <gtest/gtest.h>

namespace brixa {
namespace {

using Parameters = std::vector<std::string>;

// The brackets keep empty parameters and blanks visible: {"", "a b"} gives "[][a b]", while an
// empty list gives an empty text.
std::string Describe(const Parameters& parameters) {
  std::string text;
  for (const std::string& p : parameters) text += "[" + p + "]";
  return text;
}

// The options as one text, to compare them at a glance: the flags set,
// then "i=" and "file=" with their values.
std::string Summary(const RestoreOptions& o) {
  std::string text;
  if (o.help) text += "help ";
  if (o.verbose) text += "verbose ";
  if (o.check) text += "check ";
  if (o.replace) text += "replace ";
  if (o.dry_run) text += "dry-run ";
  // Asks ini_given and not whether ini_file is empty, so an -i with an empty value would still
  // show up.
  if (o.ini_given) text += "i=" + o.ini_file + " ";
  return text + "file=" + o.backup_file;
}

// Options may stand before or after the backup file, a repeated flag counts once, and the last -i
// wins.
TEST(RestoreOptionsTest, AcceptedCommandLines) {
  const struct {
    Parameters parameters;
    std::string expected;
  } kCases[] = {
      {{"b.sq3"}, "file=b.sq3"},
      {{"-i", "/etc/x.ini", "-v", "--replace", "--dry-run", "b.sq3"},
       "verbose replace dry-run i=/etc/x.ini file=b.sq3"},
      {{"b.sq3", "--verbose", "-i", "a.ini", "-i", "b.ini"}, "verbose i=b.ini file=b.sq3"},
      {{"--check", "-v", "b.sq3"}, "verbose check file=b.sq3"},
      {{"--check", "--check", "b.sq3"}, "check file=b.sq3"},
      // The value of -i is the next parameter, whatever it looks like.
      {{"-i", "-v", "b.sq3"}, "i=-v file=b.sq3"},
      // "--" ends the options.
      {{"--check", "--", "-odd name.sq3"}, "check file=-odd name.sq3"},
      {{"--", "-"}, "file=-"},
      // Help needs no backup file and allows any combination.
      {{"-h"}, "help file="},
      {{"-?", "--check", "--replace"}, "help check replace file="},
      {{"a.sq3", "b.sq3", "--help"}, "help file="},
  };
  for (const auto& c : kCases) {
    // Fresh options for each row, so flags from one command line cannot leak into the next.
    RestoreOptions options;
    EXPECT_EQ(ParseRestoreOptions(c.parameters, &options), "") << Describe(c.parameters);
    EXPECT_EQ(Summary(options), c.expected) << Describe(c.parameters);
  }
}

// Names must match exactly: no other case, no bundled letters as in "-vh", no "=value". The
// conflict messages name --check first whichever option was typed first, and --check alone is
// reported as lacking a file.
TEST(RestoreOptionsTest, RefusedCommandLines) {
  const struct {
    Parameters parameters;
    std::string expected;
  } kCases[] = {
      {{}, "Error: no backup file given!"},
      {{"-v", "--replace"}, "Error: no backup file given!"},
      {{"a.sq3", "b.sq3"}, "Error: more than one backup file given: \"b.sq3\"!"},
      {{""}, "Error: the backup file name is empty!"},
      {{"-x", "b.sq3"}, "Error: unknown option \"-x\"!"},
      {{"-vh", "b.sq3"}, "Error: unknown option \"-vh\"!"},
      {{"--ini=a.ini", "b.sq3"}, "Error: unknown option \"--ini=a.ini\"!"},
      {{"--Check", "b.sq3"}, "Error: unknown option \"--Check\"!"},
      {{"-", "b.sq3"}, "Error: unknown option \"-\"!"},
      // An unknown option is refused even beside a help option.
      {{"--help", "--nope"}, "Error: unknown option \"--nope\"!"},
      {{"b.sq3", "-i"}, "Error: option -i needs a value!"},
      {{"--check", "--replace", "b.sq3"}, "Error: --check cannot be combined with --replace!"},
      {{"--dry-run", "--check", "b.sq3"}, "Error: --check cannot be combined with --dry-run!"},
      {{"--check", "-i", "a.ini", "b.sq3"}, "Error: --check cannot be combined with -i!"},
      {{"--check"}, "Error: no backup file given!"},
  };
  for (const auto& c : kCases) {
    RestoreOptions options;
    EXPECT_EQ(ParseRestoreOptions(c.parameters, &options), c.expected) << Describe(c.parameters);
  }
}

}  // namespace
}  // namespace brixa
