/*
 * Builds the sidebar's fixed sections as three lists, each made once on first use and kept for the
 * program's life: the download filters, the file categories and the application pages, each
 * coloured from the theme's palette. menuEntries joins them in that order, so a section's index
 * follows from the list sizes. The six download entries put the first category at 6, and the five
 * categories put Settings at 11; the header keeps these as categoryStartIndex and appStartIndex.
 */
#include "features/menu/menu_entries.h"

#include "core/themes/app_theme.h"

namespace kvt {

namespace {

// The sections' colours, from the theme's palette.
const QColor white(palette::white);
const QColor blue(palette::sky);
const QColor green(palette::green);
const QColor orange(palette::orange);
const QColor red(palette::red);
const QColor accent(palette::blue);

// Builds an entry from Latin-1 literals, so labels and icon names here must stay within Latin-1.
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
        entry("Queued", "schedule", white, MenuGroup::Downloads),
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
