// The option table: the one description of the settings the player can
// change. The file, the export at start-up and the options model all read it;
// its order is the order of the options in the file and of the export.

#include "options.h"

#include <cctype>
#include <cstdlib>

namespace velk {
namespace {

// Builds the settings table once and answers questions about it: finding a key, choosing a
// default, checking a value and wording the accepted ones. Small builders fill each row as a
// choice list, a number range or a value with its own validator, and validateOptionValue picks its
// check from which of these the row has. Rows never change after the first call to optionTable, so
// pointers and references into it stay valid while the program runs. Superseded keys live in a
// separate list that only isKnownOptionKey consults here.
std::vector<OptionChoice> values(std::initializer_list<const char*> names) {
  std::vector<OptionChoice> choices;
  for (const char* name : names) choices.push_back({name, std::string(name)});
  return choices;
}

// The base of every row. It leaves min and max at 0 and sets no validator or hint, so a row with
// an empty choice list needs numberRow or its own validator to accept more than zero.
OptionSpec choiceRow(const char* key, const char* variable, const char* defaultValue, std::vector<OptionChoice> choices,
                     const char* comment, std::optional<std::string> developmentDefault = std::nullopt) {
  OptionSpec spec;
  spec.key = key;
  spec.variable = variable;
  spec.defaultValue = defaultValue;
  spec.choices = std::move(choices);
  spec.comment = comment;
  spec.developmentDefault = std::move(developmentDefault);
  return spec;
}

// The empty choice list is what sends the value to the digit and range check in
// validateOptionValue; both limits are inclusive.
OptionSpec numberRow(const char* key, const char* variable, const char* defaultValue, int32_t min, int32_t max,
                     const char* comment) {
  OptionSpec spec = choiceRow(key, variable, defaultValue, {}, comment);
  spec.min = min;
  spec.max = max;
  return spec;
}

// clang-format off
std::vector<OptionSpec> buildOptionTable() {
  std::vector<OptionSpec> rows;
  // legacyOptionRenames translates old values to ventana and sin_bordes, so these two names must
  // stay among the choices.
  rows.push_back(choiceRow("pantalla", "VELK_PANTALLA", "ventana", values({"ventana", "sin_bordes", "completa"}),
      "Modo de la ventana al arrancar: ventana, sin_bordes (una ventana sin bordes del tamano del monitor) o\n"
      "completa (pantalla completa exclusiva, a la resolucion del escritorio). F11 cambia jugando entre la\n"
      "ventana y la pantalla completa."));
  OptionSpec size = choiceRow("tamano_ventana", "VELK_TAMANO_VENTANA", "960x720", {},
      "Tamano de la ventana en modo ventana, en pixeles: <ancho>x<alto>, de 320x240 a 7680x4320.");
  // Without it the value would fall through to the number check, and 960x720 would be refused at
  // the x.
  size.validator = validateWindowSizeOption;
  // Replaces the range text, which would read "0 a 0" for this row because its limits are unset.
  size.hint = "<ancho>x<alto>, de 320x240 a 7680x4320";
  rows.push_back(std::move(size));
  // The value auto has no exported text, so the variable stays unset; the other values are
  // exported as written.
  rows.push_back(choiceRow("aspecto", "VELK_ASPECTO", "auto",
      {{"auto", std::nullopt}, {"4:3", "4:3"}, {"16:9", "16:9"}, {"pixel", "pixel"}},
      "Forma de la imagen: auto (la que se elija en las opciones del juego), 4:3, 16:9 o pixel (pixeles\n"
      "cuadrados, sin ajustar). F10 la cambia jugando."));
  // The file's word and the variable's text differ for two choices: cercano is exported as 0 and
  // bilineal as 1. Code that reads the variable must expect those texts.
  rows.push_back(choiceRow("filtro", "VELK_FILTRO", "fsr",
      {{"cercano", "0"}, {"bilineal", "1"}, {"nitido", "nitido"}, {"fsr", "fsr"}, {"crt", "crt"}},
      "Filtro al ampliar la imagen a la ventana: cercano (pixeles como bloques), bilineal (suave), nitido\n"
      "(pixeles limpios y sin parpadeo; mejor cuanto mas grande la ventana), fsr (AMD FSR 1: amplia y enfoca,\n"
      "mas nitido que bilineal) o crt (aspecto de television antigua, con lineas).", "bilineal"));
  rows.push_back(choiceRow("vsync", "VELK_VSYNC", "1", values({"0", "1"}),
      "Sincronizacion vertical: 1 = la imagen cambia al ritmo del monitor (sin cortes horizontales); 0 = no.\n"
      "El juego va a la misma velocidad con las dos.", "0"));
  rows.push_back(choiceRow("mostrar_fps", "VELK_MOSTRAR_FPS", "0", values({"0", "1"}),
      "Contador de fotogramas por segundo del juego, arriba a la derecha (p. ej. 50 FPS, con la letra del\n"
      "juego): 1 = si, 0 = no."));
  rows.push_back(numberRow("volumen", "VELK_VOLUMEN", "100", 0, 100,
      "Volumen del sonido, de 0 (sin sonido) a 100."));
  rows.push_back(choiceRow("registro", "VELK_LOG", "1", values({"0", "1"}),
      "Registro del juego (Vexra.log en la carpeta registros) al abrirlo con doble clic: 1 = si, 0 = no."));
  // Only gpu is exported. Choosing cpu leaves the variable unset, so an unset variable and cpu
  // mean the same to its readers.
  rows.push_back(choiceRow("gs", "VELK_GS", "gpu", {{"cpu", std::nullopt}, {"gpu", "gpu"}},
      "Dibujo de los graficos: gpu = en la tarjeta grafica (Vulkan), lo normal; cpu = modo Software, mas lento\n"
      "(el dibujo de referencia). Si falta libvantor.so junto al juego o Vulkan, se usa cpu.", "cpu"));
  // These are separate choices, not a range: 3 is refused although it lies between 2 and 4.
  rows.push_back(choiceRow("supersampling", "VELK_GS_SSAA", "4", values({"1", "2", "4", "8", "16"}),
      "Supersampling del GS por GPU (bordes mas suaves): 1 = sin supersampling; 2, 4, 8 o 16 muestras por\n"
      "pixel. Cuanto mas alto, mas trabajo para la tarjeta grafica; con una grafica modesta, baja a 1 o 2. Con\n"
      "gs = cpu no se usa.", "1"));
  // Depends on the row above: the default 1 works with the default of 4 samples, and the
  // development defaults pair 0 with 1 sample. Change either default with the other in mind.
  rows.push_back(choiceRow("alta_resolucion", "VELK_GS_ALTA_RES", "1", values({"0", "1"}),
      "Salida a doble resolucion del GS por GPU: 1 = imagen con el doble de ancho y de alto (mas nitida),\n"
      "sacada de las muestras del supersampling, que debe ser 4 o mas; 0 = resolucion nativa. Con gs = cpu no\n"
      "se usa.", "0"));
  rows.push_back(choiceRow("saltar_intro", "VELK_SALTAR_INTRO", "0", values({"0", "1"}),
      "Videos del arranque (la presentacion y la demostracion de la pantalla de titulo): 1 = se cortan a los dos\n"
      "segundos; 0 = se ven enteros. Los fondos animados de los menus no cambian."));
  rows.push_back(choiceRow("latencia_audio", "VELK_LATENCIA_AUDIO", "auto", values({"auto", "baja", "alta"}),
      "Retraso del sonido: auto (de 43 a 128 ms, sube si hay cortes y baja poco a poco), baja (43 ms, como\n"
      "mucho 64 ms si hay cortes) o alta (128 ms fijos, para un PC lento)."));
  rows.push_back(choiceRow("audio_mono", "VELK_AUDIO_MONO", "0", values({"0", "1"}),
      "Sonido: 0 = estereo; 1 = mono (los dos canales juntos, para un solo altavoz o un solo oido)."));
  rows.push_back(numberRow("vibracion", "VELK_VIBRACION", "100", 0, 100,
      "Fuerza de la vibracion del mando y del volante, de 0 (sin vibracion) a 100. La de cada mando se puede\n"
      "quitar tambien en controles.ini."));
  rows.push_back(choiceRow("daltonismo", "VELK_DALTONISMO", "no",
      values({"no", "protanopia", "deuteranopia", "tritanopia"}),
      "Filtro para daltonismo sobre la imagen: no, protanopia (rojo), deuteranopia (verde) o tritanopia (azul).\n"
      "Mueve los colores que se confunden a otros que se distinguen (daltonizar)."));
  rows.push_back(choiceRow("tecla_foto", "VELK_TECLA_FOTO", "f12", values({"f12", "f9", "f8", "no"}),
      "Tecla de las fotos (f12, f9, f8 o no): guarda la imagen del juego a su resolucion interna, en PNG, en la\n"
      "carpeta capturas."));
  rows.push_back(choiceRow("hud", "VELK_HUD", "completo", values({"completo", "minimo", "oculto"}),
      "Marcadores de la carrera (HUD): completo, minimo (solo el velocimetro con la marcha, la posicion y las\n"
      "banderas) u oculto (nada, para fotos). Los menus y la pausa no cambian."));
  rows.push_back(choiceRow("tecla_hud", "VELK_TECLA_HUD", "h", values({"h", "f7", "f6", "no"}),
      "Tecla que cambia el HUD en carrera (h, f7, f6 o no): completo, minimo, oculto y otra vez completo."));
  // Development runs default to 0, the console's timing, while players get 1.
  rows.push_back(choiceRow("cargas_rapidas", "VELK_CARGAS_RAPIDAS", "1", values({"0", "1"}),
      "Cargas rapidas: 1 = mientras una pantalla de carga espera (tras su fundido y sus consejos), el juego no\n"
      "espera al reloj real y carga tan rapido como da el PC; los fundidos van a su ritmo y, si suena algo, va\n"
      "a su ritmo para no cortarlo. 0 = como la consola.", "0"));
  // Listed as choices, so 7 is refused even though it lies between 5 and 10.
  rows.push_back(choiceRow("fov", "VELK_FOV", "0", values({"0", "5", "10", "15", "20", "25", "30"}),
      "Campo de vision de las camaras de la carrera (cabina, morro, persecucion...): 0 = el del juego; 5, 10,\n"
      "15, 20, 25 o 30 = ese tanto por ciento mas abierto. El HUD y los menus no cambian."));
  rows.push_back(choiceRow("tecla_modo_foto", "VELK_TECLA_MODO_FOTO", "f8", values({"f8", "f5", "p", "no"}),
      "Tecla del modo foto (f8, f5, p o no): en carrera congela el juego, quita el HUD y deja mover la camara\n"
      "(W S A D, R F, flechas, Q E, Z X; con el mando, los sticks). La tecla de foto la saca; la misma tecla\n"
      "vuelve a la carrera. En el mando, R3 (pulsar el stick derecho) hace lo mismo y L3 muestra u oculta la\n"
      "ayuda."));
  rows.push_back(choiceRow("detalle_coches", "VELK_DETALLE_COCHES", "1", values({"0", "1", "2", "3"}),
      "Detalle de los coches lejanos: 1 = como en la PS2 (cada coche cambia a un modelo mas sencillo a 20, 40 y\n"
      "60 m); 0 = reducido, como el port antes (a menos de la mitad de esas distancias, algo mas rapido en un PC\n"
      "lento); 2 = alto (al doble de distancia que en la PS2); 3 = maximo (todos los coches con el modelo de\n"
      "cerca, como el del jugador, a cualquier distancia; lo que mas cuesta)."));
  rows.push_back(choiceRow("distancia_circuito", "VELK_DISTANCIA_CIRCUITO", "100", values({"100", "150", "200"}),
      "Distancia a la que se ve el escenario del circuito (gradas, arboles, carteles...), en tanto por ciento de\n"
      "la de la PS2: 100 = como en la PS2 (los objetos se funden a 150, 300, 450 o 1200 m segun su tipo); 150 =\n"
      "lejos; 200 = muy lejos (al doble)."));
  rows.push_back(numberRow("dificultad_ia", "VELK_DIFICULTAD_IA", "0", 0, 100,
      "Dificultad de los rivales mas fina: 0 = la del juego (FACIL, MEDIA o DIFICIL en DIFFICULTY > OPPONENT AI);\n"
      "de 1 a 100, un punto entre ellas (0 FACIL, 50 MEDIA, 100 DIFICIL). Solo cuenta mientras la del juego sea\n"
      "la mas cercana (la fila del juego pone las dos)."));
  // The limits match the clamp in startHostingFromMenu, and the default matches
  // MenuHostingRequest's port; keep them in step.
  rows.push_back(numberRow("red_puerto", "VELK_RED_PUERTO", "50650", 1024, 65535,
      "Juego en red: puerto TCP en el que el juego espera al invitado al ser anfitrion (de 1024 a 65535). El\n"
      "invitado escribe el mismo."));
  rows.push_back(choiceRow("red_calidad", "VELK_RED_CALIDAD", "media", values({"baja", "media", "alta"}),
      "Juego en red: calidad de la imagen que recibe el invitado: baja (4 Mbit/s, 360 lineas), media (8 Mbit/s,\n"
      "540 lineas) o alta (15 Mbit/s, 720 lineas). Si la imagen va a saltos, baja la calidad."));
  rows.push_back(choiceRow("red_publicas", "VELK_RED_PUBLICAS", "0", values({"0", "1"}),
      "Juego en red: 0 = el anfitrion solo acepta invitados de la red local y de VPN privadas (Tailscale,\n"
      "ZeroTier); 1 = tambien de direcciones publicas (Internet con un puerto abierto en el router, Hamachi\n"
      "25.x, Radmin VPN 26.x)."));
  return rows;
}
// clang-format on

}  // namespace

const std::vector<OptionSpec>& optionTable() {
  // A function-local static is built by the first caller, with other threads waiting for it, and
  // is read without a lock afterwards.
  static const std::vector<OptionSpec> table = buildOptionTable();
  return table;
}

// Each entry gives the old key, the new key, the old variable and the value pairs. An old
// pantalla_completa of 1 becomes pantalla = sin_bordes, not completa.
const std::vector<LegacyOptionRename>& legacyOptionRenames() {
  // Files written before the three window modes had a yes/no full-screen key.
  static const std::vector<LegacyOptionRename> renames = {
      {"pantalla_completa", "pantalla", "VELK_PANTALLA_COMPLETA", {{"0", "ventana"}, {"1", "sin_bordes"}}},
  };
  return renames;
}

// A linear search that returns the first match, so a second row with the same key would never be
// found. The result points into the static table and must not be freed.
const OptionSpec* findOptionSpec(std::string_view key) {
  for (const OptionSpec& spec : optionTable()) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

// True for a superseded key does not mean findOptionSpec finds it: pantalla_completa is known here
// but has no row, so callers still need a null check.
bool isKnownOptionKey(std::string_view key) {
  if (findOptionSpec(key)) return true;
  for (const LegacyOptionRename& rename : legacyOptionRenames()) {
    if (rename.oldKey == key) return true;
  }
  return false;
}

// Returns a reference into `spec`, so the row must outlive it. In development mode filtro gives
// bilineal instead of fsr, while volumen has no separate default and gives 100 in both modes.
const std::string& optionDefaultFor(const OptionSpec& spec, bool developmentMode) {
  return developmentMode && spec.developmentDefault ? *spec.developmentDefault : spec.defaultValue;
}

bool validateOptionValue(const OptionSpec& spec, std::string_view value) {
  // A validator decides alone; choices and limits are not looked at after it.
  if (spec.validator) return spec.validator(value);
  if (!spec.choices.empty()) {
    for (const OptionChoice& choice : spec.choices) {
      // The comparison is exact, which is why the value must arrive trimmed and in lower case:
      // "FSR" would not match fsr.
      if (choice.value == value) return true;
    }
    return false;
  }
  // Nine digits give at most 999999999, which fits a 32-bit long, so the conversion below cannot
  // overflow. An empty text would otherwise pass the digit loop and count as 0.
  if (value.empty() || value.size() > 9) return false;
  for (char c : value) {
    // Signs, spaces and decimal points are refused here, so "-5" and "+5" both fail. The cast is
    // needed because isdigit is undefined for a negative char.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const long number = std::atol(std::string(value).c_str());
  // Leading zeros are accepted: "050" for volumen converts to 50 and lies within 0 to 100. The
  // text itself is not rewritten.
  return number >= spec.min && number <= spec.max;
}

std::string describeOptionValues(const OptionSpec& spec) {
  // The order of the tests matters: the hint comes first because a row with its own validator has
  // neither choices nor real limits to show.
  if (spec.hint) return *spec.hint;
  // For volumen this gives "0 a 100".
  if (spec.choices.empty()) return std::to_string(spec.min) + " a " + std::to_string(spec.max);
  std::string text;
  for (const OptionChoice& choice : spec.choices) {
    // The separator goes in before every value but the first, so vsync reads "0, 1" with no
    // trailing comma.
    if (!text.empty()) text += ", ";
    text += choice.value;
  }
  return text;
}

// One choice with a non-digit is enough for false: fov gives true, hud gives false at completo.
// With no choices the loop does not run and the answer is true.
bool optionHasNumericChoices(const OptionSpec& spec) {
  for (const OptionChoice& choice : spec.choices) {
    // Tested apart because the digit loop would let an empty value through.
    if (choice.value.empty()) return false;
    for (char c : choice.value) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
  }
  return true;
}

// Fits the window-size parser to the validator's signature. The parsed width and height are
// dropped, since only acceptance matters here.
bool validateWindowSizeOption(std::string_view value) {
  int32_t width = 0, height = 0;
  return parseWindowSize(value, width, height);
}

}  // namespace velk
