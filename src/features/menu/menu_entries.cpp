#include "features/menu/menu_entries.h"

namespace kvt {

namespace {

const QColor white(Qt::white);
const QColor blue(0x21, 0x96, 0xF3);
const QColor green(0x4C, 0xAF, 0x50);
const QColor orange(0xFF, 0x98, 0x00);
const QColor red(0xB0, 0x00, 0x20);
const QColor accent(0x1D, 0x7D, 0xFE);

MenuEntry entry(const char* label, const char* icon, QColor color, MenuGroup::Value group) {
    return MenuEntry{QString::fromLatin1(label), QString::fromLatin1(icon), color, group};
}

} // namespace

const QList<MenuEntry>& downloadEntries() {
    static const QList<MenuEntry> entries{
        entry("All Downloads", "download", white, MenuGroup::Downloads),
        entry("Downloading", "play_arrow", blue, MenuGroup::Downloads),
        entry("Completed", "check_circle_outline", green, MenuGroup::Downloads),
        entry("Paused", "pause", orange, MenuGroup::Downloads),
        entry("Failed", "error_outline", red, MenuGroup::Downloads),
    };
    return entries;
}

const QList<MenuEntry>& categoryEntries() {
    static const QList<MenuEntry> entries{
        entry("Games", "sports_esports", orange, MenuGroup::Categories),
        entry("Documents", "folder", accent, MenuGroup::Categories),
        entry("Movies", "movie", red, MenuGroup::Categories),
        entry("Music", "music_note", green, MenuGroup::Categories),
        entry("Others", "more_horiz", white, MenuGroup::Categories),
    };
    return entries;
}

const QList<MenuEntry>& appEntries() {
    static const QList<MenuEntry> entries{
        entry("Settings", "settings", white, MenuGroup::App),
        entry("About", "info_outline", white, MenuGroup::App),
    };
    return entries;
}

const QList<MenuEntry>& menuEntries() {
    static const QList<MenuEntry> entries = downloadEntries() + categoryEntries() + appEntries();
    return entries;
}

} // namespace kvt
