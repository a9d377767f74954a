/*
 * Draws one textured rectangle at a time into a window or render target. create() builds the
 * default shader and a small vertex buffer; draw() turns pixel rectangles into clip and texture
 * coordinates, refills that buffer and sets the GL state it depends on. That state is not restored
 * afterwards, so other drawing code must set its own. A current GL context is needed for both.
 */
#include "host/host.h"
#include "gl_context.h"

#include <epoxy/gl.h>

#include <array>
#include <utility>

namespace velk::host {
namespace {

// The input names must match the outputs of the vertex stage in shader.cpp, where fragColor is
// simply the tint.
constexpr std::string_view kDefaultFragmentText = R"(#version 330 core
in vec2 fragTexCoord;
in vec4 fragColor;
uniform sampler2D texture0;
out vec4 finalColor;
void main() {
  finalColor = texture(texture0, fragTexCoord) * fragColor;
}
)";

// Pixel y (top-left origin) to clip-space y. A bottom-up target (the window)
// has its top row at +1; our top-down render targets keep the top row in
// memory row 0, which GL calls the bottom, so there the top is -1.
float clipY(float y, const DrawTarget& target) {
  // In a target 600 high, y = 150 gives unit 0.5, which is +0.5 in the window and -0.5 in a
  // top-down target.
  const float unit = y / static_cast<float>(target.height) * 2.0f;
  return target.rows == RowOrder::BottomUp ? 1.0f - unit : unit - 1.0f;
}

}  // namespace

QuadRenderer::~QuadRenderer() {
  // With no current context the GL names cannot be deleted, so the calls are skipped.
  if (!glContextCurrent()) return;
  if (m_buffer != 0) glDeleteBuffers(1, &m_buffer);
  if (m_vertexArray != 0) glDeleteVertexArrays(1, &m_vertexArray);
}

QuadRenderer::QuadRenderer(QuadRenderer&& other) noexcept
    : m_vertexArray(std::exchange(other.m_vertexArray, 0)),
      m_buffer(std::exchange(other.m_buffer, 0)),
      m_default(std::move(other.m_default)) {}

QuadRenderer& QuadRenderer::operator=(QuadRenderer&& other) noexcept {
  if (this != &other) {
    if (glContextCurrent()) {
      if (m_buffer != 0) glDeleteBuffers(1, &m_buffer);
      if (m_vertexArray != 0) glDeleteVertexArrays(1, &m_vertexArray);
    }
    m_vertexArray = std::exchange(other.m_vertexArray, 0);
    m_buffer = std::exchange(other.m_buffer, 0);
    m_default = std::move(other.m_default);
  }
  return *this;
}

std::optional<QuadRenderer> QuadRenderer::create(std::string& error) {
  std::string log;
  std::optional<ShaderProgram> program = ShaderProgram::buildFragment(kDefaultFragmentText, log);
  if (!program) {
    error = "el shader del cuadro no compila: " + log;
    return std::nullopt;
  }
  // From here on the local object owns the GL names, so the error return below frees them through
  // its destructor.
  QuadRenderer renderer;
  renderer.m_default = std::move(*program);
  glGenVertexArrays(1, &renderer.m_vertexArray);
  glGenBuffers(1, &renderer.m_buffer);
  glBindVertexArray(renderer.m_vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, renderer.m_buffer);
  // Room for four vertices of four floats: x, y, u, v. Each vertex takes 16 bytes, with the
  // texture coordinates 8 bytes in.
  glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), nullptr, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  glBindVertexArray(0);
  const std::string glError = takeGlErrors();
  if (!glError.empty()) {
    error = "no se pudo preparar el cuadro: " + glError;
    return std::nullopt;
  }
  return renderer;
}

void QuadRenderer::draw(const DrawTarget& target, const Texture& texture, const QuadDraw& quad) {
  if (!texture.valid() || target.width <= 0 || target.height <= 0) return;
  const float width = static_cast<float>(target.width);
  // In a target 800 wide, x = 200 maps to -0.5 and x = 800 to 1.
  const float left = quad.destination.x / width * 2.0f - 1.0f;
  const float right = (quad.destination.x + quad.destination.width) / width * 2.0f - 1.0f;
  const float top = clipY(quad.destination.y, target);
  const float bottom = clipY(quad.destination.y + quad.destination.height, target);
  const float texelWidth = static_cast<float>(texture.width());
  const float texelHeight = static_cast<float>(texture.height());
  // Source rectangles are in texels: x = 64 with width 64 in a 256-wide texture gives 0.25 to 0.5.
  // Row 0 of the texture counts as its top.
  const float u0 = quad.source.x / texelWidth;
  const float u1 = (quad.source.x + quad.source.width) / texelWidth;
  const float v0 = quad.source.y / texelHeight;
  const float v1 = (quad.source.y + quad.source.height) / texelHeight;
  // Triangle strip: top-left, bottom-left, top-right, bottom-right.
  const std::array<float, 16> vertices = {
      left, top, u0, v0, left, bottom, u0, v1, right, top, u1, v0, right, bottom, u1, v1,
  };

  const ShaderProgram& program =
      quad.shader != nullptr && quad.shader->valid() ? *quad.shader : m_default;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.width, target.height);
  // Any of these left on by earlier drawing could hide the quad or part of it. Culling in
  // particular has to be off, because the flip in clipY reverses the strip's winding between the
  // two row orders.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (quad.blend == Blend::Alpha) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so that coverage adds up: 0.5 drawn over 0.5 leaves 0.75. With the
    // colour factors it would leave 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glUseProgram(program.id());
  // Uniforms go to the program in use, so this must follow glUseProgram. A custom shader without
  // `tint` gives location -1, which GL ignores.
  glUniform4f(program.uniformLocation("tint"), quad.tint.r, quad.tint.g, quad.tint.b,
              quad.tint.a);
  glActiveTexture(GL_TEXTURE0);
  // A bound sampler object would override the texture's own filter settings.
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, texture.id());
  glBindVertexArray(m_vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

}  // namespace velk::host
