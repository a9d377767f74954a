/*
 * Provides textures that can be drawn into, along with helpers to bind and clear any draw target.
 * A RenderTarget owns a framebuffer and its colour texture, and target() describes it for the
 * drawing and readback functions. Its rows are stored top first, which those functions take into
 * account.
 */
#include "host/host.h"
#include "gl_context.h"

#include <epoxy/gl.h>

#include <utility>

namespace velk::host {

RenderTarget::~RenderTarget() {
  if (m_framebuffer != 0 && glContextCurrent()) glDeleteFramebuffers(1, &m_framebuffer);
}

// The source is left with framebuffer 0, so its destructor does not delete the name that now
// belongs to this object.
RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : m_framebuffer(std::exchange(other.m_framebuffer, 0)),
      m_colour(std::move(other.m_colour)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    if (m_framebuffer != 0 && glContextCurrent()) glDeleteFramebuffers(1, &m_framebuffer);
    m_framebuffer = std::exchange(other.m_framebuffer, 0);
    m_colour = std::move(other.m_colour);
  }
  return *this;
}

std::optional<RenderTarget> RenderTarget::create(int width, int height, TextureFilter filter,
                                                 std::string& error) {
  std::optional<Texture> colour = Texture::create(width, height, nullptr, filter, error);
  if (!colour) return std::nullopt;
  RenderTarget target;
  target.m_colour = std::move(*colour);
  glGenFramebuffers(1, &target.m_framebuffer);
  GLint previous = 0;
  // Creation must not redirect drawing already under way, so the caller's draw framebuffer is put
  // back before the status is examined.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, target.m_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         target.m_colour.id(), 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    error = "el destino de dibujo de " + std::to_string(width) + "x" + std::to_string(height) +
            " no esta completo (estado " + std::to_string(status) + ")";
    return std::nullopt;
  }
  return target;
}

// The result does not own the framebuffer; it is usable only while this RenderTarget lives.
DrawTarget RenderTarget::target() const {
  return DrawTarget{m_framebuffer, width(), height(), RowOrder::TopDown};
}

void bindDrawTarget(const DrawTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.width, target.height);
}

void clear(const DrawTarget& target, Colour colour) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
  // glClear obeys the scissor box and colour mask, so both are reset to reach the whole target.
  // The viewport does not affect it and is left alone.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(colour.r, colour.g, colour.b, colour.a);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace velk::host
