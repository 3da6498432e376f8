#pragma once

class QWidget;

// The forms name Windows fonts. Each maps to a free font with the same metrics, so that
// texts fit the forms' sizes in every language.
class FontSubstitution
{
public:
    // Installs the mappings; run before any window is built.
    static void install();
    // The heavy face has no free twin: a widget whose own font names it shows the bold
    // face of its stand-in instead.
    static void emboldenHeavyFaces(QWidget* widget);
};
