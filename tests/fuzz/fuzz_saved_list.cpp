// The saved-list loader, fed arbitrary text as it could stand in the preference file.
// It answers a list or an empty list, never crashes, and a list it answers is saved and loaded
// again unchanged (so a download that loaded once is never lost by the next save).

#include "core/downloads/download_history_store.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<kvt::DownloadSnapshot> loaded = kvt::DownloadHistoryStore::parse(text);
    if (loaded.isEmpty())
        return 0;

    // The text the store writes for this list (the same encoding save() uses).
    QByteArray saved = "[";
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        if (i > 0)
            saved += ',';
        saved += loaded.at(i).toJson();
    }
    saved += ']';
    const QList<kvt::DownloadSnapshot> reloaded =
        kvt::DownloadHistoryStore::parse(QString::fromUtf8(saved));
    if (reloaded != loaded) {
        std::fprintf(stderr, "saved list does not load back: %s\n", saved.constData());
        std::abort();
    }
    return 0;
}
