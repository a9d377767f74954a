// The options model: the saved and the edited values of opciones.ini while
// the game runs, the options fixed by variables set before start (shown, never
// changed, never written over in the file) and the rule that ties
// `alta_resolucion` to `supersampling` (the double-size output is drawn from
// the samples, so it needs at least 4 of them, and the GPU renderer).

#include "options.h"
#include "option_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace velk {
namespace {

using option_text::trimmedLowered;

// Presence in `overrides` alone locks a key, even when its variable was unset or its text was not
// accepted.
bool isOverridden(const OptionsModel& model, const std::string& key) { return model.overrides.count(key) != 0; }

// A missing key counts as 0, and so does text that does not start with a number, since `atoi`
// gives 0 for it. Both then fail a "4 or more" test.
int decimalValue(const OptionsModel& model, const char* key) {
  const auto found = model.currentValues.find(key);
  return found == model.currentValues.end() ? 0 : std::atoi(found->second.c_str());
}

}  // namespace

// Returns the option's value for a variable's text, or an empty string when nothing matches, which
// `buildOptionsModel` takes as "keep the saved value". Exported spellings are tried over all the
// choices before the plain values, so an exported spelling wins if it equals another choice's
// value.
std::string optionValueFromEnvironment(const OptionSpec& spec, std::string_view text) {
  const std::string value = trimmedLowered(text);
  if (spec.choices.empty()) return validateOptionValue(spec, value) ? value : std::string();
  for (const OptionChoice& choice : spec.choices) {
    if (choice.exported && trimmedLowered(*choice.exported) == value) return choice.value;
  }
  for (const OptionChoice& choice : spec.choices) {
    if (choice.value == value) return choice.value;
  }
  return {};
}

OptionsModel buildOptionsModel(std::string_view fileText, bool developmentMode,
                               const std::map<std::string, std::string>& overrides, const EnvLookup& lookup) {
  OptionsModel model;
  model.developmentMode = developmentMode;
  model.savedValues = parseOptionsText(fileText, "opciones.ini", developmentMode).values;
  // Starting from the saved values means that a variable which is unset or not understood leaves
  // the saved one in force.
  model.currentValues = model.savedValues;
  model.overrides = overrides;
  for (const auto& [key, variable] : overrides) {
    const OptionSpec* spec = findOptionSpec(key);
    if (!spec) continue;
    const std::optional<std::string> text = lookup(variable);
    if (!text) continue;
    std::string candidate;
    // The option's own variable is read by its current spellings. Under any other name the text is
    // translated through the rename entries for that name, and the last matching pair wins.
    if (variable == spec->variable) {
      candidate = optionValueFromEnvironment(*spec, *text);
    } else {
      const std::string oldValue = trimmedLowered(*text);
      for (const LegacyOptionRename& rename : legacyOptionRenames()) {
        if (rename.oldVariable != variable) continue;
        for (const auto& [from, to] : rename.valuePairs) {
          if (from == oldValue) candidate = to;
        }
      }
    }
    if (!candidate.empty()) model.currentValues[key] = candidate;
  }
  return model;
}

std::string lookupOptionValue(const OptionsModel& model, std::string_view key) {
  const auto found = model.currentValues.find(std::string(key));
  return found == model.currentValues.end() ? std::string() : found->second;
}

// The number is the value itself for numeric choices ("4" gives 4.0) and otherwise the position in
// `choices` (the third gives 2.0). On false, `number` is left untouched.
bool readOptionNumber(const OptionsModel& model, std::string_view key, float& number) {
  const OptionSpec* spec = findOptionSpec(key);
  if (!spec || spec->validator) return false;
  const auto found = model.currentValues.find(spec->key);
  if (found == model.currentValues.end()) return false;
  if (optionHasNumericChoices(*spec)) {
    number = static_cast<float>(std::atoi(found->second.c_str()));
    return true;
  }
  for (size_t index = 0; index < spec->choices.size(); ++index) {
    if (spec->choices[index].value == found->second) {
      number = static_cast<float>(index);
      return true;
    }
  }
  return false;
}

// Stores the trimmed, lowercased text. A refusal, for an unknown key, an override or an invalid
// value, returns before anything in the model changes.
bool setOptionText(OptionsModel& model, std::string_view key, std::string_view text) {
  const OptionSpec* spec = findOptionSpec(key);
  if (!spec || isOverridden(model, spec->key)) return false;
  const std::string value = trimmedLowered(text);
  if (!validateOptionValue(*spec, value)) return false;
  model.currentValues[spec->key] = value;
  // Keeps the pair consistent in one call: going from "4" to "2" also sets `alta_resolucion` to
  // "0", unless a variable fixes it.
  if (spec->key == "supersampling" && std::atoi(value.c_str()) < 4 && !isOverridden(model, "alta_resolucion")) {
    model.currentValues["alta_resolucion"] = "0";
  }
  return true;
}

