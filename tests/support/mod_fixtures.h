// Texts for the mod runtime's tests and fuzz programs: a manifest using every
// section and key, a small valid manifest for package trees on disk, and a
// helper that writes a file with its parent directories.
#pragma once
#include <string>

// 64 lowercase hex digits used as the target ROM digest throughout.
std::string mod_fixture_sha(void);
// Package "full.pack" 2.1.0 with three features, four options, four
// resources, two patches and two variants (see the .cpp for the text).
std::string mod_fixture_full_manifest(void);
// A valid manifest of one package version targeting "brinmoor" and
// mod_fixture_sha(), with the features named (comma-separated, each with a
// resource "file" of the same feature when `with_resource` is set).
std::string mod_fixture_manifest(const std::string &id, const std::string &version, const std::string &features,
                                 bool with_resource = false);
// A golden selection file as save_state writes it.
std::string mod_fixture_state_text(void);
// Writes `text` to `path`, creating the parent directories.
void mod_fixture_write(const std::string &path, const std::string &text);
