// Why the last QmxOpen failed, for programs that link the library's code
// (the tool names the real cause); the export itself can only say 0.
#pragma once

namespace qmx {

enum class OpenFailure {
  kNone,           // the last open succeeded, or none was made
  kNoPort,         // no programmer found, or its port could not be opened
  kNoName,         // the programmer did not answer its name query
  kFamilyRefused,  // the programmer's model does not take the family
  kNotSent,        // the mode could not be sent: the link closed under it
};

OpenFailure LibraryOpenFailure();

}  // namespace qmx