bool setOptionNumber(OptionsModel& model, std::string_view key, float number) {
  const OptionSpec* spec = findOptionSpec(key);
  if (!spec || spec->validator) return false;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The bounds also keep `lroundf` within what a `long` holds.
  if (!(number > -1000000.0f && number < 1000000.0f)) return false;
  const long integer = std::lroundf(number);
  std::string text;
  if (optionHasNumericChoices(*spec)) {
    // No check against the choices here: `setOptionText` validates the text below.
    text = std::to_string(integer);
  } else {
    if (integer < 0 || integer >= static_cast<long>(spec->choices.size())) return false;
    text = spec->choices[static_cast<size_t>(integer)].value;
  }
  if (spec->key == "alta_resolucion" && text != "0" && !highResolutionAllowed(model)) return false;
  return setOptionText(model, key, text);
}

// Reads the current values, so unsaved edits and values taken from variables count at once.
bool highResolutionAllowed(const OptionsModel& model) {
  return decimalValue(model, "supersampling") >= 4 && lookupOptionValue(model, "gs") == "gpu";
}

void discardOptionChanges(OptionsModel& model) {
  for (const OptionSpec& spec : optionTable()) {
    if (isOverridden(model, spec.key)) continue;
    const auto saved = model.savedValues.find(spec.key);
    if (saved != model.savedValues.end()) model.currentValues[spec.key] = saved->second;
  }
}

// Only the current values change, so the result shows as unsaved until `saveOptionsModel`
// succeeds.
void resetAllOptionsToDefaults(OptionsModel& model) {
  for (const OptionSpec& spec : optionTable()) {
    if (!isOverridden(model, spec.key)) model.currentValues[spec.key] = optionDefaultFor(spec, model.developmentMode);
  }
}

void resetOptionsToDefaults(OptionsModel& model, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const OptionSpec* spec = findOptionSpec(key);
    if (spec && !isOverridden(model, key)) model.currentValues[key] = optionDefaultFor(*spec, model.developmentMode);
  }
}

// Puts the file's value back for overridden keys. With "2" saved and a variable giving "4", the
// game runs with 4 but "2" is what gets written.
OptionValues optionValuesToSave(const OptionsModel& model) {
  OptionValues values = model.currentValues;
  for (const auto& [key, variable] : model.overrides) {
    const auto saved = model.savedValues.find(key);
    if (saved != model.savedValues.end()) values[key] = saved->second;
  }
  return values;
}

// Compares what would be written, not `currentValues`, so a value that differs from the file only
// because of a variable is not reported as a change.
bool hasUnsavedOptionChanges(const OptionsModel& model) { return optionValuesToSave(model) != model.savedValues; }

bool saveOptionsModel(OptionsModel& model, const std::filesystem::path& path, std::string& error) {
  std::string previous, detail;
  // The old text is an input to `writeOptionsText`, so an unreadable file stops the save before
  // anything is written.
  if (readOptionsFile(path, previous, detail) == FileReadResult::Unreadable) {
    error = "no se pudo leer " + path.string() + " (" + detail + "); no se guarda para no perder lo que tiene";
    return false;
  }
  const OptionValues values = optionValuesToSave(model);
  if (!saveFileAtomically(path, writeOptionsText(previous, values, model.developmentMode), error)) return false;
  // Updated only after the write succeeds, so a failed save still counts as unsaved.
  // `currentValues` stays as it is, keeping the variables' values in force.
  model.savedValues = values;
  return true;
}

const std::vector<std::string>& optionGroups(int index) {
  static const std::vector<std::vector<std::string>> groups = {
      {},
      {"filtro", "supersampling", "alta_resolucion", "vsync", "mostrar_fps", "pantalla", "volumen", "detalle_coches",
       "distancia_circuito"},
      {"saltar_intro", "latencia_audio", "audio_mono", "vibracion", "daltonismo", "tecla_foto", "hud", "tecla_hud",
       "cargas_rapidas", "fov", "tecla_modo_foto"},
      {"aspecto", "tamano_ventana", "gs"},
      {"red_puerto", "red_calidad", "red_publicas"},
  };
  // Any index outside 1 to 4, negatives included, gives the empty group 0. The table is static, so
  // the returned reference stays valid between calls.
  return index >= 1 && index <= 4 ? groups[static_cast<size_t>(index)] : groups[0];
}

// `hosting` is a parameter, not looked up here, so the options window can pass true to measure the
// locked note's height when nobody is hosting.
bool isLockedWhileHosting(std::string_view key, bool hosting) {
  return hosting && (key == "red_puerto" || key == "red_calidad" || key == "red_publicas");
}

}  // namespace velk
