#pragma once
#include <cstdint>
#include <string_view>

// Changes to the file system. Success is judged by the state afterwards, so an
// operation whose goal was already reached succeeds. None of them logs.

/// Changes the working directory; an empty PATH changes nothing and gives IF_EMPTY.
bool changeDir(std::string_view path, bool ifEmpty = false);
/// Creates one directory (mode 0777 less umask); true when it is one
/// afterwards. On failure errno tells why.
bool makeDir(std::string_view path);
/// Creates the directory and every missing parent; on failure errno tells why.
bool makeDirs(std::string_view path);
/// Creates a FIFO (mode 0666); true when the path is one afterwards.
bool makeFifo(std::string_view path);
/// Creates the symbolic link LINK pointing at TARGET.
bool makeSymlink(std::string_view link, std::string_view target);
/// What setExecutable does with the three execute bits.
enum class ExecBits { Set, Clear };
/// Sets or clears the three execute bits; VERIFY checks the result.
bool setExecutable(std::string_view path, ExecBits bits, bool verify = false);
/// Which paths touch acts on.
enum class TouchMode {
  Any,           ///< sets an existing path's times, creates a missing file
  ExistingOnly,  ///< a missing path fails
  NewOnly,       ///< an existing path is left alone
};
/// Sets both times to TIME_NS (now when 0 or less), creating a missing file
/// as MODE allows. With FOLLOW false a link's own times are set.
bool touch(std::string_view path, int64_t timeNs = 0, TouchMode mode = TouchMode::Any,
           bool follow = true);

/// touch, creating the parent directories when the first attempt fails.
bool touchMakeDirs(std::string_view path, int64_t timeNs = 0, TouchMode mode = TouchMode::Any);
/// The empty path, ".", "..", "./", "../", a lone separator and drive roots.
bool isRootLike(std::string_view path);
/// True when the last component of PATH is "." or "..".
bool endsInDotComponent(std::string_view path);
/// Removes a file, a link or an empty directory; never a root-like path nor
/// one whose last component is "." or "..".
bool removePath(std::string_view path);
/// Removes a whole tree without following links out of it.
bool removeTree(std::string_view path);
