// The full path of a folder or file, as the POSIX GetFullPathNameA gives it.
#pragma once

#include <string>
#include <string_view>

// `path` made absolute from `workingFolder` (an absolute path; unused when
// `path` is absolute), with empty and "." components taken out and no
// trailing slash but the root's. ".." stays as it is: the kernel resolves it
// from where the folder before it really is, which a symlink among the
// components makes another place than the text suggests. No symlink is read.
//
//   /w  in/          ->  /w/in            /w  ..       ->  /w/..
//   /w  ./in//sub/.  ->  /w/in/sub        /w  a/../b   ->  /w/a/../b
//   /w  /x//y/       ->  /x/y             /w  //       ->  /
std::string FullPath(std::string_view workingFolder, std::string_view path);
