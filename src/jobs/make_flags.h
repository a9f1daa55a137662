#pragma once
#include <string_view>

#include "runtime/str.h"

/// A GNU make jobserver as MAKEFLAGS names it.
struct JobServerAuth {
  enum class Form {
    None,      ///< MAKEFLAGS names no jobserver
    Fifo,      ///< "--jobserver-auth=fifo:PATH" (GNU make 4.4 and later)
    Pipe,      ///< "--jobserver-auth=R,W" (make 4.2, 4.3) or "--jobserver-fds=R,W" (older)
    Unusable,  ///< a form not known here, or descriptors that are negative
  };
  Form form = Form::None;
  Str path;                       ///< Fifo: the named pipe
  int readFd = -1, writeFd = -1;  ///< Pipe: the inherited descriptors
  Str word;                       ///< the word as MAKEFLAGS holds it, for messages
};

/// The jobserver named by the last jobserver word of MAKEFLAGS. Words after
/// a "--" word are variable definitions and are not read.
JobServerAuth findJobServer(std::string_view makeflags);

/// MAKEFLAGS for the children of a pool of JOBS slots in the FIFO at PATH:
/// INHERITED without its job-count and jobserver words, then "-jJOBS" and
/// "--jobserver-auth=fifo:PATH".
Str makeflagsForPool(std::string_view inherited, int jobs, std::string_view fifoPath);
