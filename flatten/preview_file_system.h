// A preview's file system: an overlay on the real tree that changes
// nothing. It reads the real tree as it goes (entries, permissions, how a
// directory compares names) and records what the run, or undo, would have
// changed by then: names taken and freed, files gone, directories made and
// removed. Every question the walk and undo ask is answered from that
// record first, and from the real tree beneath it.
//
// It checks what the system checks, where the system checks it:
// - on every move, this user's right to change both directories (one a
//   preview would make counts as this user's own), and that both are on
//   one mount; another mount (a read-only bind mount of a folder too), then
//   a read-only file system, before the new name is looked at, a permission
//   and a source directory marked append-only after it, as the kernel
//   orders them, and last the file itself: marked immutable or append-only
//   (chattr), or, in a directory with the sticky bit, another's while this
//   user owns neither it nor the directory (so too for a directory --prune
//   removes);
// - the new name taken, as the directory compares names (folded where it
//   ignores case), counting what earlier moves took and what --prune freed;
// - a name's length as its file system counts it (UTF-16 units on FAT,
//   exFAT and NTFS, bytes elsewhere) and a path's length as the system's
//   calls take it;
// - on Windows, another entry's short 8.3 name, and a file another program
//   holds open without sharing its deletion (a new name Windows reads as a
//   device the walk refuses itself, before it asks, in a run and a preview
//   alike; undo gives such names back);
// - for a directory made again, the right to make it in its parent, and who
//   it would belong to: whether this user may then give it its owner back.
//
// What it cannot know, so that the run may still fail where the preview
// did not: a disk that fills up, a quota, a failing device or connection,
// what others change in the tree meanwhile, and access lists (Windows, or
// POSIX ACLs and security modules) that no cheap check reads.
#pragma once

#include <memory>
#include <string>

#include "flatten/file_system.h"
