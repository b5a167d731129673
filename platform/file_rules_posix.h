// The rules on files that the door, the publish and the looks of
// platform/publish.h share (POSIX): who may replace what in which folder.
// Private to those files.
#pragma once
#include <sys/stat.h>

#include <string>

// The folder part of a path as text ("." for a bare name, "/" at the root).
std::string file_parent_dir(const std::string &path);
// A folder others may write in: a shared one (sticky, as /tmp is) or one
// open to every user. Anyone there may have put a file or a link in it.
bool file_shared_folder(const struct stat &folder);
// A regular file without its owner's write bit: the player made it
// read-only, and it is theirs to keep.
bool file_protected(const struct stat &st);
// Whether the file a was written, or put in its place (a rename, a copy that
// kept the first file's time, a change of its rights), after the file b was
// last written.
bool file_put_after(const struct stat &a, const struct stat &b);
// Another user's, in a folder others can write in: never the player's,
// whoever runs the program (the superuser too).
bool file_others_in(const struct stat &st, const struct stat &folder);
// Whether the player may replace or move this entry of the folder: never
// another user's in a folder others write in, and in a sticky folder only
// what the player or the folder's owner owns (or the superuser's run).
bool file_replaceable_in(const struct stat &st, const struct stat &folder);
// The same looked up by path (nothing there: true).
bool file_replaceable_at(const struct stat &folder, const std::string &path);
// Another user's, under this very name, in a folder others can write in.
bool file_others_at(const std::string &path);
// The process whose own temporary name entry is, beside a file of this
// name (the name, a process id, ".tmp"); 0 for any other name.
long file_own_temporary_process(const std::string &entry, const std::string &name);
// A process that can no longer be writing: none runs under that id. (A
// process of another user answers EPERM, and counts as running.)
bool file_process_gone(long pid);
// A user as words name them: the user's name, or "user <id>" where the
// system names none.
std::string file_owner_words(uid_t uid);
// Pushes what path names (a folder, for platform_sync_parent_dir; opened
// without waiting: a FIFO put there is no reason to wait) to the disk.
bool file_fsync_path(const char *path);
