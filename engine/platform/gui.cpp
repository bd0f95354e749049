/*
 * Keeps the drawn labels in one record per runtime, whose constructor hooks the render phase to
 * empty the list.
 */
#include "engine/platform/gui.h"

#include "engine/base/runtime.h"

namespace engine {

namespace {

struct GuiRecord {
  GuiRecord() {
    Runtime::Get().AddPhaseHook(Phase::Render, [this] { labels.clear(); });
  }
  std::vector<GuiLabel> labels;
};

GuiRecord& Record() { return Runtime::Get().Service<GuiRecord>(); }

}  // namespace

void Gui::Label(Rect rect, std::string_view text, const GuiStyle& style) {
  // The text is copied, so the caller's view need not outlive the call.
  Record().labels.push_back({rect, std::string(text), style, Runtime::Get().frameCount()});
}

const std::vector<GuiLabel>& Gui::labels() { return Record().labels; }

}  // namespace engine
