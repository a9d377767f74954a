// opciones.ini: reading it (any case, a byte-order mark and CRLF tolerated,
// one message per rejected line), writing it (regenerated from the table,
// unknown lines kept), and the export of its values at start-up.

#include "options.h"
#include "option_text.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace velk {
namespace {

using option_text::lowered;
using option_text::trim;

// The parser and the writer both strip this mark, since left in place it would become part of the
// first line's key.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Each line starts with '#', so the parser skips this text and the writer drops the old copy
// before adding a fresh one. The same holds for the heading below, which is why repeated saves
// don't pile up headings.
constexpr const char* kHeader =
    "# Opciones de Vexra (PC). Este archivo se crea solo la primera vez; borralo para volver a los valores por\n"
    "# defecto. Formato: <opcion> = <valor>. Lo que va detras de # es un comentario.\n"
    "# Las variables de entorno VELK_* (pruebas) mandan sobre este archivo.\n";
constexpr const char* kUnknownLinesHeading =
    "\n# Opciones que este juego no conoce (escritas a mano o de otra version); se conservan tal cual:\n";

// Every "\n" ends a line; the piece after the last one is a line too.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The pieces point into text and copy nothing, so the caller's buffer must outlive them.
  // "a\nb\n" gives "a", "b" and "", and an empty text gives one empty line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The comparison is exact, so oldKey must already be trimmed and lowercased. The pointer refers to
// the entry in the rename table itself; null means the key is no old name.
const LegacyOptionRename* findLegacyRename(std::string_view oldKey) {
  for (const LegacyOptionRename& rename : legacyOptionRenames()) {
    if (rename.oldKey == oldKey) return &rename;
  }
  return nullptr;
}

// Start-up's record, written once by applyOptionsFile on the main thread and
// read by the options menu afterwards; the mutex keeps a late reader safe.
struct FileStateSlot {
  std::mutex mutex;
  OptionsFileState state;
};
// The slot is built on first use, and the language makes that construction thread-safe, so callers
// don't depend on static initialisation order.
FileStateSlot& fileStateSlot() {
  static FileStateSlot slot;
  return slot;
}

}  // namespace

EnvLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* text = std::getenv(name.c_str());
    if (!text) return std::nullopt;
    // The text is copied because a later setenv may invalidate the pointer getenv returned. A
    // variable set to an empty string still yields a value, so it counts as set.
    return std::string(text);
  };
}

ParsedOptions parseOptionsText(std::string_view text, std::string_view sourceName, bool developmentMode) {
  ParsedOptions parsed;
  parsed.developmentMode = developmentMode;
  // Every option in the table starts at its default for this mode, so the result is complete even
  // for an empty text, and the lines below only overwrite.
  for (const OptionSpec& spec : optionTable()) parsed.values[spec.key] = optionDefaultFor(spec, developmentMode);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  const std::string prefix = "[opciones] " + std::string(sourceName) + ":";
  std::set<std::string> keysSeen;
  const std::vector<std::string_view> lines = splitLines(text);
  for (size_t index = 0; index < lines.size(); ++index) {
    // Blank and comment lines are still elements of lines, so this number matches what a text
    // editor shows.
    const std::string number = std::to_string(index + 1);
    std::string_view line = lines[index];
    // The comment is cut before anything else, so a value can't contain '#'. Without a '#', find
    // returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    line = trim(line);
    if (line.empty()) continue;
    // Only the first '=' separates: "a = b=c" gives the key "a" and the value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      parsed.messages.push_back(prefix + number + ": linea sin '=' ('" + std::string(line) + "'); se ignora");
      continue;
    }
    const std::string key = lowered(trim(line.substr(0, equals)));
    const std::string value = lowered(trim(line.substr(equals + 1)));

    if (const OptionSpec* spec = findOptionSpec(key)) {
      // The key counts as seen even when its value is rejected below, so a later line with the old
      // name can't replace the fallback.
      keysSeen.insert(key);
      if (validateOptionValue(*spec, value)) {
        parsed.values[key] = value;
      } else {
        const std::string& fallback = optionDefaultFor(*spec, developmentMode);
        parsed.messages.push_back(prefix + number + ": valor no valido '" + value + "' para " + key + "; se usa " +
                                  fallback + " (valores: " + describeOptionValues(*spec) + ")");
        // The last line of a repeated option decides, even a bad one: a valid value followed by an
        // invalid one ends at the default, not at the earlier value.
        parsed.values[key] = fallback;
      }
      continue;
    }
    if (const LegacyOptionRename* rename = findLegacyRename(key)) {
      // The loop runs through all pairs without stopping at a match, because it also collects the
      // accepted old values for the message. newValue points into the rename entry, which outlives
      // its use here.
      const std::string* newValue = nullptr;
      std::string oldValues;
      for (const auto& [oldValue, replacement] : rename->valuePairs) {
        if (oldValue == value) newValue = &replacement;
        if (!oldValues.empty()) oldValues += ", ";
        oldValues += oldValue;
      }
      if (newValue) {
        // An explicit line of the current option wins over the old one.
        if (!keysSeen.count(rename->newKey)) parsed.values[rename->newKey] = *newValue;
      } else {
        const OptionSpec* target = findOptionSpec(rename->newKey);
        parsed.messages.push_back(prefix + number + ": valor no valido '" + value + "' para " + key + "; se usa " +
                                  (target ? optionDefaultFor(*target, developmentMode) : std::string()) +
                                  " (valores: " + oldValues + ")");
      }
      continue;
    }
    parsed.messages.push_back(prefix + number + ": opcion desconocida '" + key + "'; se ignora");
  }
  return parsed;
}

