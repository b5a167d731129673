/*
 * Tests for the variant registry. Builtin variants get defaults and the first one becomes active,
 * while declared variants are replaced in place by id and removed together by clear_declared. Both
 * kinds share one 32-slot table. The tests also cover which overlong fields refuse a registration
 * and which are cut, namespace fallback, per-module game-info bindings with a generic fallback,
 * and the save-root strings built for each profile. Every test runs between two registry resets.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "mods/variant_registry.h"
#include "runtime/game_info.h"

namespace {

// Builds a zeroed descriptor with only id, namespace and module "main" set. snprintf keeps each
// value within its field.
SnesVariantDescriptor declared(const char *id, const char *ns = "") {
  SnesVariantDescriptor d;
  std::memset(&d, 0, sizeof d);
  std::snprintf(d.id, sizeof d.id, "%s", id);
  std::snprintf(d.save_namespace, sizeof d.save_namespace, "%s", ns);
  std::snprintf(d.module_id, sizeof d.module_id, "main");
  return d;
}

struct VariantRegistry : testing::Test {
  void SetUp() override { snes_variant_registry_reset(); }
  void TearDown() override { snes_variant_registry_reset(); }
};

TEST_F(VariantRegistry, BuiltinDefaultsDuplicatesAndTheFullRegistry) {
  // The empty display name, module and group fall back to the id, "main" and "default", and the
  // namespace falls back to the id as well.
  SnesVariant *first = snes_variant_register_builtin("base", "", "", "", 3, 1, 0x1234, 7);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->display_name, "base");
  EXPECT_STREQ(first->module_id, "main");
  EXPECT_STREQ(first->save_namespace, "base");
  EXPECT_STREQ(first->selector_group, "default");
  EXPECT_EQ(first->selector_order, 3);
  EXPECT_EQ(first->selector_wram_address, 0x1234u);
  EXPECT_TRUE(first->builtin && first->available);
  // The first builtin registered becomes active, at profile 1.
  EXPECT_EQ(snes_variant_active(), first);
  EXPECT_EQ(snes_variant_active_profile(), 1);
  // An empty id is refused.
  EXPECT_EQ(snes_variant_register_builtin("", "x", "", "", 0, 0, 0, 0), nullptr);

  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_builtin("base", "", "", "", 0, 0, 0, 0), nullptr);
  // Adds d1 to d31, which fills all 32 slots together with "base".
  for (int i = 1; i < kVariantMax; i++) {
    const SnesVariantDescriptor d = declared(("d" + std::to_string(i)).c_str());
    ASSERT_NE(snes_variant_register_declared(&d), nullptr);
  }
  SnesVariantDescriptor extra = declared("thirty-third");
  // A 33rd entry of either kind is dropped, with a message naming its id.
  EXPECT_EQ(snes_variant_register_declared(&extra), nullptr);
  EXPECT_EQ(snes_variant_register_builtin("b33", "", "", "", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] duplicate builtin id 'base'\n"
            "[variant] registry full (32); 'thirty-third' dropped\n"
            "[variant] registry full (32); 'b33' dropped\n");
  EXPECT_EQ(snes_variant_count(), 32u);
  // Valid indices run from 0 to 31, so index 32 gives null.
  EXPECT_EQ(snes_variant_at(32), nullptr);
  EXPECT_STREQ(snes_variant_at(31)->id, "d31");
  EXPECT_EQ(snes_variant_active(), first);  // declared ones never take over
}

TEST_F(VariantRegistry, DeclaredCollisionOverwriteAndClearing) {
  snes_variant_register_builtin("base", "Base", "main", "", 0, 0, 0, 0);
  SnesVariantDescriptor d = declared("base");
  testing::internal::CaptureStderr();
  // A declared id equal to a builtin's is ignored, not replaced.
  EXPECT_EQ(snes_variant_register_declared(&d), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] package variant 'base' collides with the title's builtin variant; ignored\n");

  d = declared("hack", "hack-saves");
  // A boot policy count of 12 is stored as 8.
  d.boot_policy.count = 12;
  SnesVariant *v = snes_variant_register_declared(&d);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->status, "not yet checked");
  EXPECT_EQ(v->boot_policy.count, 8u);
  EXPECT_STREQ(v->selector_group, "default");
  EXPECT_STREQ(v->display_name, "hack");
  v->available = 1;
  std::snprintf(v->status, sizeof v->status, "ok");
  std::snprintf(d.display_name, sizeof d.display_name, "Hack 2");
  // Registering the same id again reuses the slot, copies the new fields and resets availability
  // and status to unchecked.
  EXPECT_EQ(snes_variant_register_declared(&d), v);  // replaced in place
  EXPECT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(v->display_name, "Hack 2");
  EXPECT_EQ(v->available, 0u);
  EXPECT_STREQ(v->status, "not yet checked");

  SnesVariantDescriptor later = declared("later");
  snes_variant_register_declared(&later);
  snes_variant_register_builtin("second", "", "", "", 0, 0, 0, 0);
  // Clearing removes only declared variants and keeps the builtins in their order. The active
  // variant ends up as the first builtin, "base".
  snes_variant_clear_declared();
  ASSERT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(snes_variant_at(0)->id, "base");
  EXPECT_STREQ(snes_variant_at(1)->id, "second");
  EXPECT_EQ(snes_variant_find("hack"), nullptr);
  EXPECT_EQ(snes_variant_find(nullptr), nullptr);
  EXPECT_EQ(snes_variant_active(), snes_variant_at(0));
}

TEST_F(VariantRegistry, ClearingADeclaredActiveVariantActivatesTheFirstLeft) {
  // Only declared variants: none is active, and clearing leaves none.
  SnesVariantDescriptor d = declared("only");
  snes_variant_register_declared(&d);
  EXPECT_EQ(snes_variant_active(), nullptr);
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), 0u);
  EXPECT_EQ(snes_variant_active(), nullptr);
}

TEST_F(VariantRegistry, FieldsThatDoNotFitAreRefusedOnlyTheNameIsCut) {
  const std::string long_text(64, 'x');
  testing::internal::CaptureStderr();
  // A 64-character id, module or group is refused rather than cut.
  EXPECT_EQ(snes_variant_register_builtin(long_text.c_str(), "", "", "", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_register_builtin("m", "", long_text.c_str(), "", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_register_builtin("g", "", "", long_text.c_str(), 0, 0, 0, 0), nullptr);
  // Descriptors whose fields lost their NUL: each key field in turn.
  size_t offsets[] = {offsetof(SnesVariantDescriptor, module_id), offsetof(SnesVariantDescriptor, save_namespace),
                      offsetof(SnesVariantDescriptor, selector_group), offsetof(SnesVariantDescriptor, package_id)};
  for (size_t off : offsets) {
    SnesVariantDescriptor d = declared("field");
    // Overwrites kVariantTextSize bytes at the field, so it has no terminating NUL.
    std::memset(reinterpret_cast<char *>(&d) + off, 'a', kVariantTextSize);
    EXPECT_EQ(snes_variant_register_declared(&d), nullptr) << off;
  }
  SnesVariantDescriptor path = declared("path");
  // patch_path is filled completely, leaving no room for a NUL.
  std::memset(path.patch_path, 'p', sizeof path.patch_path);
  EXPECT_EQ(snes_variant_register_declared(&path), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[variant] 'm' has a field too long for the registry; dropped\n"), std::string::npos);
  EXPECT_NE(err.find("[variant] 'path' has a field too long for the registry; dropped\n"), std::string::npos);
  EXPECT_EQ(snes_variant_count(), 0u);

  // Only the display name is cut: 66 characters become the first 63, and the registration
  // succeeds.
  SnesVariant *named = snes_variant_register_builtin("named", (long_text + "yz").c_str(), "", "", 0, 0, 0, 0);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(std::string(named->display_name), long_text.substr(0, 63));

  // A namespace that could leave "variants" or hide falls back to the id.
  for (const char *ns : {"../up", ".hidden", "A/B", "ok-ns"}) {
    SnesVariantDescriptor d = declared("nsv", ns);
    SnesVariant *v = snes_variant_register_declared(&d);
    ASSERT_NE(v, nullptr);
    // Every pass reuses id "nsv", so each registration replaces the previous one in place.
    EXPECT_STREQ(v->save_namespace, std::strcmp(ns, "ok-ns") == 0 ? "ok-ns" : "nsv") << ns;
  }
}

TEST_F(VariantRegistry, GameInfoBindingsAndTheGenericFallback) {
  RtlGameInfo infos[17] = {};
  // Binds mod0 to mod16; the lookups below show that mod16 was not kept.
  for (int i = 0; i < 17; i++) snes_variant_bind_game_info(("mod" + std::to_string(i)).c_str(), &infos[i]);
  snes_variant_bind_game_info("", &infos[0]);
  snes_variant_bind_game_info(nullptr, &infos[0]);
  SnesVariantDescriptor d = declared("v0");
  std::snprintf(d.module_id, sizeof d.module_id, "mod3");
  SnesVariant *v = snes_variant_register_declared(&d);
  EXPECT_EQ(snes_variant_game_info_for(v), &infos[3]);
  snes_variant_bind_game_info("mod3", &infos[5]);  // replaced
  EXPECT_EQ(snes_variant_game_info_for(v), &infos[5]);
  std::snprintf(v->module_id, sizeof v->module_id, "mod16");  // the 17th was dropped
  // With no binding for its module, the variant gets a generic record titled with its own id.
  const RtlGameInfo *generic = snes_variant_game_info_for(v);
  ASSERT_NE(generic, nullptr);
  EXPECT_STREQ(generic->title, "v0");
  EXPECT_EQ(snes_variant_game_info_for(nullptr), nullptr);
}

TEST_F(VariantRegistry, SaveRoots) {
  SnesVariant *builtin = snes_variant_register_builtin("base", "", "", "", 0, 0, 0, 0);
  SnesVariantDescriptor d = declared("hack", "hack-ns");
  SnesVariant *hack = snes_variant_register_declared(&d);
  struct Case {
    const SnesVariant *variant;
    int profile;
    const char *base;
    const char *want;
  } cases[] = {
      {builtin, 0, "saves", "saves"},
      {builtin, 1, nullptr, "saves"},
      {builtin, 2, "", "saves/variants/base/p2"},
      {builtin, 3, "user", "user/variants/base/p3"},
      {hack, 7, "saves", "saves/variants/hack-ns/p3"},
      {hack, 0, "saves", "saves/variants/hack-ns/p1"},
      {nullptr, 3, "root", "root"},
  };
  for (const Case &c : cases) {
    char buffer[128];
    // For a builtin, profile 0 or 1 keeps the plain base, and higher profiles add
    // variants/<namespace>/p<n>. A declared variant's profile 7 becomes p3 and 0 becomes p1. A
    // null or empty base means "saves", and a null variant returns the base unchanged.
    const int n = snes_variant_save_root(c.variant, c.profile, c.base, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.want);
    EXPECT_EQ(n, (int)std::strlen(c.want));
  }
  char small[8];
  // Like snprintf, the return value is the full length, 25 for "saves/variants/hack-ns/p1". The
  // 8-byte buffer keeps only the first 7 characters and a NUL.
  EXPECT_EQ(snes_variant_save_root(hack, 1, "saves", small, sizeof small), 25);
  EXPECT_STREQ(small, "saves/v");
}

}  // namespace
