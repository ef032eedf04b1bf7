// The frame's published textures.
#include "framework/FrameworkUnit.h"

#include <cstring>

namespace fx {

// Names are compared by content, but only the pointer is kept, so the string must outlive the
// table.
void FrameTextures::Publish(const char* name, GLuint texture, Texel texel) {
  for (int k = 0; k < count; ++k) {
    if (std::strcmp(entries[k].name, name) == 0) {
      entries[k].texture = texture;
      entries[k].texel = texel;
      return;
    }
  }
  // With kMax names stored, a new name is not added and Find returns 0 for it; stored names can
  // still be updated.
  if (count < kMax) entries[count++] = Entry{name, texture, texel};
}

const FrameTextures::Entry* FrameTextures::Lookup(const char* name) const {
  for (int k = 0; k < count; ++k)
    if (std::strcmp(entries[k].name, name) == 0) return &entries[k];
  return nullptr;
}

GLuint FrameTextures::Find(const char* name) const {
  const Entry* entry = Lookup(name);
  return entry ? entry->texture : 0;
}

FrameTextures::Texel FrameTextures::TexelOf(const char* name) const {
  const Entry* entry = Lookup(name);
  return entry ? entry->texel : Texel{};
}

}  // namespace fx
