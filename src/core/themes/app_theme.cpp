/*
 * Fills the single dark ThemeData that AppTheme owns, turning palette shades into role colours and
 * one unit into sizes. AppTheme creates the ThemeData as its child and fills it in its
 * constructor. After that QML reads every value through CONSTANT properties, which have no change
 * signal, so any later change would not reach the screen. withOpacity serves both fillDark and
 * ThemeData::alpha, so QML tints are made by the same rule as the built-in ones.
 */
#include "core/themes/app_theme.h"

namespace kvt {

namespace {

// Replaces the alpha instead of scaling it: 0.5 on a colour already at 0.8 gives 0.5, not 0.4.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// The one dark theme. Its roles are built from the palette; where the screens want a role at a
// given strength over the window background, the colour is given opaque (see palette).
void fillDark(ThemeData& t) {
    const QColor white(palette::white);
    const QColor accent(palette::blue);

    t.isDark = true;
    t.accent = accent;
    t.accentPressed = QColor(palette::bluePressed);
    t.accentDeep = QColor(palette::blueDeep);
    t.accentText = QColor(palette::blueLight);
    t.onAccent = white;
    t.secondary = QColor(palette::teal);

    t.danger = QColor(palette::red);
    t.dangerPressed = QColor(palette::redPressed);
    t.dangerText = QColor(palette::rose);
    t.success = QColor(palette::green);
    t.warning = QColor(palette::orange);
    t.caution = QColor(palette::amber);
    t.info = QColor(palette::sky);
    t.neutral = QColor(palette::grey);

    t.text = white;
    // Emphasis is white at falling opacity, from textStrong at 85 % down to textDisabled at 35 %,
    // so text blends with whatever surface lies under it.
    t.textStrong = withOpacity(white, 0.85);
    t.textSecondary = withOpacity(white, 0.6);
    t.textMuted = withOpacity(white, 0.55);
    t.textDim = withOpacity(white, 0.5);
    t.textFaint = withOpacity(white, 0.45);
    t.textDisabled = withOpacity(white, 0.35);

    t.windowBackground = QColor(palette::ink900);
    t.surface = QColor(palette::ink750);
    t.panel = QColor(palette::ink850);
    t.tile = QColor(palette::ink800);
    t.controlFill = QColor(palette::ink700);
    t.controlFillRaised = QColor(palette::ink650);
    t.raised = QColor(palette::ink550);
    t.raisedBorder = QColor(palette::ink500);
    t.divider = QColor(palette::ink650);
    // Translucent unlike the surfaces above, so one border colour fits on every surface.
    t.subtleBorder = withOpacity(white, 0.10);

    t.selectedTile = QColor(palette::blueInk);
    t.selectedNavTile = QColor(palette::ink600);
    t.selectedFill = withOpacity(accent, 0.12);
    // Opaque inkSelected instead of the accent at 12 %, which selectedFill gives translucent.
    t.selectedCard = QColor(palette::inkSelected);
    // The highlighted row (the anchor of Shift+click, the details panel's download) must read
    // at a glance, yet apart from a ticked one.
    t.focusedFill = withOpacity(white, 0.08);
    t.focusRing = QColor(palette::blueLight);
    // The opaque counterpart of focusedFill for cards, as with selectedCard.
    t.focusedCard = QColor(palette::inkFocused);
    t.hoverFill = withOpacity(accent, 0.10);
    // Black at 18 % darkens any surface under it, whatever its shade.
    t.inactiveFill = withOpacity(QColor(palette::black), 0.18);

    t.logoTop = QColor(palette::blueNight);
    t.logoBottom = QColor(palette::blueMidnight);

    t.splash = withOpacity(accent, 0.12);
    t.highlight = withOpacity(accent, 0.08);
    t.hover = withOpacity(QColor(palette::bluePressed), 0.18);

    t.fieldFill = QColor(palette::ink900);
    t.fieldBorder = QColor(palette::ink650);
    t.fieldFocusedBorder = accent;
    t.fieldHint = withOpacity(white, 0.38);
    t.fieldLabel = withOpacity(white, 0.40);

    // Half black over the whole window behind a sheet or dialog.
    t.scrim = withOpacity(QColor(palette::black), 0.5);

    // Sizes: multiples of one unit.
    const qreal unit = 2;
    t.unit = unit;
    // With unit 2: spacingTiny 4, spacing 12, radius 10, controlHeight 40; changing unit rescales
    // every size here together.
    t.spacingTiny = 2 * unit;
    t.spacingSmall = 4 * unit;
    t.spacing = 6 * unit;
    t.spacingLarge = 8 * unit;
    t.spacingHuge = 12 * unit;
    t.radiusSmall = 4 * unit;
    t.radius = 5 * unit;
    t.radiusLarge = 7 * unit;
    t.radiusHuge = 8 * unit;
    t.controlHeight = 20 * unit;
    t.iconSizeSmall = 8 * unit;
    t.iconSize = 10 * unit;
    t.iconSizeLarge = 12 * unit;
    t.filledButtonPaddingHorizontal = 9 * unit;
    t.filledButtonPaddingVertical = 7 * unit;

    // Type sizes, in pixels.
    t.fontTiny = 10;
    // Type sizes are fixed pixels and do not follow unit.
    t.fontCaption = 11;
    t.fontSmall = 12;
    t.fontBody = 13;
    t.fontLabel = 14;
    t.fontLead = 15;
    t.fontSubtitle = 16;
    t.fontHeading = 17;
    t.fontTitleSmall = 18;
    t.fontTitle = 20;
    t.fontHeadline = 26;
    t.fontDisplaySmall = 30;
    t.fontDisplay = 36;
}

} // namespace

// Gives QML the same tinting rule the theme uses itself.
QColor ThemeData::alpha(const QColor& colour, qreal opacity) const {
    return withOpacity(colour, opacity);
}

// m_dark is parented to the AppTheme, so it is deleted with it; filling it here means QML never
// sees an empty theme.
AppTheme::AppTheme(QObject* parent) : QObject(parent), m_dark(new ThemeData(this)) {
    fillDark(*m_dark);
}

} // namespace kvt
