// The options window's five sections: one row per setting with the values
// it steps through and the description shown under the table. `registro` has
// no row; `red_anfitrion` is no option of the file: its row shows and
// changes the hosting state.

#include "options.h"

#include <algorithm>
#include <cstdlib>

namespace velk {
namespace {

using Choices = std::vector<MenuChoice>;

// One list shared by the on/off rows. The values must stay "0" and "1": applyLiveSettings compares
// the text with "1" to tell whether such a setting is on.
const Choices& noYes() {
  static const Choices choices = {{"0", "No"}, {"1", "Sí"}};
  return choices;
}

// The order of the sections is part of the contract: state.section is an index into it,
// sectionForName returns those same indexes and L1 and R1 wrap at kSectionCount, so adding or
// moving a section means changing all three. Each row gives its key, label, choices and
// description. An empty choice list marks a percentage row, which steppedRowValue moves by fives.
std::vector<MenuSection> makeSections() {
  std::vector<MenuSection> sections;
  // Section 0, also the one sectionForName falls back to. A change to any row but `aspecto` ends
  // in a single display request; `aspecto` has a setter of its own. F10 and F11 change `aspecto`
  // and `pantalla` from outside the window, and syncRunningDisplayModes writes the running values
  // back under these keys.
  sections.push_back(
      {"Pantalla",
       {
           {"pantalla", "Modo de pantalla",
            {{"ventana", "Ventana"}, {"sin_bordes", "Sin bordes"}, {"completa", "Pantalla completa"}},
            "Sin bordes: una ventana del tamaño del monitor. Pantalla completa: exclusiva, a la resolución del "
            "escritorio. F11 cambia jugando entre la ventana y la pantalla completa."},
           {"tamano_ventana", "Tamaño de la ventana",
            {{"960x720", "960 x 720"},
             {"1280x960", "1280 x 960"},
             {"1440x1080", "1440 x 1080"},
             {"1600x1200", "1600 x 1200"},
             {"1920x1080", "1920 x 1080"},
             {"2560x1440", "2560 x 1440"},
             {"3840x2160", "3840 x 2160"}},
            "Tamaño de la ventana en modo ventana, en píxeles."},
           {"aspecto", "Forma de la imagen",
            {{"auto", "Automática"}, {"4:3", "4:3"}, {"16:9", "16:9"}, {"pixel", "Píxeles cuadrados"}},
            "Automática: la que se elija en las opciones del juego (4:3 o panorámica). F10 la cambia jugando."},
           {"filtro", "Filtro de la imagen",
            {{"cercano", "Cercano"}, {"bilineal", "Bilineal"}, {"nitido", "Nítido"}, {"fsr", "AMD FSR 1"},
             {"crt", "CRT"}},
            "Cercano: píxeles como bloques. Bilineal: suave. Nítido: píxeles limpios. FSR 1: amplía y enfoca. CRT: "
            "aspecto de televisión antigua, con líneas."},
           {"vsync", "Sincronización vertical", noYes(),
            "Sí: la imagen cambia al ritmo del monitor, sin cortes horizontales. El juego va a la misma velocidad."},
           {"mostrar_fps", "Contador de FPS", noYes(),
            "Los fotogramas por segundo del juego (p. ej. 50 FPS), con la letra del juego, arriba a la derecha."},
       }});
  // `gs` is never marked as applied by applyLiveSettings, so a change stays visible as pending.
  // `alta_resolucion` takes effect only with enough samples: with supersampling "2" and this row
  // at "1", the setter receives 2 and false. The choices of `detalle_coches` are not in numeric
  // order, and stepping follows the position in the list: after "1" comes "0", then "2".
  sections.push_back(
      {"Gráficos",
       {
           {"gs", "Dibujo de los gráficos", {{"gpu", "GPU (Vulkan)"}, {"cpu", "CPU (Software)"}},
            "GPU: en la tarjeta gráfica, lo normal. CPU: el modo Software, más lento. Se aplica al reiniciar el "
            "juego."},
           {"supersampling", "Supersampling",
            {{"1", "No (x1)"}, {"2", "x2"}, {"4", "x4"}, {"8", "x8"}, {"16", "x16"}},
            "Bordes más suaves. Cuanto más alto, más trabajo para la tarjeta gráfica; con una gráfica modesta, baja "
            "a x1 o x2."},
           {"alta_resolucion", "Doble resolución", noYes(),
            "La imagen con el doble de ancho y de alto, más nítida. Necesita supersampling x4 o más."},
           {"daltonismo", "Filtro para daltonismo",
            {{"no", "No"},
             {"protanopia", "Protanopia (rojo)"},
             {"deuteranopia", "Deuteranopia (verde)"},
             {"tritanopia", "Tritanopia (azul)"}},
            "Mueve los colores que se confunden a otros que se distinguen, sobre la imagen ya ampliada."},
           {"tecla_foto", "Tecla de foto", {{"f12", "F12"}, {"f9", "F9"}, {"f8", "F8"}, {"no", "Ninguna"}},
            "Guarda la imagen del juego a su resolución interna, en PNG, en la carpeta capturas."},
           {"detalle_coches", "Detalle de los coches",
            {{"1", "Como en PS2"}, {"0", "Reducido"}, {"2", "Alto"}, {"3", "Máximo"}},
            "Como en PS2: los coches lejanos cambian a modelos más sencillos a 20, 40 y 60 m. Reducido: a menos de "
            "la mitad de esas distancias, como el port antes. Alto: al doble de distancia. Máximo: todos con el "
            "modelo de cerca, como el del jugador; lo que más cuesta."},
           {"distancia_circuito", "Distancia del escenario",
            {{"100", "Como en PS2"}, {"150", "Lejos"}, {"200", "Muy lejos"}},
            "Gradas, árboles y carteles del circuito se ven hasta 1,5 o 2 veces más lejos que en la PS2 (150, 300, "
            "450 o 1200 m según el objeto)."},
       }});
  // `volumen` has no choices and so is a percentage. `audio_mono` keeps the values "0" and "1" of
  // a yes/no row but needs its own labels.
  sections.push_back(
      {"Sonido",
       {
           {"volumen", "Volumen", {}, "El volumen de todo el sonido del juego."},
           {"latencia_audio", "Latencia del sonido", {{"auto", "Automática"}, {"baja", "Baja"}, {"alta", "Alta"}},
            "Automática: de 43 a 128 ms, según el PC. Baja: 43 ms (64 como mucho si hay cortes). Alta: 128 ms, para "
            "un PC lento."},
           {"audio_mono", "Salida de sonido", {{"0", "Estéreo"}, {"1", "Mono"}},
            "Mono: los dos canales juntos, para un solo altavoz o un solo oído."},
       }});
  // The list holds eleven values: "0", then 10 to 100 in tens. Values in between have no entry and
  // rowChoices adds none for this key, so a current "35" is shown as the first choice and one step
  // forward gives "10".
  Choices difficulty = {{"0", "La del juego"}};
  for (int level = 10; level <= 100; level += 10) {
    const std::string value = std::to_string(level);
    difficulty.push_back({value, level == 50 ? "50 (media)" : level == 100 ? "100 (difícil)" : value});
  }
  // The `hud` values are the words runHudKey cycles through and hudMode recognises; a word hudMode
  // does not know counts as "completo". The `tecla_hud` values must match hudKeyCode, where "no"
  // yields Unknown and so turns the key off. `vibracion` is a percentage row, like the volume.
  sections.push_back(
      {"Juego",
       {
           {"saltar_intro", "Saltar los vídeos de inicio", noYes(),
            "La presentación y la demostración de la pantalla de título se cortan a los dos segundos."},
           {"vibracion", "Vibración", {}, "La fuerza de la vibración del mando y del volante; 0 % la quita."},
           {"hud", "HUD de la carrera", {{"completo", "Completo"}, {"minimo", "Mínimo"}, {"oculto", "Oculto"}},
            "Mínimo: solo el velocímetro con la marcha, la posición y las banderas. Oculto: nada, para fotos. Los "
            "menús y la pausa no cambian."},
           {"tecla_hud", "Tecla del HUD", {{"h", "H"}, {"f7", "F7"}, {"f6", "F6"}, {"no", "Ninguna"}},
            "Cambia el HUD jugando: completo, mínimo, oculto y otra vez completo."},
           {"cargas_rapidas", "Cargas rápidas", noYes(),
            "Las pantallas de carga acaban en cuanto el juego ha cargado, sin esperar al ritmo de la consola. Los "
            "fundidos y los consejos se ven igual."},
           {"fov", "Campo de visión",
            {{"0", "Normal"},
             {"5", "+5 %"},
             {"10", "+10 %"},
             {"15", "+15 %"},
             {"20", "+20 %"},
             {"25", "+25 %"},
             {"30", "+30 %"}},
            "Las cámaras de la carrera (cabina, morro, persecución...) más abiertas: se ve más a los lados. El HUD y "
            "los menús no cambian."},
           {"tecla_modo_foto", "Tecla del modo foto", {{"f8", "F8"}, {"f5", "F5"}, {"p", "P"}, {"no", "Ninguna"}},
            "En carrera: congela el juego, quita el HUD y deja mover la cámara (W S A D, R F, flechas, Q E, Z X o los "
            "sticks). La tecla de foto la saca; la misma tecla vuelve a la carrera."},
           {"dificultad_ia", "Dificultad de los rivales", difficulty,
            "0: la del juego (DIFFICULTY > OPPONENT AI). De 1 a 100, un punto entre fácil (0), media (50) y difícil "
            "(100); solo cuenta mientras la del juego sea la más cercana."},
       }});
  // Six ports are offered, 50650 to 50655. A different current port is still shown, because
  // rowChoices puts it in front of these.
  Choices ports;
  for (int port = 50650; port <= 50655; ++port) ports.push_back({std::to_string(port), std::to_string(port)});
  // `red_anfitrion` uses the same "0" and "1" as the menu command of that name, which runCommand
  // turns into a hosting request before the text could reach setOptionText.
  sections.push_back(
      {"Juego en red",
       {
           {"red_anfitrion", "Juego en red", {{"0", "Apagado"}, {"1", "Anfitrión"}},
            "Anfitrión: este PC juega y otro PC se une como jugador 2 a pantalla partida (SPLIT SCREEN): ve y oye el "
            "juego y manda su mando. El otro abre «Jugar en red - Invitado» y escribe la dirección, el puerto y la "
            "contraseña de abajo."},
           {"red_puerto", "Puerto", ports,
            "El puerto TCP en el que este PC espera al invitado; el invitado escribe el mismo. Cámbialo solo si otro "
            "programa usa el 50650."},
           {"red_calidad", "Calidad de la imagen",
            {{"baja", "Baja (4 Mbit/s, 360)"}, {"media", "Media (8 Mbit/s, 540)"}, {"alta", "Alta (15 Mbit/s, 720)"}},
            "La imagen que recibe el invitado. Si le va a saltos o con retraso, baja la calidad. Alta necesita una "
            "red local buena."},
           {"red_publicas", "Direcciones públicas",
            {{"0", "No (red local y VPN privadas)"}, {"1", "Sí (Hamachi, Radmin, Internet)"}},
            "No: solo entra un invitado de tu red local o de una VPN privada (Tailscale, ZeroTier). Sí: también desde "
            "Hamachi, Radmin VPN o Internet con un puerto abierto en el router."},
       }});
  return sections;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// sections and rows stay valid. The language makes that first construction happen once even if two
// threads arrive together. The table is const: values that depend on the current setting go into
// the copy made by rowChoices.
const std::vector<MenuSection>& buildMenuSections() {
  static const std::vector<MenuSection> sections = makeSections();
  return sections;
}

// With the present table this is 8, from the "Juego" section; it follows by itself when rows are
// added.
size_t largestMenuSectionRows() {
  size_t rows = 0;
  for (const MenuSection& section : buildMenuSections()) rows = std::max(rows, section.rows.size());
  return rows;
}

// Gives an unlisted size the same look as the labels in the table: a width of 1000 and a height of
// 700 become "1000 x 700". Text that parseWindowSize rejects is returned unchanged.
std::string windowSizeLabel(std::string_view value) {
  int32_t width = 0, height = 0;
  if (!parseWindowSize(value, width, height)) return std::string(value);
  return std::to_string(width) + " x " + std::to_string(height);
}

// Returns a copy of the row's choices, so an added entry never reaches the shared table, and sets
// selected to the position of the current value.
std::vector<MenuChoice> rowChoices(const MenuOption& row, std::string_view current, size_t& selected) {
  std::vector<MenuChoice> choices = row.choices;
  const bool listed = std::any_of(choices.begin(), choices.end(), [&](const MenuChoice& c) { return c.value == current; });
  // Only the window size and the port keep an unlisted value as a choice. A current port of 6000
  // becomes entry 0 of seven, and one step forward selects "50650"; the list is rebuilt from the
  // current value on each call, so 6000 is then no longer offered.
  if (!listed && (row.key == "tamano_ventana" || row.key == "red_puerto")) {
    const std::string label = row.key == "tamano_ventana" ? windowSizeLabel(current) : std::string(current);
    choices.insert(choices.begin(), {std::string(current), label});
  }
  // In other rows an unlisted value leaves the selection at the first choice. With an empty list 0
  // is not a valid index, so the caller has to deal with percentage rows beforehand.
  selected = 0;
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].value == current) selected = i;
  return choices;
}

// Works out the new value without storing it. An empty string is returned for no step, so the
// caller must not take that as a value to set.
std::string steppedRowValue(const MenuOption& row, std::string_view current, RowStep step) {
  if (step == RowStep::None) return {};
  if (row.choices.empty()) {
    // The old value is clamped before the step and the result after it: 98 plus 5 gives 100, not
    // 103. Text that is not a number reads as 0. Values are not rounded to multiples of five, so
    // 47 goes back to 42.
    const int32_t percent = std::clamp(std::atoi(std::string(current).c_str()), 0, 100);
    const int32_t delta = step == RowStep::Back ? -5 : 5;
    return std::to_string(std::clamp(percent + delta, 0, 100));
  }
  size_t selected = 0;
  // Percentage rows have returned by now, so the list has at least one entry and the modulo and
  // the subtraction below are valid.
  const std::vector<MenuChoice> choices = rowChoices(row, current, selected);
  size_t next = selected;
  // Advance wraps round, while the other steps stop at the ends. In `filtro`, with "crt" the last
  // of five, Advance computes (4 + 1) % 5 = 0 and gives "cercano"; a step forward stays on "crt",
  // and Back from "cercano" stays there.
  if (step == RowStep::Advance)
    next = (selected + 1) % choices.size();
  else if (step == RowStep::Back)
    next = selected == 0 ? 0 : selected - 1;
  else
    next = std::min(selected + 1, choices.size() - 1);
  return choices[next].value;
}

// These are the names the "seccion=" command accepts, lower case and without accents, unlike the
// titles on screen. "pantalla" has no line of its own: it gets 0 in the same way as an unknown
// name.
int32_t sectionForName(std::string_view name) {
  if (name == "graficos") return 1;
  if (name == "sonido") return 2;
  if (name == "juego") return 3;
  if (name == "red") return 4;
  return 0;
}

}  // namespace velk
