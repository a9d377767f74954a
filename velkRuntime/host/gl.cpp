// GL entry points come from libepoxy, which resolves them lazily against the
// context current on the calling thread; nothing needs loading up front.
#include "host/host.h"
#include "gl_context.h"

#include <SDL.h>

#include <epoxy/gl.h>

namespace velk::host {
namespace {

std::string glString(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? text : "";
}

const char* errorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
  }
}

}  // namespace

GlInfo currentGlInfo() {
  GlInfo info;
  glGetIntegerv(GL_MAJOR_VERSION, &info.major);
  glGetIntegerv(GL_MINOR_VERSION, &info.minor);
  GLint profile = 0;
  if (info.major * 10 + info.minor >= 32) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  info.core = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  info.vendor = glString(GL_VENDOR);
  info.renderer = glString(GL_RENDERER);
  info.version = glString(GL_VERSION);
  info.shadingLanguage = glString(GL_SHADING_LANGUAGE_VERSION);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);
  takeGlErrors();
  return info;
}

std::string takeGlErrors() {
  std::string text;
  // A lost context can report errors for ever; a bound keeps this finite.
  for (int i = 0; i < 16; ++i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    if (!text.empty()) text += ", ";
    text += errorName(error);
  }
  return text;
}

void finishGl() { glFinish(); }

bool glContextCurrent() { return SDL_GL_GetCurrentContext() != nullptr; }

}  // namespace velk::host
