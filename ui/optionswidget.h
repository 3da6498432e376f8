#pragma once

#include <QWidget>

// The options page: interface language, confirmations, the latest version.
class OptionsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OptionsWidget(QWidget* parent = nullptr);
    ~OptionsWidget() override;

    // Brings every control in line with the settings.
    void loadSettings();
};
