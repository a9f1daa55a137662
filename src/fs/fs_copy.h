#pragma once
#include <string_view>

// Copies and moves. Options are letters: 'p' creates the target's parent
// directories, 'a' appends instead of replacing. A target ending in a
// separator receives the source's file name. None of them logs; on failure
// errno tells why.

/// Copies a regular file; the target gets the source's permission bits and
/// modification time. The copy is written beside the target and renamed
/// over it: a link at the target is replaced (its target is untouched), a
/// file in use keeps its old content, and a failure leaves the target as
/// it was.
bool copyFile(std::string_view source, std::string_view target, std::string_view options = {});
/// Both exist with the same size and bytes.
bool sameContent(std::string_view a, std::string_view b);
/// copyFile unless the target already holds the same bytes (its time is kept).
bool copyIfChanged(std::string_view source, std::string_view target, std::string_view options = {});
/// Renames, or copies and removes across file systems.
bool moveFile(std::string_view source, std::string_view target, std::string_view options = {});
/// Removes only the source when the target already holds the same bytes.
bool moveIfChanged(std::string_view source, std::string_view target, std::string_view options = {});
/// Makes a link with the source link's text at the target (moveLink then
/// removes the source).
bool copyLink(std::string_view source, std::string_view target, std::string_view options = {});
bool moveLink(std::string_view source, std::string_view target, std::string_view options = {});
/// moveLink for a link source, moveFile otherwise.
bool moveAny(std::string_view source, std::string_view target, std::string_view options = {});
/// Joins the '|'-separated INPUTS into OUTPUT with one line-end style:
/// LINE_END when given, else line feed when any input used it, else the
/// inputs' own. Every readable input is used even when another fails.
bool concatFiles(std::string_view inputs, std::string_view output, std::string_view options = {},
                 std::string_view lineEnd = {});
