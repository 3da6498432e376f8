/*
 * Maps the forms' font families to substitutes for the whole process, and makes a widget whose
 * font names the heavy family show it bold.
 */
#include "ui/fontsubstitution.h"

#include <QFont>
#include <QWidget>

namespace {
const char* const heavyFamily = "Arial Black";
} // namespace

void FontSubstitution::install()
{
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Tahoma", "Liberation Sans");
    QFont::insertSubstitution(heavyFamily, "Liberation Sans");
    QFont::insertSubstitution("Verdana", "DejaVu Sans");
    QFont::insertSubstitution("Arial Unicode MS", "DejaVu Sans");
}

void FontSubstitution::emboldenHeavyFaces(QWidget* widget)
{
    QFont font = widget->font();
    // Compared by exact family name; any other family returns with the widget's font untouched.
    if (font.family() != heavyFamily)
        return;
    font.setBold(true);
    widget->setFont(font);
}
