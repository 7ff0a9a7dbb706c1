#pragma once

namespace cncsend {

// When the whole command line is "--help" or "--version" and no file of
// that name is there to be the job, prints the usage or the version on
// standard output and returns true; otherwise does nothing and returns
// false.
bool answer_help_or_version();

}  // namespace cncsend
