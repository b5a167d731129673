// The publish and the looks of platform/publish.h by a path and a rule the
// caller names, for the files that are no saves: the settings, a mod's
// state, the coverage files, and the reports a player names. A save is read
// and written only by its name (platform/save_name.h), which carries its
// kind's rule; so no file of the saves includes this header
// (scripts/check_save_readers.sh refuses it there, and in any header).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/publish.h"

// The one rule (platform_publish_link_place) for a writer of path by rule.
PublishPlace platform_publish_file_link_place(const char *path, const PublishLinkRule &rule, std::string *detail);
// The same for a reader (platform_read_link_place).
PublishPlace platform_read_file_link_place(const char *path, const PublishLinkRule &rule, std::string *detail);
// A file's publish by the rule its writer names: a file put at the name
// meanwhile is replaced, as the writer that holds its folder's lock means
// it to be.
PublishStatus platform_publish_file(const char *path, const PublishLinkRule &rule, const void *data, size_t length,
                                    const PublishOptions &options = {});
// For writers that stream into a temporary file of their own: the file at
// tmp (already written and closed) is pushed to the disk and renamed over
// path, and the directory is flushed. A file its owner keeps (read-only)
// stops it, as does a link at the name that its rule does not follow. On
// failure the previous file is in place and tmp is left as it was.
bool platform_publish_renamed(const char *tmp, const char *path, const PublishLinkRule &rule);
// What stands in the way of publishing path by rule
// (platform_publish_save_place).
PublishPlace platform_publish_place(const char *path, const PublishLinkRule &rule, const char *backup_suffix,
                                    std::string *detail);
// The end of the chain of symbolic links that starts at path, or path itself
// when it is no link; a relative link resolves against its own directory.
std::string platform_link_target(const char *path);
// Opens a file the player named for a report, a trace or a picture (mode
// as fopen's: "w", "wb", "a") in place, where a FIFO or a device the player
// named is theirs to write into; never through a link that is another
// user's in a folder others can write in, nor into another user's folder
// there (kPlaceOthersLink, kPlaceOthersFolder): null, errno EACCES. The
// files the program names itself are made new instead (fopen's "x"), so
// that no link or file put at their names is opened.
FILE *platform_open_report(const char *path, const char *mode);
