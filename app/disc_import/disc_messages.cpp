// The player's sentences of the disc import: why a disc is refused and why a
// copy failed, in Spanish or English. The texts are UTF-8.
#include "disc_import.h"

#include "release_identity.h"

#include <cerrno>
#include <cstdio>

namespace velk::disc {

// A refused disc becomes one sentence for the player; any status without its own case, such as ok,
// gives an empty string. judgeDroppedDisc calls this twice for a refusal: with true for the
// Spanish log line, and with the player's language for the prompt, where it appends its own tail.
// The sentence must therefore read well alone and end in a full stop.
std::string discCheckMessage(const DiscInfo& info, bool spanish) {
  const std::string path = info.source.string();
  std::string name = info.source.filename().string();
  // A path that ends in a slash has no filename: "/media/disc/" gives an empty name, and without
  // this step the sentence would begin with a blank. The whole path stands in.
  if (name.empty()) name = path;
  const std::string expected = std::string(kReleaseSerial) + ", " + kReleaseBootName;
  switch (info.status) {
    case DiscCheckStatus::cannotOpen:
      return spanish ? "No se puede abrir " + path + "." : "Cannot open " + path + ".";
    case DiscCheckStatus::notIso:
      return spanish ? name + " no es una imagen de disco ISO (ISO 9660). Si tu copia está en otro formato "
                              "(.bin/.cue, .mdf, .nrg...), conviértela antes a .iso."
                     : name + " is not an ISO disc image (ISO 9660). If your copy is in another format "
                              "(.bin/.cue, .mdf, .nrg...), convert it to .iso first.";
    case DiscCheckStatus::notPs2Disc:
      return spanish ? name + " no es un disco de PS2: no tiene un SYSTEM.CNF con la línea BOOT2."
                     : name + " is not a PS2 disc: it has no SYSTEM.CNF with a BOOT2 line.";
    case DiscCheckStatus::otherGame:
      return spanish ? "Este disco es de otro juego (" + info.bootFile +
                           "). Hace falta Vexra de PS2, versión europea PAL (" + expected + ")."
                     : "This disc is another game (" + info.bootFile +
                           "). Vexra for PS2 is needed, European PAL version (" + expected + ").";
    case DiscCheckStatus::notPal:
      return spanish ? "Este disco no es la versión PAL (VMODE = " + info.videoMode +
                           "). Hace falta Vexra europeo PAL (" + expected + ")."
                     : "This disc is not the PAL version (VMODE = " + info.videoMode +
                           "). The European PAL Vexra is needed (" + expected + ").";
    case DiscCheckStatus::incomplete:
      return spanish ? name + " está incompleto o dañado: se acaba antes que sus archivos. Vuelve a copiarlo "
                              "o a crearlo desde el disco."
                     : name + " is incomplete or damaged: it ends before its files do. Copy it again or make "
                              "it again from the disc.";
    default:
      return {};
  }
}

// The meaning of result.message depends on the code. For refused it is already a whole sentence
// and goes out untouched; for noSpace, readFailed and writeFailed it is a fragment set inside the
// sentence, so whoever fills it must leave out the final full stop. Codes without a case give an
// empty string.
std::string reportCopyError(const DiscCopyResult& result, bool spanish) {
  const std::string& m = result.message;
  switch (result.code) {
    case DiscCopyCode::cancelled:
      return spanish ? "Copia cancelada. No se ha guardado nada: el juego volverá a pedir el disco."
                     : "Copy cancelled. Nothing was kept: the game will ask for the disc again.";
    case DiscCopyCode::refused:
      return m;
    // The message holds both amounts in the order the sentence names them, needed first and free
    // second. judgeDroppedDisc builds it as, for example, "4.4 GB / 2.0 GB".
    case DiscCopyCode::noSpace:
      return spanish ? "No hay espacio suficiente en el disco duro (necesario / libre: " + m + ")."
                     : "Not enough free disk space (needed / free: " + m + ").";
    case DiscCopyCode::readFailed:
      return spanish ? "No se pudo leer el disco: " + m + ". No se ha guardado nada."
                     : "The disc could not be read: " + m + ". Nothing was kept.";
    case DiscCopyCode::writeFailed:
      return spanish ? "No se pudo escribir la carpeta datos: " + m + ". No se ha guardado nada."
                     : "The datos folder could not be written: " + m + ". Nothing was kept.";
    default:
      return {};
  }
}

// An error that is not set gives an empty string; otherwise the number is looked up in the table,
// and one that is not listed is shown as a bare number.
std::string systemErrorText(const std::error_code& error) {
  if (!error) return {};
  // Reasons from the file system, by their POSIX number: the ones a copy
  // into a folder meets. std::error_code::message() would give the C
  // library's English text.
  struct Reason {
    int number;
    const char* text;
  };
  // The search stops at the first equal number, so each errno needs just one row. Several numbers
  // may share a text, as EBUSY and ETXTBSY do.
  static constexpr Reason kReasons[] = {
      {EACCES, "permiso denegado"},
      {EPERM, "operación no permitida"},
      {ENOENT, "no existe"},
      {EEXIST, "ya existe"},
      {ENOTDIR, "una parte de la ruta no es una carpeta"},
      {EISDIR, "es una carpeta"},
      {ENOTEMPTY, "la carpeta no está vacía"},
      {ENOSPC, "el disco está lleno"},
      {EDQUOT, "se ha agotado la cuota de disco"},
      {EROFS, "el sistema de archivos es de solo lectura"},
      {ENAMETOOLONG, "el nombre es demasiado largo"},
      {ELOOP, "demasiados enlaces simbólicos"},
      {EIO, "error de lectura o escritura en el dispositivo"},
      {EXDEV, "está en otro sistema de archivos"},
      {EBUSY, "está en uso"},
      {ETXTBSY, "está en uso"},
      {EMFILE, "demasiados archivos abiertos"},
      {ENFILE, "demasiados archivos abiertos en el sistema"},
      {EFBIG, "el archivo es demasiado grande"},
      {EINVAL, "argumento no válido"},
      {ENOMEM, "no hay memoria suficiente"},
      {EINTR, "interrumpido"},
      {EAGAIN, "recurso no disponible por ahora"},
      {ENODEV, "no hay tal dispositivo"},
      {ENXIO, "no hay tal dispositivo"},
  };
  // Numbers mean an errno only in these two categories. Value 1 is EPERM here, but in another
  // category, such as that of the iostreams, 1 is a different error and would get the wrong
  // reason; such errors go to the numbered fallback.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    for (const Reason& reason : kReasons)
      if (reason.number == error.value()) return reason.text;
  }
  return "error del sistema " + std::to_string(error.value());
}

// The unit is 2^30 bytes, rounded to one decimal: 4,700,000,000 bytes is 4.377 and prints as
// "4.4". Even the largest uint64_t gives 11 digits before the point, well within the buffer.
std::string formatGigabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(bytes) * (1.0 / 1073741824.0));
  return text;
}

}  // namespace velk::disc
