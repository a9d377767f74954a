// The built-in controles.ini: written as is, byte for byte, when the file is
// missing, and parsed for the defaults. Player 2's defaults are player 1's
// gamepad inputs on the second gamepad, with no keys and no wheel.

#include "input/input.h"

namespace velk::input {
namespace {

// clang-format off
constexpr std::string_view kDefaultText = R"text(# Controles de Vexra (PC). Este archivo se crea solo la primera vez; borralo para volver a los valores por
# defecto. Formato: <control del mando de PS2> = <entrada>, <entrada>, ...  (sin entradas = nada).
#
# Controles del mando de PS2: cruz circulo cuadrado triangulo l1 l2 r1 r2 l3 r3 start select
#   arriba abajo izquierda derecha (la cruceta), y los sticks por mitades: stick_izq_izquierda
#   stick_izq_derecha stick_izq_arriba stick_izq_abajo (y lo mismo con stick_der_...).
# En Vexra: cruz = acelerar y cuadrado = frenar (los dos con presion, como en el DualShock 2), stick
#   izquierdo o cruceta = direccion, r1/l1 = subir/bajar marcha. En los menus: cruceta, cruz (aceptar) y
#   triangulo (atras). El mando va como el de la PS2: los gatillos son l2 y r2 (con presion).
#
# Entradas:
#   tecla:<tecla>   A..Z, 0..9, ARRIBA ABAJO IZQUIERDA DERECHA, ESPACIO INTRO TAB ESC RETROCESO
#                   MAYUS_IZQ MAYUS_DER CTRL_IZQ CTRL_DER ALT_IZQ ALT_DER, NUM0..NUM9
#   mando:<...>     mando XInput o compatible: botones A B X Y LB RB LS RS BACK START, cruceta ARRIBA
#                   ABAJO IZQUIERDA DERECHA, gatillos LT RT (analogicos), ejes LX+ LX- LY+ LY- RX+ RX- RY+ RY-
#   volante:<...>   volante y pedales (DirectInput): ejes X Y Z RX RY RZ S0 S1 seguidos de + o - (medio
#                   eje), ~ (pedal que suelto da +1) o = (pedal que suelto da -1); botones B1..B128;
#                   cruceta POV_ARRIBA POV_ABAJO POV_IZQUIERDA POV_DERECHA. Al arrancar, el registro del
#                   juego lista los mandos que ve DirectInput ([pad] ...).

# Volante: auto (el primero cuyo nombre parezca un volante), ninguno, o parte de su nombre.
volante = auto
# Mando de raylib que se lee (0 = el primero; -1 = ninguno).
mando = 0
zona_muerta = 0.15
# Zona muerta de los pedales del volante (y del volante como stick).
zona_muerta_volante = 0.02
# Giro del volante como stick (solo con VEXRA_VOLANTE_STICK=1): 2 = media vuelta del volante ya es todo el giro
# del stick. El volante nativo usa grados_volante y giro de [volante] (abajo).
sensibilidad_volante = 1.0
# A partir de que valor una entrada analogica cuenta como boton pulsado (0 a 1).
umbral_boton = 0.1
vibracion = 1

cruz = tecla:X, tecla:ESPACIO, mando:A, volante:Y~
cuadrado = tecla:Z, mando:X, volante:RZ~
circulo = tecla:C, tecla:RETROCESO, mando:B
triangulo = tecla:V, mando:Y
l1 = tecla:Q, mando:LB, volante:B6
r1 = tecla:E, mando:RB, volante:B5
l2 = tecla:MAYUS_IZQ, mando:LT
r2 = tecla:MAYUS_DER, mando:RT
l3 = mando:LS
r3 = mando:RS
start = tecla:INTRO, mando:START, volante:B10
select = tecla:TAB, mando:BACK, volante:B9
arriba = tecla:ARRIBA, tecla:W, mando:ARRIBA, volante:POV_ARRIBA
abajo = tecla:ABAJO, tecla:S, mando:ABAJO, volante:POV_ABAJO
izquierda = tecla:IZQUIERDA, tecla:A, mando:IZQUIERDA, volante:POV_IZQUIERDA
derecha = tecla:DERECHA, tecla:D, mando:DERECHA, volante:POV_DERECHA
stick_izq_izquierda = tecla:IZQUIERDA, mando:LX-, volante:X-
stick_izq_derecha = tecla:DERECHA, mando:LX+, volante:X+
stick_izq_arriba = mando:LY-
stick_izq_abajo = mando:LY+
stick_der_izquierda = mando:RX-
stick_der_derecha = mando:RX+
stick_der_arriba = mando:RY-
stick_der_abajo = mando:RY+

# Jugador 2 (SPLIT SCREEN, pantalla partida). Sin la seccion [jugador2] el segundo mando sale desconectado, como
# en una PS2 con un solo mando, y el juego pide el segundo mando. Para jugar dos, quita el # de [jugador2] y de
# las lineas que quieras. Debajo de [jugador2] van los mismos controles y parametros que arriba, salvo el volante
# (es del jugador 1). Los controles que no pongas usan las entradas mando: de arriba, en el mando del jugador 2.
# El segundo mando sale conectado si el jugador 2 tiene alguna tecla o si su mando esta enchufado. Cada mando es
# de un solo jugador: si le pones el del jugador 1, el jugador 2 se queda sin mando. Las teclas del jugador 2 no
# deben ser las del jugador 1 (si no, las pulsan los dos jugadores a la vez).
#[jugador2]
# Mando del jugador 2 (1 = el segundo; -1 = ninguno, solo teclado). La vibracion va a su mando XInput.
#mando = 1
#vibracion = 1
# Ejemplo con teclado (teclas que el jugador 1 no usa): M acelera, N frena, I J K L para la direccion.
#cruz = tecla:M, mando:A
#cuadrado = tecla:N, mando:X
#circulo = tecla:B, mando:B
#triangulo = tecla:G, mando:Y
#l1 = tecla:U, mando:LB
#r1 = tecla:O, mando:RB
#start = tecla:P, mando:START
#select = tecla:Y, mando:BACK
#arriba = tecla:I, mando:ARRIBA
#abajo = tecla:K, mando:ABAJO
#izquierda = tecla:J, mando:IZQUIERDA
#derecha = tecla:L, mando:DERECHA
#stick_izq_izquierda = tecla:J, mando:LX-
#stick_izq_derecha = tecla:L, mando:LX+

# Volante nativo (Vexra): el juego lee el volante como su volante Logitech (un Driving Force Pro), con la
# direccion, los pedales y los botones por separado, y las entradas volante: de los controles de arriba no
# cuentan (solo con VEXRA_VOLANTE_STICK=1, el volante como stick del mando). Debajo de [volante] van la direccion,
# el acelerador y el freno (un eje del volante cada uno) y los botones del volante del juego (cruz circulo
# cuadrado triangulo l1 l2 r1 r2 l3 r3 start select; la cruceta es la del volante). Por defecto, un G29.
# Giro: grados_volante es el rango que tiene el volante en su programa (G HUB o el driver; 900 por defecto) y
# giro, los grados de tope a tope que son todo el giro del juego (200, como el Driving Force Pro del original;
# menos = direccion mas rapida; igual a grados_volante = todo el volante). La fuerza de centrado del juego va
# en la misma escala. La zona muerta de los pedales es zona_muerta_volante (arriba).
#[volante]
#grados_volante = 900
#giro = 200
#direccion = volante:X+
#acelerador = volante:Y~
#freno = volante:RZ~
#cruz = volante:B1
#cuadrado = volante:B2
#circulo = volante:B3
#triangulo = volante:B4
#r1 = volante:B5
#l1 = volante:B6
#r2 = volante:B7
#l2 = volante:B8
#select = volante:B9
#start = volante:B10
#r3 = volante:B11
#l3 = volante:B12
)text";
// clang-format on

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run and
// nobody has to free it. loadControls() passes it to saveFileAtomically() when the folder has no
// controles.ini, so an edit to the text changes both the file a new player gets and the bindings
// used without one.
std::string_view defaultControlsText() { return kDefaultText; }

// Builds the starting point that loadControls() then parses the player's file over. A control the
// file names has its list replaced, and one it leaves out keeps the list made here. So a
// [jugador2] section holding only "cruz = tecla:M" gives player 2 that key for cruz, with no
// gamepad button on it, while the other controls keep their gamepad inputs.
ControlsConfig defaultControls() {
  ControlsConfig config;
  std::vector<std::string> messages;  // the built-in text produces none
  // The lines that begin with # are comments to the parser too, the sample [jugador2] and
  // [volante] sections included. This call therefore fills player 1 only, does not mark a second
  // player's section as present, and leaves the native wheel settings at the values their type
  // starts with. Since the messages are dropped, a mistake made while editing the text would show
  // up only as a missing binding.
  parseControls(kDefaultText, config, messages);
  // Player 2 starts from a plain PlayerControls, not from a copy of player 1, so parameters set in
  // the built-in text, such as zona_muerta = 0.15, do not carry over. Apart from the bindings and
  // the two fields set below, everything has its type's initial value.
  PlayerControls second;
  // Pads count from 0, so 1 is the second one. validateControls() keeps this index only if the
  // file has a [jugador2] section and player 1 does not use the same pad; otherwise it becomes -1,
  // no pad.
  second.padIndex = 1;
  second.wheelChoice = "ninguno";
  // The test is a range, so the gamepad kinds must stay next to each other in the enumeration,
  // with the key and wheel kinds outside. From "cruz = tecla:X, tecla:ESPACIO, mando:A,
  // volante:Y~" only mando:A is copied, and from l2 only mando:LT. A control without gamepad
  // inputs would end up with an empty list.
  for (int control = 0; control < kControlCount; ++control)
    for (const PadBinding& binding : config.players[0].bindings[control])
      if (binding.kind >= kBindPadButton && binding.kind <= kBindPadTrigger) second.bindings[control].push_back(binding);
  // This replaces player 2 as a whole, so it has to follow the parse, whose result for player 1 is
  // the source of the copied bindings. If the sample [jugador2] in the text were ever made active,
  // its bindings would be lost here.
  config.players[1] = std::move(second);
  return config;
}

}  // namespace velk::input
