/*
 * Checks how edited options reach a running program. The cases change an options model, hand it
 * with a map of applied values to applyLiveSettings or syncRunningDisplayModes, then look at the
 * recorded calls and at what the map holds. That map is the state carried from one pass to the
 * next: a value that differs from it is what makes a pass act. The recorder supplies both the
 * setters and the getters, so no real window, audio or renderer is touched.
 */
#include "options_fixture.h"

#include <core/display_presenter.h>

namespace velk {
namespace {

using test::fakeEnvironment;

// Records every setter call as one line.
struct RecordingTarget {
  std::vector<std::string> calls;
  DisplaySettings lastDisplay;
  bool gpu = false;
  // What the getters report as running. The setters leave it alone, so a case sets it by hand to
  // imitate a mode changed during play.
  DisplaySettings running;
  std::string runningAspect = "auto";

  // The lambdas capture this, so the recorder has to outlive the target and stay where it is.
  // Flags are read at call time, not copied when the target is built.
  LiveSettingsTarget target() {
    LiveSettingsTarget t;
    t.setDisplaySettings = [this](const DisplaySettings& s) {
      lastDisplay = s;
      calls.push_back("display");
    };
    t.displaySettings = [this] { return running; };
    t.requestAspectMode = [this](std::string_view name) { calls.push_back("aspect " + std::string(name)); };
    t.aspectModeName = [this] { return runningAspect; };
    t.gpuBackendActive = [this] { return gpu; };
    t.setGpuQuality = [this](int32_t samples, bool high) {
      calls.push_back("quality " + std::to_string(samples) + (high ? " high" : " native"));
    };
    t.setVolumePercent = [this](int32_t p) { calls.push_back("volume " + std::to_string(p)); };
    t.setAudioLatency = [this](std::string_view p) { calls.push_back("latency " + std::string(p)); };
    t.setAudioMono = [this](bool m) { calls.push_back(m ? "mono" : "stereo"); };
    t.setVibrationStrength = [this](int32_t s) { calls.push_back("vibration " + std::to_string(s)); };
    t.setColorBlindMode = [this](int32_t m) { calls.push_back("colour " + std::to_string(m)); };
    t.setPhotoKeyName = [this](std::string_view k) { calls.push_back("photo key " + std::string(k)); };
    t.setPhotoModeKeyName = [this](std::string_view k) { calls.push_back("photo mode key " + std::string(k)); };
    return t;
  }
};

// The map plays the environment, and the same lookup feeds both the overrides and the build, so an
// entry such as VELK_PANTALLA counts as a variable that fixes its option.
OptionsModel defaultModel(std::map<std::string, std::string> variables = {}) {
  const EnvLookup environment = fakeEnvironment(variables);
  return buildOptionsModel("", false, environmentOverrides(environment), environment);
}

TEST(LiveSettings, EachChangeCallsItsSetterOnceAndThenCountsAsApplied) {
  OptionsModel model = defaultModel();
  OptionValues applied = model.currentValues;
  RecordingTarget recorder;
  applyLiveSettings(model, applied, recorder.target());
  EXPECT_TRUE(recorder.calls.empty());

  ASSERT_TRUE(setOptionText(model, "vsync", "0"));
  ASSERT_TRUE(setOptionText(model, "filtro", "crt"));
  ASSERT_TRUE(setOptionText(model, "volumen", "0"));
  ASSERT_TRUE(setOptionText(model, "aspecto", "16:9"));
  ASSERT_TRUE(setOptionText(model, "vibracion", "40"));
  ASSERT_TRUE(setOptionText(model, "daltonismo", "tritanopia"));
  ASSERT_TRUE(setOptionText(model, "tecla_foto", "f9"));
  ASSERT_TRUE(setOptionText(model, "tecla_modo_foto", "p"));
  ASSERT_TRUE(setOptionText(model, "latencia_audio", "alta"));
  ASSERT_TRUE(setOptionText(model, "audio_mono", "1"));
  ASSERT_TRUE(setOptionText(model, "hud", "oculto"));  // read where it is used: no setter
  applyLiveSettings(model, applied, recorder.target());
  // Eleven edits give nine lines: vsync and filtro share one display call, and hud has none. The
  // order comes from the pass, not from the edits: latency was edited after the photo keys but is
  // sent before vibration.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"display", "aspect 16:9", "volume 0", "latency alta", "mono",
                                                      "vibration 40", "colour 3", "photo key f9", "photo mode key p"}));
  EXPECT_EQ(recorder.lastDisplay.filter, kFilterCrt);
  EXPECT_FALSE(recorder.lastDisplay.vsync);
  EXPECT_EQ(applied.at("hud"), "oculto");

  recorder.calls.clear();
  applyLiveSettings(model, applied, recorder.target());
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(LiveSettings, QualityReachesOnlyTheGpuRendererAndTheRendererChoiceWaitsForARestart) {
  OptionsModel model = defaultModel();
  OptionValues applied = model.currentValues;
  RecordingTarget recorder;
  // With the GPU renderer inactive the value reaches no setter, yet it is still marked as applied.
  ASSERT_TRUE(setOptionText(model, "supersampling", "8"));
  applyLiveSettings(model, applied, recorder.target());
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(applied.at("supersampling"), "8");

  recorder.gpu = true;
  // Writing to the map directly bypasses setOptionText. Both quality options changed, but they
  // travel in one call, and with 2 samples the high resolution request comes out as native.
  model.currentValues["supersampling"] = "2";  // as a hand-edited file can leave it
  model.currentValues["alta_resolucion"] = "1";
  applyLiveSettings(model, applied, recorder.target());
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"quality 2 native"});

  recorder.calls.clear();
  ASSERT_TRUE(setOptionText(model, "gs", "cpu"));
  applyLiveSettings(model, applied, recorder.target());
  EXPECT_TRUE(recorder.calls.empty());
  // The applied value stays at the renderer in use, so the model's cpu and the running gpu remain
  // distinguishable.
  EXPECT_EQ(applied.at("gs"), "gpu");
}

