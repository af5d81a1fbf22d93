#pragma once

#include <sys/stat.h>

// System calls on a host path of any length. The kernel takes a path of at most PATH_MAX
// bytes at once; a longer one (a tree nested deep enough, which Linux allows) is walked from
// an ancestor's descriptor with openat, in pieces that fit. Each returns what the system call
// it stands for returns, with errno set alike.

// open(2) of a path of any length.
int openLongPath(const char *path, int flags);
// stat(2) of a path of any length, links followed.
int statLongPath(const char *path, struct stat *result);
// inotify_add_watch(2) on a folder of any length of path: a long one is watched through its
// descriptor's entry in /proc, and gives -1 where that cannot be done.
int watchLongPath(int notify, const char *path, unsigned int mask);
