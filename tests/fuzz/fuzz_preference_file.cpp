// The preference file's text, fed arbitrary values: QSettings, reading the file, gets back every
// value exactly as it was held, whatever UTF-16 it holds (half surrogate pairs, NUL, escapes,
// separators, a leading '@').

#include "core/settings/preference_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as UTF-16, cut into values at U+FFFF, for keys at the top and in groups.
    const QString input(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const QStringList parts = input.split(QChar(0xFFFF));
    static const char* const keys[] = {"value", "group/value", "General/value", "a/b/c"};
    kvt::PreferenceFile::Values values;
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i)
        values.insert(QLatin1String(keys[i]), parts.at(i));
    const QByteArray text = kvt::PreferenceFile::iniText(values);

    // QSettings keeps what it read of a file while its size and time of change stay the same:
    // the time moves on with each input. (A new file each time would grow QSettings' cache, and
    // the leak checks after every input would make the fuzzing crawl.)
    // In memory where there is such a folder: a disk slows every input down.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/kvt-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kvt-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    static QDateTime changed = QDateTime::currentDateTimeUtc();
    changed = changed.addSecs(1);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            file.write(text) != text.size() ||
            !file.setFileTime(changed, QFileDevice::FileModificationTime))
            std::abort();
    }
    {
        const QSettings settings(path, QSettings::IniFormat);
        if (settings.allKeys().size() != values.size()) {
            std::fprintf(stderr, "keys lost or added: %s\n", text.constData());
            std::abort();
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const QVariant read = settings.value(it.key());
            if (read.typeId() != QMetaType::QString || read.toString() != it.value().toString()) {
                std::fprintf(stderr, "%s reads back otherwise: %s\n", qPrintable(it.key()),
                             text.constData());
                std::abort();
            }
        }
    }
    return 0;
}