TEST(LiveSettings, MissingSettersStillCountTheValueAsApplied) {
  OptionsModel model = defaultModel();
  OptionValues applied = model.currentValues;
  ASSERT_TRUE(setOptionText(model, "latencia_audio", "baja"));
  ASSERT_TRUE(setOptionText(model, "filtro", "nitido"));
  // No function is set in this target, so the pass must cope with absent setters and getters and
  // still update the map.
  applyLiveSettings(model, applied, LiveSettingsTarget{});
  EXPECT_EQ(applied.at("latencia_audio"), "baja");
  EXPECT_EQ(applied.at("filtro"), "nitido");
}

TEST(LiveSettings, ModesChangedWhilePlayingComeBackUnlessAVariableFixedThem) {
  RecordingTarget recorder;
  recorder.running.windowMode = kWindowModeBorderless;
  recorder.runningAspect = "4:3";
  OptionsModel model = defaultModel();
  OptionValues applied = model.currentValues;
  // The running modes go into the model and the applied map together, so a later apply finds no
  // difference to send for them.
  syncRunningDisplayModes(model, applied, recorder.target());
  EXPECT_EQ(lookupOptionValue(model, "pantalla"), "sin_bordes");
  EXPECT_EQ(lookupOptionValue(model, "aspecto"), "4:3");
  EXPECT_EQ(applied.at("pantalla"), "sin_bordes");

  OptionsModel fixed = defaultModel({{"VELK_PANTALLA", "completa"}});
  OptionValues fixedApplied = fixed.currentValues;
  syncRunningDisplayModes(fixed, fixedApplied, recorder.target());
  // The variable's value stays in the model while the applied map takes the mode really running,
  // so here the two differ on purpose.
  EXPECT_EQ(lookupOptionValue(fixed, "pantalla"), "completa");
  EXPECT_EQ(fixedApplied.at("pantalla"), "sin_bordes");
  // The recorder served both syncs, so this shows that neither called a setter.
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace velk
