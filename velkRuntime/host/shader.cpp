/*
 * Compiles and links GLSL programs and sets their uniforms. build() compiles both stages, fixes
 * the attribute and output locations that the quad renderer relies on, links, and returns a
 * program that owns its GL name; buildFragment() does the same with the built-in vertex stage.
 * Failures come back as nullopt with the driver's text in `log`. A current GL context is required
 * throughout, except that destruction without one merely skips the delete.
 */
#include "host/host.h"
#include "gl_context.h"

#include <epoxy/gl.h>

#include <utility>

namespace velk::host {
namespace {

// Locations 0 and 1 match the attribute layout set up in QuadRenderer::create. Fragment shaders
// built on this stage receive fragTexCoord and fragColor under exactly these names.
constexpr std::string_view kQuadVertexText = R"(#version 330 core
layout(location = 0) in vec2 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;
uniform vec4 tint;
out vec2 fragTexCoord;
out vec4 fragColor;
void main() {
  fragTexCoord = vertexTexCoord;
  fragColor = tint;
  gl_Position = vec4(vertexPosition, 0.0, 1.0);
}
)";

std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length includes the terminating NUL, which is why the end of the string is
  // trimmed after the driver fills it.
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// Returns the shader name, or 0 with "<stage>: <driver log>" in `log`.
GLuint compileStage(GLenum stage, std::string_view text, std::string& log) {
  const GLuint shader = glCreateShader(stage);
  const char* source = text.data();
  // A string_view need not end in NUL, so the length is passed explicitly.
  const auto length = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string driver = shaderLog(shader);
    log = std::string(stage == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") +
          (driver.empty() ? "no compila (el controlador no da detalles)" : driver);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

std::string_view quadVertexShaderText() { return kQuadVertexText; }

ShaderProgram::~ShaderProgram() {
  // Id 0 marks an empty or moved-from program, which has nothing to delete.
  if (m_id != 0 && glContextCurrent()) glDeleteProgram(m_id);
}

ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)) {}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
  if (this != &other) {
    if (m_id != 0 && glContextCurrent()) glDeleteProgram(m_id);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

std::optional<ShaderProgram> ShaderProgram::build(std::string_view vertexText,
                                                  std::string_view fragmentText,
                                                  std::string& log) {
  log.clear();
  const GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexText, log);
  if (vertex == 0) return std::nullopt;
  const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, fragmentText, log);
  if (fragment == 0) {
    // No program owns the vertex shader yet, so it has to be deleted by hand here.
    glDeleteShader(vertex);
    return std::nullopt;
  }
  ShaderProgram program;
  program.m_id = glCreateProgram();
  glAttachShader(program.m_id, vertex);
  glAttachShader(program.m_id, fragment);
  // Vertex stages without layout qualifiers still meet the quad's buffer.
  glBindAttribLocation(program.m_id, 0, "vertexPosition");
  glBindAttribLocation(program.m_id, 1, "vertexTexCoord");
  // Attribute and output locations take effect at link time, so these bindings must come before
  // glLinkProgram. Custom fragment shaders should write to `finalColor`.
  glBindFragDataLocation(program.m_id, 0, "finalColor");
  glLinkProgram(program.m_id);
  // The linked program keeps its own code, so the shader objects are no longer needed. They are
  // released before the status check, which lets success and failure share this cleanup; on
  // failure the program itself goes with the local object.
  glDetachShader(program.m_id, vertex);
  glDetachShader(program.m_id, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program.m_id, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string driver = programLog(program.m_id);
    log = "link: " + (driver.empty() ? std::string("no enlaza (el controlador no da detalles)")
                                     : driver);
    return std::nullopt;
  }
  // The drawn texture is always on unit 0.
  program.setInt("texture0", 0);
  return program;
}

std::optional<ShaderProgram> ShaderProgram::buildFragment(std::string_view fragmentText,
                                                          std::string& log) {
  return build(kQuadVertexText, fragmentText, log);
}

int ShaderProgram::uniformLocation(const char* name) const {
  // An empty program, an unknown name and a uniform the linker removed as unused all give -1.
  return m_id != 0 ? glGetUniformLocation(m_id, name) : -1;
}

// GL 3.3 has no direct-state uniform calls, so the program is bound first.
// Location -1 is ignored by GL itself.
void ShaderProgram::setInt(const char* name, int value) {
  if (m_id == 0) return;
  glUseProgram(m_id);
  glUniform1i(uniformLocation(name), value);
}

// The value is stored in the program and survives until set again, so it can be set well before
// drawing. The program also stays in use afterwards, replacing whichever was current.
void ShaderProgram::setFloat(const char* name, float value) {
  if (m_id == 0) return;
  glUseProgram(m_id);
  glUniform1f(uniformLocation(name), value);
}

void ShaderProgram::setVec2(const char* name, float x, float y) {
  if (m_id == 0) return;
  glUseProgram(m_id);
  glUniform2f(uniformLocation(name), x, y);
}

void ShaderProgram::setVec3(const char* name, float x, float y, float z) {
  if (m_id == 0) return;
  glUseProgram(m_id);
  glUniform3f(uniformLocation(name), x, y, z);
}

void ShaderProgram::setVec4(const char* name, float x, float y, float z, float w) {
  if (m_id == 0) return;
  glUseProgram(m_id);
  glUniform4f(uniformLocation(name), x, y, z, w);
}

}  // namespace velk::host