std::string writeOptionsText(std::string_view previousText, const OptionValues& values, bool developmentMode) {
  std::string text = kHeader;
  for (const OptionSpec& spec : optionTable()) {
    text += "\n";
    for (std::string_view line : splitLines(spec.comment)) {
      text += "# ";
      text += line;
      text += "\n";
    }
    // An option missing from values is written with its default; defaultOptionsText relies on this
    // by passing an empty map.
    const auto found = values.find(spec.key);
    text += spec.key + " = " + (found != values.end() ? found->second : optionDefaultFor(spec, developmentMode)) + "\n";
  }

  // Lines the table does not know are the player's (or another version's):
  // they are carried over verbatim. Known options and comments are regenerated.
  if (previousText.size() >= 3 && previousText.substr(0, 3) == kByteOrderMark) previousText.remove_prefix(3);
  // These are views into previousText, which must stay alive until they are appended to text
  // below.
  std::vector<std::string_view> kept;
  for (std::string_view line : splitLines(previousText)) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // "\r\r\n" too
    if (line.empty() || line.front() == '#') continue;
    // The '=' must come before any '#', so "foo # a=b" is not taken for an option and is dropped.
    // The kept line itself still includes its trailing comment.
    const std::string_view beforeComment = line.substr(0, line.find('#'));
    const size_t equals = beforeComment.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = lowered(trim(beforeComment.substr(0, equals)));
    if (key.empty() || isKnownOptionKey(key)) continue;
    kept.push_back(line);
  }
  if (!kept.empty()) {
    text += kUnknownLinesHeading;
    for (std::string_view line : kept) {
      text += line;
      text += "\n";
    }
  }
  return text;
}

std::string defaultOptionsText(bool developmentMode) { return writeOptionsText({}, {}, developmentMode); }

std::map<std::string, std::string> environmentOverrides(const EnvLookup& lookup) {
  std::map<std::string, std::string> overrides;
  for (const OptionSpec& spec : optionTable()) {
    // Only presence matters here, not the value. The current variable takes precedence over an old
    // one, and the map records the name of the variable that is in force.
    if (lookup(spec.variable)) {
      overrides[spec.key] = spec.variable;
      continue;
    }
    for (const LegacyOptionRename& rename : legacyOptionRenames()) {
      if (rename.newKey == spec.key && lookup(rename.oldVariable)) overrides[spec.key] = rename.oldVariable;
    }
  }
  return overrides;
}

