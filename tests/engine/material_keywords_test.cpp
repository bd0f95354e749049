// Shader keywords on materials: switched by name and carried by copies and property copies.
#include <gtest/gtest.h>

#include "engine/canvas/material.h"
#include "support/engine_fixture.h"

namespace {

class MaterialKeywords : public velqo::test::EngineTest {};

TEST_F(MaterialKeywords, EnableDisableAndCopies) {
  engine::Material* m = engine::Material::Create(engine::Shader::Add("Spine/Skeleton"));
  m->EnableKeyword("UI_GREY");
  // Keywords behave as a set: the second enable adds nothing, and disabling one that was not
  // enabled changes nothing, so one entry is left.
  m->EnableKeyword("UI_GREY");
  m->EnableKeyword("ALPHA_FLAG");
  m->DisableKeyword("ALPHA_FLAG");
  m->DisableKeyword("NEVER_SET");
  EXPECT_TRUE(m->IsKeywordEnabled("UI_GREY"));
  EXPECT_FALSE(m->IsKeywordEnabled("ALPHA_FLAG"));
  EXPECT_EQ(m->shaderKeywords().size(), 1u);

  engine::Material* copy = engine::Material::Create(*m);
  EXPECT_TRUE(copy->IsKeywordEnabled("UI_GREY"));
  copy->EnableKeyword("UI_GLOW");
  EXPECT_FALSE(m->IsKeywordEnabled("UI_GLOW"));  // the copy is its own

  engine::Material* other = engine::Material::Create(engine::Shader::Find("UI/Default"));
  other->EnableKeyword("STALE");
  // Replaces the target's keywords instead of merging, so STALE goes and UI_GLOW arrives, while
  // the shader stays the target's own.
  other->CopyPropertiesFromMaterial(*copy);
  EXPECT_TRUE(other->IsKeywordEnabled("UI_GLOW"));
  EXPECT_FALSE(other->IsKeywordEnabled("STALE"));
  EXPECT_EQ(other->shader()->name(), "UI/Default");
}

}  // namespace
