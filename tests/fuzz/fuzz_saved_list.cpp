// The saved-list loader, fed arbitrary text as it could stand in the list file.
// It answers the downloads it could read and never crashes; it drops no entry without calling
// the list damaged; and a list it answers is saved and loaded again unchanged and undamaged (so a
// download that loaded once is never lost by the next save).

#include "core/downloads/download_history_store.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const kvt::DownloadHistoryStore::ReadList loaded = kvt::DownloadHistoryStore::read(text);

    // A list called intact lost nothing on the way.
    if (!loaded.damaged && !text.isEmpty() &&
        QJsonDocument::fromJson(text).array().size() != loaded.snapshots.size()) {
        std::fprintf(stderr, "entries dropped from a list called intact\n");
        std::abort();
    }
    if (loaded.snapshots.isEmpty())
        return 0;

    const QByteArray saved = kvt::DownloadHistoryStore::encode(loaded.snapshots);
    const kvt::DownloadHistoryStore::ReadList reloaded = kvt::DownloadHistoryStore::read(saved);
    if (reloaded.damaged || reloaded.snapshots != loaded.snapshots) {
        std::fprintf(stderr, "saved list does not load back: %s\n", saved.constData());
        std::abort();
    }
    return 0;
}