std::vector<std::pair<std::string, std::string>> exportOptionsToEnv(const ParsedOptions& parsed,
                                                                    const EnvLookup& lookup) {
  std::vector<std::pair<std::string, std::string>> exports;
  for (const OptionSpec& spec : optionTable()) {
    // A variable already in the environment beats the file, so it is left out of the exports. The
    // same goes below for an option set through its old variable.
    if (lookup(spec.variable)) continue;
    bool setThroughOldVariable = false;
    for (const LegacyOptionRename& rename : legacyOptionRenames()) {
      if (rename.newKey == spec.key && lookup(rename.oldVariable)) setThroughOldVariable = true;
    }
    if (setThroughOldVariable) continue;
    const auto found = parsed.values.find(spec.key);
    const std::string value =
        found != parsed.values.end() ? found->second : optionDefaultFor(spec, parsed.developmentMode);
    // An option without a list of choices exports its text as it stands. One with choices exports
    // the text tied to the matching choice, and nothing if that choice has none, which leaves the
    // variable unset.
    if (spec.choices.empty()) {
      exports.emplace_back(spec.variable, value);
      continue;
    }
    for (const OptionChoice& choice : spec.choices) {
      if (choice.value == value) {
        if (choice.exported) exports.emplace_back(spec.variable, *choice.exported);
        break;
      }
    }
  }
  return exports;
}

FileReadResult readOptionsFile(const std::filesystem::path& path, std::string& text, std::string& detail) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // This test must come before the one on error: a missing file can set error as well, and would
  // then be reported as unreadable instead of being created.
  if (status.type() == std::filesystem::file_type::not_found) return FileReadResult::Absent;
  if (error) {
    detail = error.message();
    return FileReadResult::Unreadable;
  }
  if (!std::filesystem::is_regular_file(status)) {
    detail = "no es un archivo";
    return FileReadResult::Unreadable;
  }
  const uintmax_t size = std::filesystem::file_size(path, error);
  // A file of exactly the maximum size is accepted. If the size can't be determined, the open
  // below decides.
  if (!error && size > kMaxOptionsFileBytes) {
    detail = "demasiado grande (" + std::to_string(size) + " bytes)";
    return FileReadResult::Unreadable;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    detail = "no se puede abrir";
    return FileReadResult::Unreadable;
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) {
    detail = "error de lectura";
    return FileReadResult::Unreadable;
  }
  // text is assigned only on success, so on any other result the caller's string is unchanged. An
  // empty file counts as read and gives an empty text.
  text = contents.str();
  return FileReadResult::Read;
}

void applyOptionsFile(const std::filesystem::path& path, std::vector<std::string>& messages, bool developmentMode) {
  const std::string name = path.string();
  std::string text, detail;
  switch (readOptionsFile(path, text, detail)) {
    case FileReadResult::Read:
      messages.push_back("[opciones] " + name);
      break;
    case FileReadResult::Absent: {
      // Only a missing file is a first start. It is created atomically, so a
      // crash here never leaves a torn file behind.
      text = defaultOptionsText(developmentMode);
      std::string saveError;
      if (saveFileAtomically(path, text, saveError)) {
        messages.push_back("[opciones] " + name + " creado con los valores por defecto");
      } else {
        messages.push_back("[opciones] " + name + " no se pudo crear; valores por defecto");
        messages.push_back("[opciones] " + saveError);
      }
      break;
    }
    case FileReadResult::Unreadable:
      // A file that is there but cannot be read is the player's: it is left as
      // it is and this run uses the defaults.
      text = defaultOptionsText(developmentMode);
      messages.push_back("[opciones] " + name + " no se pudo leer (" + detail +
                         "); se usan los valores por defecto y el archivo no se toca");
      break;
  }

  // All three outcomes meet here: file text and default text go through the same parser, so the
  // rest of start-up doesn't depend on where the text came from.
  const ParsedOptions parsed = parseOptionsText(text, name, developmentMode);
  messages.insert(messages.end(), parsed.messages.begin(), parsed.messages.end());

  const EnvLookup environment = processEnvironment();
  {
    FileStateSlot& slot = fileStateSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.state.path = path;
    slot.state.developmentMode = developmentMode;
    // The overrides must be recorded before the setenv calls below. Afterwards the exported
    // variables would be found too, and options from the file would look as if the environment had
    // set them.
    slot.state.overrides = environmentOverrides(environment);
  }
  // The full list is built before the first setenv, so no export affects the lookups behind
  // another. setenv is not safe against other threads reading the environment, so this belongs in
  // start-up, before such threads run.
  for (const auto& [variable, value] : exportOptionsToEnv(parsed, environment)) {
    setenv(variable.c_str(), value.c_str(), 1);
  }
}

OptionsFileState optionsFileState() {
  FileStateSlot& slot = fileStateSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // The caller gets a copy made under the lock, so it can be used freely after the mutex is
  // released. Before applyOptionsFile has run, it is the default-constructed state.
  return slot.state;
}

}  // namespace velk
