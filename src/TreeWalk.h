// The walk over a directory tree that fills the file list: it reports what one
// recursive FindFirstFile walk would, in the same order (each directory's
// entries in the file system's order, a subdirectory and its whole tree before
// the entry after it), while the directories are read on several threads.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "ExtensionMask.h"

struct TreeWalkCalls {
    // The files that belong in the list: those whose paths end in one of the
    // mask's extensions. The mask is read on all of the walk's threads at once.
    std::shared_ptr<const TExtensionMask> mask;
    // Without a mask, whether a file belongs; called on any of the walk's threads.
    // nameStart is where the file's name begins if a character is known to begin there, else 0.
    std::function<bool(const std::string& path, size_t nameStart)> wanted;
    // Called on the walking thread, in the walk's order.
    std::function<void(std::string path)> file;       // a wanted file
    std::function<void(std::string path)> directory;  // a directory found, before its own entries
};

// Walks directory (ending in "\") and everything below it. Entries "." and ".."
// are skipped; every other entry is reported, hidden and system ones included.
// A directory that the walk is already inside (a link leading back up) is
// reported but not entered. An exception thrown by a call, or by the walk
// itself, ends the walk and reaches the caller.
void WalkTree(const std::string& directory, const TreeWalkCalls& calls);
