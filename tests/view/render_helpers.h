// A renderer table that registers: every required hook there, doing
// nothing, for tests that need a content type in the registry and never
// show a document of it.
#pragma once

#include "view/render.h"

inline RenderHooks TestRenderHooks(const char *content) {
  RenderHooks h{};
  h.content = content;
  h.init = [](Render *, void *, void *) -> void * { return nullptr; };
  h.add = [](void *) {};
  h.end = [](void *) {};
  h.destroy = [](void *) {};
  h.expose = [](void *, int, int, int, int) {};
  return h;
}
