// The grouping of the file list: each file joins the last directory, in the
// sorted directory list, whose path occurs anywhere in the file's path (byte
// for byte); the groups follow the directory order, and within a group the
// files keep their order.
#pragma once
#include <string>
#include <vector>

// files and dirs are sorted; the lines are the file paths less their first
// prefixLength bytes. A file that no directory path occurs in is left out.
std::vector<std::string> GroupByDirectory(std::vector<std::string> files, const std::vector<std::string>& dirs,
                                          size_t prefixLength);
