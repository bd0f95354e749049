// Firing UI event entries by type and by name, beside a plain vector of (type, name, listeners)
// with the same first-match scan and calls.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_event.h"

// Named namespace: in an anonymous one the compiler could inline the baselines away.
namespace ui_bench {

int counter = 0;
void Count() { ++counter; }

// Entry i is of type i (nameless, so it answers its member name) up to the last type, then a named
// Custom entry.
UIEventType TypeOf(int i) {
  return i < VelqoUI::kUIEventTypeCount ? static_cast<UIEventType>(i) : UIEventType::Custom;
}
std::string NameOf(int i) {
  return i < VelqoUI::kUIEventTypeCount ? VelqoUI::UIEventTypeName(TypeOf(i)) : "evt_" + std::to_string(i);
}

struct RawEntry {
  UIEventType type;
  std::string name;
  std::vector<std::function<void()>> listeners;
};

void Invoke(std::vector<RawEntry>& list, UIEventType type) {
  for (RawEntry& e : list)
    if (e.type == type) {
      for (auto& l : e.listeners) l();
      return;
    }
}

void Invoke(std::vector<RawEntry>& list, const std::string& name) {
  for (RawEntry& e : list)
    if (e.name == name) {
      for (auto& l : e.listeners) l();
      return;
    }
}

void BM_UIEventsFire(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const int listeners = static_cast<int>(state.range(1));
  UIEvents events;
  std::vector<std::string> names;
  for (int i = 0; i < entries; ++i) {
    UIEventEntry& e = events._eventList.emplace_back();
    e._eventType = TypeOf(i);
    if (i >= VelqoUI::kUIEventTypeCount) e._eventName = NameOf(i);
    for (int l = 0; l < listeners; ++l) e.AddListener(&Count);
    names.push_back(NameOf(i));
  }
  for (auto _ : state) {
    for (int i = 0; i < entries; ++i) {
      events.InvokeEvent(TypeOf(i));
      events.InvokeEvent(names[static_cast<size_t>(i)]);
    }
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(BM_UIEventsFire)->ArgsProduct({{4, 16, 32}, {0, 1, 3}});

void BM_UIEventsFire_Baseline(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const int listeners = static_cast<int>(state.range(1));
  std::vector<RawEntry> list;
  std::vector<std::string> names;
  for (int i = 0; i < entries; ++i) {
    RawEntry e{TypeOf(i), NameOf(i), {}};
    for (int l = 0; l < listeners; ++l) e.listeners.emplace_back(&Count);
    list.push_back(std::move(e));
    names.push_back(NameOf(i));
  }
  for (auto _ : state) {
    for (int i = 0; i < entries; ++i) {
      Invoke(list, TypeOf(i));
      Invoke(list, names[static_cast<size_t>(i)]);
    }
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(BM_UIEventsFire_Baseline)->ArgsProduct({{4, 16, 32}, {0, 1, 3}});

}  // namespace ui_bench
