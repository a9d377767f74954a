// The scripted import dialogs: each dialog takes the next answer of a list
// given by the environment or a file. Answers are matched as plain words; no
// text of a script is ever run.
#include "import_dialogs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velk::disc {
namespace {

// The match is exact and case-sensitive, so "Si" gives nullopt, and showMessage then handles it
// like any other answer that does not fit.
std::optional<DialogAnswer> parseButton(const std::string& word) {
  if (word == "si" || word == "sí") return DialogAnswer::yes;
  if (word == "no") return DialogAnswer::no;
  if (word == "cancelar") return DialogAnswer::cancel;
  if (word == "aceptar") return DialogAnswer::ok;
  if (word == "reintentar") return DialogAnswer::retry;
  return std::nullopt;
}

// A known word can still be wrong for the box: "si" parses to yes, which an okCancel box does not
// offer.
bool fits(DialogButtons buttons, DialogAnswer answer) {
  switch (buttons) {
    case DialogButtons::yesNoCancel:
      return answer == DialogAnswer::yes || answer == DialogAnswer::no || answer == DialogAnswer::cancel;
    case DialogButtons::okCancel:
      return answer == DialogAnswer::ok || answer == DialogAnswer::cancel;
    case DialogButtons::retryCancel:
      return answer == DialogAnswer::retry || answer == DialogAnswer::cancel;
    case DialogButtons::ok:
      return answer == DialogAnswer::ok;
  }
  return false;
}

// Stripping '\r' matters for the answer file: it is read in binary and cut at '\n', so a CRLF line
// would otherwise keep its '\r' and match no word.
std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

ScriptedImportDialogs::ScriptedImportDialogs(std::vector<std::string> answers) : m_answers(std::move(answers)) {}

std::vector<std::string> ScriptedImportDialogs::splitAnswers(const std::string& text, char separator) {
  std::vector<std::string> answers;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, separator)) {
    item = trimmed(item);
    // Blank items and items starting with '#' take no place in the list: "si; ;#x;no" gives two
    // answers, si and no.
    if (!item.empty() && item.front() != '#') answers.push_back(item);
  }
  return answers;
}

std::unique_ptr<ScriptedImportDialogs> ScriptedImportDialogs::fromEnvironment() {
  // Being set is what counts: an empty VEXRA_DIALOGOS still wins over the file and gives dialogs
  // with no answers. A file that cannot be opened also gives an empty list, not nullptr.
  if (const char* inline_ = std::getenv("VEXRA_DIALOGOS"))
    return std::make_unique<ScriptedImportDialogs>(splitAnswers(inline_, ';'));
  if (const char* file = std::getenv("VEXRA_DIALOGOS_ARCHIVO")) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::make_unique<ScriptedImportDialogs>(splitAnswers(text.str(), '\n'));
  }
  return nullptr;
}

std::optional<std::string> ScriptedImportDialogs::takeAnswer() {
  if (m_next >= m_answers.size()) return std::nullopt;
  return m_answers[m_next++];
}

DialogAnswer ScriptedImportDialogs::showMessage(DialogBox box, const std::string& text) {
  m_transcript.push_back("caja " + std::to_string(int(box)) + ": " + text);
  const DialogBoxStyle style = dialogBoxStyle(box);
  // The word is used up even when it does not fit, so the next dialog goes on with the word after
  // it.
  const auto word = takeAnswer();
  const auto answer = word ? parseButton(*word) : std::nullopt;
  if (answer && fits(style.buttons, *answer)) return *answer;
  if (word) m_transcript.push_back("respuesta que no vale aqui: " + *word);
  return style.closeAnswer;
}

std::filesystem::path ScriptedImportDialogs::chooseDiscImage(bool, const std::filesystem::path& startFolder) {
  m_transcript.push_back("elegir " + startFolder.string());
  const auto word = takeAnswer();
  if (word && word->rfind("elegir=", 0) == 0) return std::filesystem::path(word->substr(7));
  if (word) m_transcript.push_back("respuesta que no vale aqui: " + *word);
  return {};
}

void ScriptedImportDialogs::showCopyProgress(bool) {
  if (m_progressShown) return;
  m_progressShown = true;
  m_updates = 0;
  m_cancelAtUpdate = 0;
  m_lastLine.clear();
  m_transcript.push_back("progreso abierto");
  // This looks at the next answer before taking it: a word meant for a later dialog stays in the
  // list, and the copy then runs without a cancel.
  if (m_next < m_answers.size() && m_answers[m_next].rfind("cancelar-copia", 0) == 0) {
    const std::string word = m_answers[m_next++];
    m_cancelAtUpdate = 1;
    // "cancelar-copia" has 14 characters, so '=' sits at index 14 and the number starts at 15. A
    // zero, negative or non-numeric N becomes 1.
    if (word.size() > 15 && word[14] == '=') m_cancelAtUpdate = std::max(1ll, std::atoll(word.c_str() + 15));
  }
}

bool ScriptedImportDialogs::updateCopyProgress(uint64_t done, uint64_t total, const std::string& text) {
  if (!m_progressShown) return true;
  ++m_updates;
  // A line is recorded only when the text changes, with the counts of that moment, while m_updates
  // counts every call.
  if (text != m_lastLine) {
    m_lastLine = text;
    m_transcript.push_back("progreso " + std::to_string(done) + "/" + std::to_string(total) + " " + text);
  }
  // With N = 3, updates 1 and 2 return true, and the third and later ones return false.
  return m_cancelAtUpdate == 0 || m_updates < m_cancelAtUpdate;
}

void ScriptedImportDialogs::closeCopyProgress() {
  if (!m_progressShown) return;
  m_progressShown = false;
  m_transcript.push_back("progreso cerrado");
}

}  // namespace velk::disc
