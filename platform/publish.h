// Crash-safe publishing of whole files: the one way every save, slot,
// thumbnail, settings file and coverage file reaches the disk.
//
// The new bytes go to a ".tmp" file beside the file's real target (the end
// of its chain of symbolic links, so a save kept in a synced folder stays a
// link and the folder sees the new save), are pushed to the disk, and are
// renamed over the target; then the directory itself is flushed, so that a
// power cut after a successful publish cannot bring the old file back. At
// every moment the target (or, with a backup suffix, its backup) holds a
// whole file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum PublishStatus {
  kPublished = 0,
  kPublishCannotOpen,    // the temporary file could not be created
  kPublishWriteFailed,   // writing or flushing it failed
  kPublishRenameFailed,  // the backup or the final rename failed
  kPublishReadOnly,      // the file it would replace (or that backup) is one its owner may not write
};
// Publishes length bytes as path. A file without its owner's write bit is
// the player's to keep: it is never replaced, nor moved over or replaced as
// the backup (kPublishReadOnly, nothing written). The new file takes the
// permission bits of the file it replaces (never set-user-ID, set-group-ID
// or sticky), with its owner's read bit added, so that no save is written
// that its owner cannot read back. With a backup suffix (".bak") the
// previous file first moves to target + suffix. Whatever is at the
// temporary name is never opened or followed: a link, a FIFO, a leftover
// file or an empty folder there is removed first, and a folder with files
// in it fails the publish at once (errno EISDIR). On failure the temporary
// file is removed, the previous file is in place, and errno says why.
//
// `failure`, when given, receives what stopped a failed publish, for a
// message that names it: the name that could not be written (the temporary
// file, the backup, or the file itself) and the system's error.
struct PublishFailure {
  std::string file;
  int error = 0;
};
PublishStatus platform_publish_file(const char *path, const void *data, size_t length,
                                    const char *backup_suffix = nullptr);
PublishStatus platform_publish_file(const char *path, const void *data, size_t length, const char *backup_suffix,
                                    PublishFailure *failure);
// Why a publish failed, in the words a message gives the player: "a folder
// is in the way" when a folder stands at the name that could not be
// written, "read-only" for a file its owner may not write, else the
// system's text for the error.
std::string platform_publish_failure_reason(const PublishFailure &failure);
// True when a folder stands at the name a failed publish could not write.
bool platform_publish_failed_at_folder(const PublishFailure &failure);
// For writers that stream into a temporary file of their own: the file at tmp
// (already written and closed) is pushed to the disk and renamed over path,
// and the directory is flushed.
bool platform_publish_renamed(const char *tmp, const char *path);
// The end of the chain of symbolic links that starts at path, or path itself
// when it is no link; a relative link resolves against its own directory.
std::string platform_link_target(const char *path);
// Flushes the directory that holds path, so that a rename in it is durable.
bool platform_sync_parent_dir(const char *path);
// Creates a directory together with any missing parents.
bool platform_make_dirs(const char *path);
// True for a regular file (following links): a save is never a folder or a FIFO.
bool platform_is_regular_file(const char *path);
// Whether anything has this very name: a file, a folder, a link (one that
// leads nowhere included).
bool platform_name_taken(const char *path);
// What stands in the way of publishing path (with the backup suffix the
// publish would be given), judged without writing anything, so that a save
// that cannot reach its place is said before play rather than when it is
// dropped. detail receives the file or folder concerned.
enum PublishPlace {
  kPlaceFree = 0,
  kPlaceReadOnly,  // that file (the target or its backup) has no write bit for its owner
  kPlaceNoFolder,  // the folder the target is in is not there (a link into an unmounted drive)
  kPlaceNotOurs,   // that file is another user's, in a folder that lets only its owner replace it
  kPlaceBlocked,   // a folder at the temporary or backup name, or a folder that cannot be written
};
PublishPlace platform_publish_place(const char *path, const char *backup_suffix, std::string *detail);
// True for a regular file under this very name without its owner's write
// bit: the player made it read-only.
bool platform_file_protected(const char *path);
// True for a file that a publish never replaces nor moves over: a regular
// file under this very name without its owner's write bit (the player's to
// keep), or another user's in a folder that lets only a file's owner replace
// it.
bool platform_file_kept(const char *path);
// Removes path + ".tmp" when it is a plain file under that very name (never
// a link, nor what one leads to): what a publish cut short by a kill left
// behind. True when one was removed.
bool platform_remove_stale_temporary(const char *path);
// True for a regular file under this very name, never a link to one (what a
// clean-up may remove or move without reaching outside its folder); size,
// when given, receives its length.
bool platform_is_plain_file(const char *path, uint64_t *size = nullptr);
