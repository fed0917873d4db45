#include "link/LineWatch.h"

int TLineWatch::Add(TWatcher Watcher) {
    const int Id = FNext++;
    FWatchers.emplace(Id, std::move(Watcher));
    return Id;
}

void TLineWatch::Remove(int Id) {
    FWatchers.erase(Id);
}

void TLineWatch::Report(const TLineEvent& Event) const {
    // A listener may remove itself (a window closing) while it is told.
    const std::map<int, TWatcher> Watchers = FWatchers;
    for (const auto& [Id, Watcher] : Watchers)
        Watcher(Event);
}
