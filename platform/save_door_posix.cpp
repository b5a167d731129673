// The door every read of a save goes through, and the one rule of a link at
// a name (platform/publish.h), on one walk of the name
// (platform/name_walk_posix.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_rules_posix.h"
#include "platform/name_walk_posix.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace {

const PublishLinkRule kKeptFileRule = {kFollowLinks, nullptr, nullptr};
const PublishLinkRule kPlayerNamedRule = {kPlayerNamed, nullptr, nullptr};
const PublishLinkRule kOwnRecordRule = {kReplaceLinks, nullptr, nullptr};

PublishPlace link_place(const char *path, const PublishLinkRule &rule, bool reading, std::string *detail) {
  std::string scratch;
  return walk_judge(walk_name(path, platform_walk_follows_last(rule, reading)), rule, reading,
                    detail ? *detail : scratch);
}

// What the door hands on with the file it opened: the very file the walk
// found.
void opened(const NameWalk &walk, SaveLook *said) {
  said->status = kInputOpened;
  said->mode = walk.end.st_mode & 07777;
  said->device = (uint64_t)walk.end.st_dev;
  said->inode = (uint64_t)walk.end.st_ino;
}

}  // namespace

std::string platform_link_target(const char *path) { return walk_name(path, true).text; }

PublishPlace platform_publish_link_place(const SaveName &name, std::string *detail) {
  if (name.empty()) return link_place("", kKeptFileRule, false, detail);
  return link_place(name.path(), name.rule(), false, detail);
}

PublishPlace platform_publish_file_link_place(const char *path, const PublishLinkRule &rule, std::string *detail) {
  return link_place(path, rule, false, detail);
}

PublishPlace platform_read_link_place(const SaveName &name, std::string *detail) {
  if (name.empty()) return link_place("", kKeptFileRule, true, detail);
  return link_place(name.path(), name.rule(), true, detail);
}

PublishPlace platform_read_file_link_place(const char *path, const PublishLinkRule &rule, std::string *detail) {
  return link_place(path, rule, true, detail);
}

std::string platform_save_end(const SaveName &name) {
  if (name.empty()) return std::string();
  const NameWalk walk = walk_name(name.path(), platform_walk_follows_last(name.rule(), true));
  return walk.how == kWalkOthersLink ? walk.others_link : walk.text;
}

bool platform_save_others_file(const SaveName &name) {
  if (name.empty()) return false;
  const NameWalk walk = walk_name(name.path(), true);
  return walk.how == kWalkFound && file_others_in(walk.end, walk.folder_stat);
}

std::string platform_save_others_owner(const SaveName &name) {
  if (name.empty()) return std::string();
  const NameWalk walk = walk_name(name.path(), true);
  if (walk.how != kWalkFound || !file_others_in(walk.end, walk.folder_stat)) return std::string();
  return file_owner_words(walk.end.st_uid);
}

FILE *platform_open_save(const SaveName &name, SaveLook *look) {
  SaveLook scratch;
  SaveLook &said = look ? *look : scratch;
  said = SaveLook{};
  if (name.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  const char *path = name.path();
  const NameWalk walk = walk_name(path, true);
  said.end = walk.how == kWalkOthersLink ? walk.others_link : walk.text;
  if (walk.how == kWalkFound && file_others_in(walk.end, walk.folder_stat))
    said.others_owner = file_owner_words(walk.end.st_uid);
  FILE *judged = nullptr;
  if (!said.others_owner.empty() && name.rule().others_refused) {
    // Whose it is was looked at on the end the walk holds: nothing of it is
    // read, not even to judge it by its bytes. A link to it that the rule
    // refuses by its name alone is refused as such.
    const PublishLinkRule by_name = {name.rule().links, nullptr, nullptr, true};
    said.place = walk_judge(walk, by_name, true, said.detail);
    if (said.place == kPlaceFree) {
      said.place = kPlaceNotOurs;
      said.detail = said.end;
    }
  } else {
    said.place = walk_judge(walk, name.rule(), true, said.detail, &judged);
  }
  if (said.place != kPlaceFree) {
    said.status = kInputRefused;
    said.end = said.detail;
    errno = EACCES;
    return nullptr;
  }
  walk_seam(kSeamOpen, path);
  if (judged) {
    // Opened once, to be judged by its bytes: the very file handed on.
    opened(walk, &said);
    return judged;
  }
  switch (walk.how) {
    case kWalkEndMissing:
    case kWalkFolderMissing:
      said.status = kInputMissing;
      errno = ENOENT;
      return nullptr;
    case kWalkFound: break;
    default:
      said.status = kInputCannotOpen;
      errno = walk.error ? walk.error : EACCES;
      return nullptr;
  }
  if (!S_ISREG(walk.end.st_mode)) {
    // Looked at, never opened: a FIFO opened for reading answers at once,
    // but its writer sees a reader come and go, and a device may act on an
    // open. A link left at the end is a program's own record's.
    said.status = S_ISLNK(walk.end.st_mode) ? kInputCannotOpen : kInputNotRegular;
    errno = S_ISDIR(walk.end.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  FILE *f = walk_open_end(walk);
  if (!f) {
    // No rights to read it; or, where the held file could not be opened
    // through its descriptor, gone since the walk found it, or another file
    // in its place (errno EAGAIN): said as replaced, a status of its own.
    said.status = errno == ENOENT || errno == ENOTDIR ? kInputMissing
                  : errno == EAGAIN                   ? kInputReplaced
                                                      : kInputCannotOpen;
    return nullptr;
  }
  opened(walk, &said);
  return f;
}

SaveLook platform_look_at_save(const SaveName &name) {
  SaveLook look;
  if (FILE *f = platform_open_save(name, &look)) std::fclose(f);
  return look;
}

const PublishLinkRule *platform_kept_file_rule(void) { return &kKeptFileRule; }

const PublishLinkRule *platform_player_named_rule(void) { return &kPlayerNamedRule; }

const PublishLinkRule *platform_own_record_rule(void) { return &kOwnRecordRule; }

FILE *platform_open_report(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  const PublishPlace place = platform_read_file_link_place(path, kPlayerNamedRule, nullptr);
  if (place == kPlaceOthersLink || place == kPlaceOthersFolder) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(path, mode);
}

const char *platform_link_refusal_words(PublishPlace place, const char *target) {
  struct stat st;
  switch (place) {
    case kPlaceOthersLink: return "another user's link in a shared folder";
    case kPlaceOthersFolder: return "another user's folder in a shared folder";
    case kPlaceNotAFile:
      return target && stat(target, &st) == 0 && S_ISDIR(st.st_mode) ? "a link to a folder"
                                                                      : "a link to a FIFO, a device or a socket";
    case kPlaceOtherFile: return "a link to a file of another kind";
    case kPlaceOtherName: return "a link to a file of another name";
    case kPlaceNoFolder: return "a link into a folder that is not there";
    case kPlaceLinkLoop: return "a loop of links";
    default: return "";
  }
}
